// A disk that takes its time over every cut of a file (a file system mounted with `discard` waits
// for the device): ftruncate here is the C library's, 200 ms late. Closing a window whose rows
// went to the spill file gives the file back a piece at a time, and no event pass of the program
// waits for the disk meanwhile.
#include "QueryTestUtil.h"
#include "support/FrameAccess.h"
#include "support/StoreLimits.h"
#include "ui/result/ResultGridModel.h"

#include "store/DiskWork.h"
#include "store/ResultRelease.h"
#include "store/StoreBudget.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <sys/types.h>

namespace {
std::atomic<int> gCuts{0};
} // namespace

// Found before the C library's by every call in this program, the store's among them.
extern "C" int ftruncate(int fd, off_t length)
{
    using Real = int (*)(int, off_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ftruncate"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ++gCuts;
    return real(fd, length);
}

class SlowDisk : public QueryFixture {};

TEST_F(SlowDisk, ClosingASpilledWindowNeverWaitsForTheDisk)
{
    ResultRelease::Drain();
    DiskWork::Drain();
    ScopedEnv budget(StoreBudget::kVariable, "0");
    // About 100 MB of rows, all of them in the file: several pieces to cut.
    RunQuery(QStringLiteral("SELECT seq, REPEAT('x', 1000) AS v FROM seq_1_to_100000"));
    QPointer<TChildForm> window = ActiveResultWindow();
    ASSERT_TRUE(window) << dialogs.Infos().join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(window->Model()->PlacedRows(), 100000);
    gCuts = 0;

    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart());
    });
    sinceTick.start();
    ticker.start();
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window && ResultRelease::Pending() == 0; }, 10000));
    ticker.stop();
    // The cuts go on after the window and its memory are gone, on the disk-work thread.
    DiskWork::Drain();
    EXPECT_GE(gCuts.load(), 2);
    EXPECT_LT(longest, 100) << "an event pass waited for the disk";
    EXPECT_TRUE(dialogs.All().empty());
}
