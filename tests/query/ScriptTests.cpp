// The SQL command as the server answers it: every result that has columns opens its own window,
// whatever the text opens with, in the order the server sends them; a text may hold several
// statements, the first error stops it, and Esc stops it as a whole.
#include "QueryTestUtil.h"
#include "support/FrameAccess.h"

#include "ui/MainUnit.h"
#include "ui/result/ResultGridModel.h"
#include "ui/StatusPanels.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

namespace {

// A window as the user sees it: its size in the status bar, the column names, the first row.
QString Described(TChildForm* w)
{
    const QString size = w->StatusText(0);
    const QString firstRow = size.endsWith(QLatin1String("/0")) ? QString() : ShownRow(w, 1);
    return size + QLatin1Char(' ') + ShownRow(w, 0) + QLatin1Char(' ') + firstRow;
}

QString ProgressPanel()
{
    auto* panels = FrameChild<QStatusBar>("StatusBar")->findChild<StatusPanels*>();
    return panels && panels->Panel(3) ? panels->Panel(3)->text() : QStringLiteral("<none>");
}

} // namespace

class Scripts : public QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        db.Exec("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20))");
        db.Exec("INSERT INTO t VALUES (1,'a'),(2,'b')");
        db.Exec("CREATE TABLE log (n INT)");
        db.Exec("CREATE PROCEDURE two() BEGIN SELECT 'one' AS first; SELECT 'two' AS second, 2 AS n; END");
        ConnectTo(db.Name(), true);
    }
    // The windows opened by the last command, described, oldest first.
    QStringList RunAndDescribe(const QString& sql)
    {
        const qsizetype before = ResultWindows().size();
        RunQuery(sql);
        QStringList windows;
        const QList<TChildForm*> children = ResultWindows();
        for (qsizetype i = before; i < children.size(); ++i)
            windows << Described(children[i]);
        return windows;
    }

    ScratchDatabase db{"orv_scripts"};
};

