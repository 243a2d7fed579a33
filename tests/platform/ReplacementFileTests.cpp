// A file the user names is replaced whole or not at all: what the folder holds while the new file
// is written, after it is committed and after it is dropped, the permissions that carry over, and
// the targets that the user may not write.
#include "platform/FileHandle.h"
#include "support/GTestQt.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

int ModeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

struct Way {
    const char* name;
    bool unnamedFirst;
};

class Replacement : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath(QStringLiteral("target.csv"));
        WriteBytes(target, "old contents");
    }
    // What the folder shows beside the target while the new file is open, as the way promises.
    void ExpectOnlyTheTargetOrItsNamedFile()
    {
        const QStringList names = Entries(dir.path());
        if (GetParam().unnamedFirst) {
            EXPECT_EQ(names, QStringList{QStringLiteral("target.csv")}) << "an unnamed file shows nowhere";
        } else {
            ASSERT_EQ(names.size(), 2) << names.join(u' ').toStdString();
            EXPECT_TRUE(names[0].startsWith(QStringLiteral(".orvantis-"))) << names[0].toStdString();
        }
    }
    QTemporaryDir dir;
    QString target;
};

TEST_P(Replacement, TheTargetChangesOnlyAtCommitAndNothingElseStays)
{
    {
        ReplacementFile file;
        ASSERT_EQ(file.Create(target, GetParam().unnamedFirst), 0);
        ASSERT_EQ(file.WriteAll("new", 3), 0);
        ExpectOnlyTheTargetOrItsNamedFile();
        EXPECT_EQ(ReadAll(target), QByteArray("old contents"));
        ASSERT_EQ(file.Commit(), 0);
    }
    EXPECT_EQ(ReadAll(target), QByteArray("new"));
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("target.csv")});
}

TEST_P(Replacement, ADroppedFileLeavesTheTargetAsItWasAndNothingBeside)
{
    {
        ReplacementFile file;
        ASSERT_EQ(file.Create(target, GetParam().unnamedFirst), 0);
        ASSERT_EQ(file.WriteAll("never seen", 10), 0);
        ExpectOnlyTheTargetOrItsNamedFile();
    }
    EXPECT_EQ(ReadAll(target), QByteArray("old contents"));
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("target.csv")});
}

TEST_P(Replacement, AnExistingTargetsPermissionsCarryOverAndANewFileFollowsTheUmask)
{
    for (int mode : {0600, 0640, 0664, 0200}) {
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), static_cast<mode_t>(mode)), 0);
        ReplacementFile file;
        ASSERT_EQ(file.Create(target, GetParam().unnamedFirst), 0) << std::oct << mode;
        ASSERT_EQ(file.Commit(), 0);
        EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
    }
    const mode_t mask = ::umask(022);
    const QString fresh = dir.filePath(QStringLiteral("fresh.csv"));
    {
        ReplacementFile file;
        EXPECT_EQ(file.Create(fresh, GetParam().unnamedFirst), 0);
        EXPECT_EQ(file.Commit(), 0);
    }
    ::umask(mask);
    EXPECT_EQ(ModeOf(fresh), 0644);
}

// A target nobody may write is one its owner protected: even the superuser, whom the system lets
// write anything, does not replace it through its folder.
TEST_P(Replacement, ATargetNobodyMayWriteIsRefusedAndLeftAlone)
{
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    ReplacementFile file;
    EXPECT_EQ(file.Create(target, GetParam().unnamedFirst), EACCES);
    EXPECT_EQ(ReadAll(target), QByteArray("old contents"));
    EXPECT_EQ(ModeOf(target), 0444);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("target.csv")});
}

INSTANTIATE_TEST_SUITE_P(Ways, Replacement,
                         ::testing::Values(Way{"unnamed", true}, Way{"named", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// Another user's file, writable by its owner only, in a folder everyone may write: the folder
// would let it be replaced, the file says no. Run as a user other than the file's owner; as
// root that is "nobody", in a child process of its own.
TEST(ReplacementFileOwner, AnotherUsersFileInASharedFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the file to another user; the 0444 case covers the check";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString target = dir.filePath(QStringLiteral("theirs.csv"));
    WriteBytes(target, "root's");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    const QString mine = dir.filePath(QStringLiteral("mine.csv"));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(10);
        int code = 0;
        {
            ReplacementFile file;
            if (file.Create(target) != EACCES)
                code |= 1;
        }
        {
            // The same user may still make and replace a file of its own there.
            ReplacementFile file;
            if (file.Create(mine) != 0 || file.WriteAll("ok", 2) != 0 || file.Commit() != 0)
                code |= 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(target), QByteArray("root's"));
    EXPECT_EQ(ReadAll(mine), QByteArray("ok"));
    EXPECT_EQ(Entries(dir.path()), QStringList({QStringLiteral("mine.csv"), QStringLiteral("theirs.csv")}));
}

} // namespace
