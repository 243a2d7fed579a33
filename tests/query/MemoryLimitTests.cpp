// The program in a memory control group far smaller than a result's rows: the rows past the
// store's budget go to the spill file, whose pages are written out and dropped behind the piece
// being filled. Were they left dirty, the group would reach its limit full of them, and every
// thread that asks for memory, the UI thread too, would wait in the kernel's reclaim while they
// are written. Needs root to make the group; skipped with a message where it cannot be made.
#include "QueryTestUtil.h"
#include "support/FrameAccess.h"

#include "store/ResultRelease.h"
#include "store/StoreBudget.h"
#include "support/MemoryGroup.h"
#include "support/StoreLimits.h"
#include "ui/result/ResultGridModel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr std::uint64_t kLimit = std::uint64_t(512) << 20;
constexpr int kRows = 5000000; // about 1 GB in the store, twice the group's limit

} // namespace

class MemoryLimit : public QueryFixture {};

TEST_F(MemoryLimit, ASpillPastTheGroupsLimitNeitherFillsItNorHoldsUpAnEventPass)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory would fill the group by itself";
#endif
    QTemporaryDir cache;
    ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    ScopedEnv budget(StoreBudget::kVariable, QByteArray()); // the budget read from the group
    ResultRelease::Drain();
    MemoryGroup group(kLimit);
    if (group.Path().isEmpty())
        GTEST_SKIP() << "no memory group: " << group.Why().toStdString();
    ASSERT_TRUE(MemoryGroup::Join(group.Path()));
    struct Back {
        const MemoryGroup& group;
        ~Back() { group.Leave(); }
    } back{group};

    // The longest time between two event passes, from the editor's OK to the window filled.
    double longest = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    ticker.start();
    RunQuery(QStringLiteral("SELECT seq, REPEAT('x', 200) AS v FROM seq_1_to_%1").arg(kRows));
    ticker.stop();
    ASSERT_TRUE(group.Leave());

    QPointer<TChildForm> window = ActiveResultWindow();
    ASSERT_TRUE(window) << dialogs.Infos().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(window->Model()->PlacedRows(), kRows);
    EXPECT_EQ(ShownRow(window, kRows), QString::number(kRows) + u'|' + QString(200, u'x'));
    // More went through the file than the group may hold at all: without the write-out its dirty
    // pages alone fill it, and the kernel reclaims from whichever thread asks for memory next.
    EXPECT_GT(window->Model()->Cells().SpilledBytes(), kLimit);
    EXPECT_EQ(group.LimitHits(), 0) << "the group reached its limit; peak " << group.PeakMb() << " MB";
    EXPECT_LT(group.PeakMb(), double(kLimit >> 20));
    EXPECT_LT(longest, 100) << "an event pass waited " << longest << " ms";
}