TEST_F(Scripts, EveryResultWithColumnsOpensItsWindowWhateverTheTextOpensWith)
{
    const struct {
        const char* sql;
        QStringList windows;
    } cases[] = {
        {"WITH x AS (SELECT 7 AS v) SELECT v FROM x", {"1/1 v 7"}},
        {"EXPLAIN SELECT 1",
         {"10/1 id|select_type|table|type|possible_keys|key|key_len|ref|rows|Extra "
          "1|SIMPLE|NULL|NULL|NULL|NULL|NULL|NULL|NULL|No tables used"}},
        {"DESC t", {"6/2 Field|Type|Null|Key|Default|Extra id|int(11)|NO|PRI|NULL|"}},
        {"INSERT INTO t VALUES (3,'c') RETURNING id, name", {"2/1 id|name 3|c"}},
        {"CALL two()", {"1/1 first one", "2/1 second|n two|2"}},
        {"/* why */ SELECT 'c' AS c", {"1/1 c c"}},
        {"-- why\nSELECT 'd' AS d", {"1/1 d d"}},
        {"\r\nSELECT 'n' AS n", {"1/1 n n"}},
        {"(SELECT 5 AS p)", {"1/1 p 5"}},
        {"SELECT 1 AS a; SELECT 2 AS b, 3 AS c", {"1/1 a 1", "2/1 b|c 2|3"}},
        {"SELECT * FROM t WHERE id > 5", {"2/0 id|name "}},
        {"SET @v = 4; SELECT @v * 2 AS twice; UPDATE t SET name = 'z' WHERE id = 1", {"1/1 twice 8"}},
        {"SELECT 5 INTO @w", {}},
        {"UPDATE t SET name = 'y' WHERE id = 2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        dialogs.Clear();
        EXPECT_EQ(RunAndDescribe(QString::fromUtf8(c.sql)), c.windows);
        EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
        EXPECT_FALSE(FrameConnection()->Busy());
    }
    EXPECT_EQ(ClientRows("SELECT CONCAT(id, name) FROM t ORDER BY id", db.Name()),
              QStringList({"1z", "2y", "3c"}));
}

TEST_F(Scripts, AScriptCreatingAndFillingATableLeavesItAsTheClientSeesIt)
{
    EXPECT_TRUE(RunAndDescribe(u"CREATE TABLE s (n INT, w VARCHAR(10) CHARACTER SET utf8mb4);\n"
                               u"INSERT INTO s VALUES (1, 'один');\n"
                               u"INSERT INTO s VALUES (2, 'two');"_qs)
                    .isEmpty());
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
    EXPECT_EQ(ClientRows("SELECT CONCAT(n, ':', w) FROM s ORDER BY n", db.Name()),
              QStringList({u"1:один"_qs, u"2:two"_qs}));
}

// The statements before the failing one stay done and their windows open; nothing after it runs.
TEST_F(Scripts, TheFirstErrorStopsTheTextWithTheBox)
{
    const struct {
        const char* sql;
        QStringList windows;
        const char* box;
    } cases[] = {
        {"INSERT INTO log VALUES (1); INSERT INTO nosuch VALUES (2); INSERT INTO log VALUES (3)", {}, "ОШИБКА! 1146\r\n"},
        {"SELECT 'first' AS f; SELECT nosuch FROM t; INSERT INTO log VALUES (4); SELECT 'third' AS t",
         {"1/1 f first"},
         "ОШИБКА! 1054\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        dialogs.Clear();
        EXPECT_EQ(RunAndDescribe(QString::fromUtf8(c.sql)), c.windows);
        ASSERT_EQ(dialogs.Infos().size(), 1);
        EXPECT_TRUE(dialogs.Infos()[0].startsWith(QString::fromUtf8(c.box))) << dialogs.Infos()[0].toStdString();
        EXPECT_FALSE(FrameConnection()->Busy());
    }
    EXPECT_EQ(ClientRows("SELECT n FROM log ORDER BY n", db.Name()), QStringList({"1"}));
    dialogs.Clear();
    EXPECT_EQ(RunAndDescribe(QStringLiteral("SELECT 'still usable' AS u")), QStringList({"1/1 u still usable"}));
}

TEST_F(Scripts, EscDuringTheSecondSleepKeepsTheFirstsWindowAndEndsTheText)
{
    WhenWaiting esc(DMySQL::TPhase::Statement, 300, [] { EscWhereTheFocusIs(); },
                    [] { return ResultWindows().size() == 1; });
    QElapsedTimer clock;
    clock.start();
    const QStringList windows = RunAndDescribe(QStringLiteral(
        "SELECT SLEEP(1) AS first; SELECT SLEEP(5) AS second; INSERT INTO log VALUES (1); SELECT 'third' AS t"));
    ASSERT_TRUE(esc.Fired());
    EXPECT_LT(clock.elapsed(), 4000) << "the second SLEEP was killed, not waited for";
    EXPECT_EQ(windows, QStringList({"1/1 first 0"}));
    // The statement under way ended with the server's own error, as a single one does.
    ASSERT_EQ(dialogs.Infos().size(), 1);
    EXPECT_TRUE(dialogs.Infos()[0].startsWith(QStringLiteral("ОШИБКА! 1317\r\n"))) << dialogs.Infos()[0].toStdString();
    EXPECT_FALSE(FrameConnection()->Busy());
    EXPECT_TRUE(ClientRows("SELECT n FROM log", db.Name()).isEmpty());
    dialogs.Clear();
    EXPECT_EQ(RunAndDescribe(QStringLiteral("SELECT 'next' AS n")), QStringList({"1/1 n next"}));
    EXPECT_TRUE(dialogs.All().empty());
}

// While a script's result arrives the text is under way: the server commands stay disabled, and
// Esc keeps the rows that came and stops the rest of the text, quietly.
TEST_F(Scripts, EscWhileAScriptsRowsArriveKeepsThemAndStopsTheRest)
{
    constexpr int kRows = 3000000;
    bool busyMeanwhile = false, sqlEnabledMeanwhile = true;
    WhenPlaced esc(1, [&](TChildForm*) {
        busyMeanwhile = FrameConnection()->Busy();
        MainForm->DataMenuClick();
        sqlEnabledMeanwhile = FrameItem("SQLItem")->isEnabled();
        EscWhereTheFocusIs();
    });
    QElapsedTimer clock;
    clock.start();
    RunQuery(LongSelect(kRows) + QStringLiteral("; SELECT SLEEP(20) AS s; INSERT INTO log VALUES (1); SELECT 1"));
    ASSERT_TRUE(esc.Fired());
    EXPECT_LT(clock.elapsed(), 10000) << "the SLEEP after the window was killed";
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_FALSE(sqlEnabledMeanwhile);
    ASSERT_EQ(ResultWindows().size(), 1);
    TChildForm* w = Newest();
    const int kept = w->Model()->PlacedRows();
    EXPECT_LT(kept, kRows) << "the rows stopped";
    EXPECT_EQ(w->StatusText(0), QStringLiteral("3/%1").arg(kept));
    EXPECT_EQ(ShownRow(w, kept), QStringLiteral("%1|%2|row %1").arg(kept).arg(kept * 2));
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
    EXPECT_FALSE(FrameConnection()->Busy());
    EXPECT_TRUE(ClientRows("SELECT n FROM log", db.Name()).isEmpty());
    EXPECT_EQ(RunAndDescribe(QStringLiteral("SELECT 'next' AS n")), QStringList({"1/1 n next"}));
}

// Each result of a script has its window open at its first rows, while the server still sends the
// rest, in turn: the second one's after the first result has ended.
TEST_F(Scripts, EachResultOfAScriptIsOnScreenFromItsFirstRows)
{
    struct Seen {
        QPointer<TChildForm> window;
        QString panelAtOpen;
        bool serverSending = false;
        bool earlierComplete = false;
    };
    QList<Seen> seen;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QList<TChildForm*> windows = ResultWindows();
        if (windows.size() <= seen.size() || windows.back()->Model()->PlacedRows() == 0)
            return;
        Seen s;
        s.window = windows.back();
        s.panelAtOpen = s.window->StatusText(0);
        s.serverSending = FrameConnection()->Phase() == DMySQL::TPhase::Rows;
        s.earlierComplete = seen.isEmpty() || (seen.back().window && seen.back().window->Model()->Complete());
        seen << s;
    });
    watch.start();
    RunQuery(QStringLiteral("SELECT seq AS a, IF(seq % 1000 = 0, SLEEP(0.1), 0) AS s FROM seq_1_to_5000; "
                            "SELECT seq AS b, IF(seq % 1000 = 0, SLEEP(0.1), 0) AS s FROM seq_1_to_6000"));
    watch.stop();
    ASSERT_EQ(seen.size(), 2);
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.serverSending);
        EXPECT_TRUE(s.panelAtOpen.endsWith(QChar(0x2026))) << s.panelAtOpen.toStdString();
    }
    EXPECT_TRUE(seen[1].earlierComplete) << "the second result came after the first";
    ASSERT_TRUE(seen[0].window && seen[1].window);
    EXPECT_EQ(seen[0].window->StatusText(0), QStringLiteral("2/5000"));
    EXPECT_EQ(seen[1].window->StatusText(0), QStringLiteral("2/6000"));
    EXPECT_EQ(ShownRow(seen[1].window, 0), QStringLiteral("b|s"));
    EXPECT_TRUE(dialogs.All().empty());
}

