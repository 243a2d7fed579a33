// A replaced file is on the disk before it takes the target's name, and its folder after: fsync
// and rename are the C library's, seen through this program's own definitions, which record each
// call in order and can make the file's fsync fail as a failing disk would.
#include "platform/FileHandle.h"
#include "support/GTestQt.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> gCalls;
bool gFailFileSync = false;
// fdatasync runs on a thread of the file's own while writing goes on: counted apart from the calls.
std::atomic<int> gDataSyncs{0};
std::atomic<bool> gFailDataSync{false};

// What a descriptor is open on: "folder" or "file".
std::string Kind(int fd)
{
    const QFileInfo info(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + QString::number(fd)));
    return info.isDir() ? "folder" : "file";
}

} // namespace

// Found before the C library's by every call in this program, FileHandle's among them.
extern "C" int fsync(int fd)
{
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
    const std::string kind = Kind(fd);
    gCalls.push_back("fsync " + kind);
    if (gFailFileSync && kind == "file") {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdatasync"));
    ++gDataSyncs;
    if (gFailDataSync) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to)
{
    using Real = int (*)(const char*, const char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "rename"));
    gCalls.push_back("rename");
    return real(from, to);
}

class DurableCommit : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath(QStringLiteral("target.csv"));
        WriteBytes(target, "old contents");
        gCalls.clear();
        gFailFileSync = false;
        gDataSyncs = 0;
        gFailDataSync = false;
    }
    void TearDown() override
    {
        gFailFileSync = false;
        gFailDataSync = false;
    }
    // 40 MB, a megabyte at a time, each block told apart by its first bytes.
    static QByteArray WriteBig(ReplacementFile& file)
    {
        QByteArray all;
        for (int block = 0; block < 40; ++block) {
            QByteArray bytes(1 << 20, static_cast<char>('a' + block % 26));
            bytes.replace(0, 8, QByteArray::number(block).rightJustified(8, '0'));
            EXPECT_EQ(file.WriteAll(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0);
            all += bytes;
        }
        return all;
    }
    QTemporaryDir dir;
    QString target;
};

TEST_P(DurableCommit, TheFileIsSyncedBeforeTheRenameAndTheFolderAfter)
{
    ReplacementFile file;
    ASSERT_EQ(file.Create(target, GetParam()), 0);
    ASSERT_EQ(file.WriteAll("new", 3), 0);
    gCalls.clear();
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));
    EXPECT_EQ(ReadAll(target), QByteArray("new"));
}

TEST_P(DurableCommit, AFileThatCannotReachTheDiskLeavesTheTargetAsItWas)
{
    {
        ReplacementFile file;
        ASSERT_EQ(file.Create(target, GetParam()), 0);
        ASSERT_EQ(file.WriteAll("new", 3), 0);
        gFailFileSync = true;
        EXPECT_EQ(file.Commit(), EIO);
        EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "rename"), 0);
    }
    EXPECT_EQ(ReadAll(target), QByteArray("old contents"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("target.csv")});
}

// A big file is put on the disk while it is written, and reads back whole; a failure of one of
// those early puts fails the commit and leaves the target as it was, although the final fsync,
// which the system no longer tells of that failure, succeeds.
TEST_P(DurableCommit, ABigFileGoesToTheDiskWhileWrittenAndItsFailureIsTheCommits)
{
    {
        ReplacementFile file;
        ASSERT_EQ(file.Create(target, GetParam()), 0);
        const QByteArray all = WriteBig(file);
        ASSERT_EQ(file.Commit(), 0);
        EXPECT_GE(gDataSyncs.load(), 1);
        EXPECT_TRUE(ReadAll(target) == all);
    }
    WriteBytes(target, "old contents");
    gCalls.clear();
    gDataSyncs = 0;
    gFailDataSync = true;
    {
        ReplacementFile file;
        ASSERT_EQ(file.Create(target, GetParam()), 0);
        WriteBig(file);
        EXPECT_EQ(file.Commit(), EIO);
        EXPECT_GE(gDataSyncs.load(), 1);
        EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "rename"), 0);
    }
    EXPECT_EQ(ReadAll(target), QByteArray("old contents"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("target.csv")});
}

INSTANTIATE_TEST_SUITE_P(Ways, DurableCommit, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "UnnamedFirst" : "NamedAtOnce"); });