// The frame's rows-received count runs on over the whole text: the rows of the earlier results
// and the time since the text was sent.
TEST_F(Scripts, TheRowsReceivedCountCoversTheWholeText)
{
    QString seen;
    WhenWaiting read(DMySQL::TPhase::Rows, 300, [&] { seen = ProgressPanel(); },
                     [] { return ResultWindows().size() == 2; });
    // Rows of 20,000 bytes leave the server one by one, so the last result's rows arrive slowly.
    RunQuery(QStringLiteral("SELECT seq FROM seq_1_to_1000; DO SLEEP(0.5); "
                            "SELECT REPEAT('x', 20000) AS big, SLEEP(0.1) AS s FROM seq_1_to_12"));
    ASSERT_TRUE(read.Fired());
    static const QRegularExpression shape(QStringLiteral("^Получено строк: (\\d+), время: (\\d+),(\\d) с$"));
    const QRegularExpressionMatch m = shape.match(seen);
    ASSERT_TRUE(m.hasMatch()) << seen.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 1000);
    EXPECT_LE(m.captured(1).toInt(), 1012);
    EXPECT_GE(m.captured(2).toInt() * 10 + m.captured(3).toInt(), 5) << "the time counts from the text's start";
    EXPECT_TRUE(ProgressPanel().isEmpty()) << "cleared once the text has ended";
    EXPECT_EQ(ResultWindows().size(), 2);
}

// Closed while one of a script's results arrives: the rows are stopped as Esc stops them, the rest
// of the text is not waited for, and the frame closes.
TEST_F(Scripts, ClosingTheFrameWhileAScriptsRowsArriveDoesNotWaitForTheRest)
{
    constexpr int kRows = 3000000;
    QElapsedTimer sinceClose;
    WhenPlaced closer(0, [&](TChildForm*) {
        sinceClose.start();
        MainForm->close();
    });
    RunQuery(LongSelect(kRows) + QStringLiteral("; SELECT SLEEP(20) AS s; SELECT 'third' AS t"));
    ASSERT_TRUE(closer.Fired());
    ASSERT_TRUE(QTest::qWaitFor([] { return FrameConnection() == nullptr; }, 5000));
    EXPECT_LT(sinceClose.elapsed(), 3000);
    EXPECT_FALSE(MainForm->isVisible());
    EXPECT_TRUE(dialogs.All().empty()) << dialogs.Infos().join(u'|').toStdString();
    ASSERT_EQ(ResultWindows().size(), 1);
    EXPECT_GT(Newest()->Model()->PlacedRows(), 0);
}
