// Saving a result window as CSV through the frame's save command.
#include "CsvTestUtil.h"
#include "support/Await.h"
#include "support/FrameAccess.h"
#include "QueryTestUtil.h"
#include "support/TestFiles.h"

#include "platform/Codec.h"
#include "platform/Errors.h"
#include "ui/MainUnit.h"
#include "ui/result/ResultGridModel.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Records = std::vector<std::vector<QByteArray>>;

// While it lives, files of this process may not grow past `bytes`; a write beyond fails with
// EFBIG instead of raising SIGXFSZ.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        fHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &fOld);
        const rlimit limit{bytes, fOld.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &fOld);
        ::signal(SIGXFSZ, fHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit fOld{};
    sighandler_t fHandler = SIG_DFL;
};

// A strict reader for the files we write: ";" between fields, CR LF after every record; a quoted
// field doubles its quotes and must be followed by ";" or CR LF; an unquoted field holds no
// quote, CR or LF. Anything else is a malformed file.
std::optional<Records> ParseCsv(const QByteArray& bytes)
{
    Records records;
    std::vector<QByteArray> record;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        QByteArray field;
        if (bytes[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return std::nullopt;
                if (bytes[i] == '"') {
                    if (i + 1 < n && bytes[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += bytes[i++];
            }
        } else {
            while (i < n && bytes[i] != ';' && bytes[i] != '\r') {
                if (bytes[i] == '"' || bytes[i] == '\n')
                    return std::nullopt;
                field += bytes[i++];
            }
        }
        record.push_back(field);
        if (i < n && bytes[i] == ';') {
            ++i;
            continue;
        }
        if (i + 1 < n && bytes[i] == '\r' && bytes[i + 1] == '\n') {
            i += 2;
            records.push_back(record);
            record.clear();
            continue;
        }
        return std::nullopt;
    }
    if (!record.empty())
        return std::nullopt; // the last line lacks its CR LF
    return records;
}

} // namespace

class CsvExport : public QueryFixture {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    void SaveAs(const QString& path)
    {
        dialogs.AnswerFileDialog(path);
        QTest::mouseClick(FrameChild<QToolButton>("SaveAsSpeedButton"), Qt::LeftButton);
        EXPECT_TRUE(SavesEnd());
    }
};

TEST_F(CsvExport, TwoColumnsThreeRows)
{
    RunQuery(QStringLiteral("SELECT seq AS a, CONCAT('v', seq) AS b FROM seq_1_to_3"));
    const QString path = Path(QStringLiteral("r.csv"));
    SaveAs(path);
    EXPECT_EQ(ReadAll(path), QByteArray("a;b\r\n1;v1\r\n2;v2\r\n3;v3\r\n"));
    ASSERT_EQ(dialogs.All().size(), 1u);
    const FileDialogOptions& o = dialogs.All()[0].options;
    EXPECT_EQ(dialogs.All()[0].kind, RecordingDialogs::Kind::SaveFile);
    EXPECT_EQ(o.Title, QStringLiteral("Сохранить результат"));
    EXPECT_EQ(o.Filter, QStringLiteral("Табличный формат CSV|*.csv"));
    EXPECT_EQ(o.DefaultExt, QStringLiteral("csv"));
    EXPECT_FALSE(o.OverwritePrompt);
    EXPECT_FALSE(Newest()->Modify());
}

TEST_F(CsvExport, MovedColumnComesFirstAndSaveClearsModify)
{
    RunQuery(QStringLiteral("SELECT seq AS a, seq * 10 AS b, CONCAT('c', seq) AS c FROM seq_1_to_2"));
    TChildForm* w = Newest();
    EXPECT_FALSE(w->Modify());
    w->StringGrid->horizontalHeader()->moveSection(2, 0);
    EXPECT_TRUE(w->Modify());
    const QString path = Path(QStringLiteral("moved.csv"));
    SaveAs(path);
    EXPECT_EQ(ReadAll(path), QByteArray("c;a;b\r\nc1;1;10\r\nc2;2;20\r\n"));
    EXPECT_FALSE(w->Modify());
}

TEST_F(CsvExport, CtrlSWithoutWindowDoesNothing)
{
    dialogs.AnswerFileDialog(Path(QStringLiteral("x.csv")));
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
    QTest::keyClick(MainForm, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(SavesEnd());
    QTest::mouseClick(FrameChild<QToolButton>("SaveAsSpeedButton"), Qt::LeftButton);
    EXPECT_TRUE(SavesEnd());
    EXPECT_EQ(dialogs.FileDialogs(), 0);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("x.csv"))));
}

TEST_F(CsvExport, CtrlSSavesActiveWindowOverExistingFile)
{
    RunQuery(QStringLiteral("SELECT 1 AS one"));
    RunQuery(QStringLiteral("SELECT 2 AS two"));
    const QString path = Path(QStringLiteral("active.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'z'));
    }
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
    dialogs.AnswerFileDialog(path);
    QTest::keyClick(MainForm, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(SavesEnd());
    EXPECT_EQ(ReadAll(path), QByteArray("two\r\n2\r\n"));
}

TEST_F(CsvExport, NullIsAnEmptyField)
{
    RunQuery(QStringLiteral("SELECT 1 AS a, NULL AS b UNION ALL SELECT NULL, 'x'"));
    const QString path = Path(QStringLiteral("null.csv"));
    SaveAs(path);
    EXPECT_EQ(ReadAll(path), QByteArray("a;b\r\n1;\r\n;x\r\n"));
}

// A NULL is drawn as a greyed «NULL», unlike an empty string and unlike the text "NULL"; copied
// and saved it is empty, as the empty string is.
TEST_F(CsvExport, ANullLooksUnlikeAnEmptyStringYetBothSaveEmpty)
{
    RunQuery(QStringLiteral("SELECT 'x' AS k, NULL AS v UNION ALL SELECT 'y', '' UNION ALL SELECT 'z', 'NULL'"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    QTableView* grid = w->StringGrid;
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::qWait(50);
    const QImage image = grid->viewport()->grab().toImage();
    auto cellImage = [&](int row) {
        return image.copy(QRect(grid->columnViewportPosition(1) + 1, grid->rowViewportPosition(row) + 1,
                                grid->columnWidth(1) - 2, grid->rowHeight(row) - 2));
    };
    const QImage null = cellImage(0), empty = cellImage(1), text = cellImage(2);
    ASSERT_FALSE(null.isNull());
    EXPECT_NE(null, empty) << "a NULL is drawn, an empty string is not";
    EXPECT_NE(null, text) << "the NULL is greyed, the text \"NULL\" is not";
    auto darkest = [](const QImage& cell) {
        int least = 255;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                least = std::min(least, qGray(cell.pixel(x, y)));
        return least;
    };
    EXPECT_GT(darkest(null), darkest(text) + 40) << "grey, not black";
    EXPECT_LT(darkest(null), darkest(empty) - 40) << "but drawn";

    grid->setCurrentIndex(grid->model()->index(0, 1));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString()) << "the NULL copies as empty text";

    const QString path = Path(QStringLiteral("nulls.csv"));
    SaveAs(path);
    ASSERT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_EQ(PythonCsv(path, "cp1251"), QList<QStringList>({{"k", "v"}, {"x", ""}, {"y", ""}, {"z", "NULL"}}));
}

TEST_F(CsvExport, AwkwardCellsSurviveRoundTrip)
{
    ScratchDatabase db("orv_csv_awkward");
    db.Exec("CREATE TABLE t (id INT PRIMARY KEY, v TEXT CHARACTER SET utf8mb4)");
    db.Exec("INSERT INTO t VALUES (1, 'a;b'), (2, 'say \"hi\"'), (3, 'two\\r\\nlines'), (4, 'lf\\nonly'),"
            " (5, 'cr\\ronly'), (6, '\"'), (7, ' spaced '), (8, '\xD0\x9F\xD1\x80\xD0\xB8;\xE2\x82\xAC'),"
            " (9, ''), (10, 'plain')");
    ConnectTo(db.Name(), true);
    RunQuery(u"SELECT id, v AS `значение;\"x\"` FROM t ORDER BY id"_qs);
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr);
    const QString path = Path(QStringLiteral("awkward.csv"));
    SaveAs(path);
    ASSERT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    const QByteArray bytes = ReadAll(path);
    const std::optional<Records> records = ParseCsv(bytes);
    ASSERT_TRUE(records.has_value()) << bytes.toStdString();
    ASSERT_EQ(records->size(), 11u);
    for (int r = 0; r <= 10; ++r) {
        ASSERT_EQ((*records)[r].size(), 2u) << r;
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(Codec::FromSystemCP((*records)[r][c]), Shown(w, r, c)) << r << "," << c;
    }
    // What the screen shows is what the file says.
    EXPECT_EQ(Shown(w, 3, 1), QStringLiteral("two\r\nlines"));
    EXPECT_EQ(Shown(w, 8, 1), u"При;€"_qs);
    // Cells without special characters are written bare.
    EXPECT_TRUE(bytes.contains("\r\n10;plain\r\n"));
    EXPECT_TRUE(bytes.contains("\r\n7; spaced \r\n"));
}

TEST_F(CsvExport, CharactersOutsideCodePageBecomeQuestionMarks)
{
    RunQuery(u"SELECT 'Ж€✓' AS a, X'41FF42' AS b"_qs);
    const QString path = Path(QStringLiteral("cp.csv"));
    SaveAs(path);
    // The invalid byte shows as U+FFFD and is saved as "?", exactly as shown.
    EXPECT_EQ(ReadAll(path), QByteArray("a;b\r\n\xC6\x88?;A?B\r\n"));
}

// A result stopped by Esc while its rows arrived is saved with exactly the rows that came.
TEST_F(CsvExport, AResultStoppedWhileItsRowsArriveSavesTheRowsThatCame)
{
    constexpr int kRows = 3000000; // still arriving once the window has its first rows
    WhenPlaced esc(1, [](TChildForm*) { EscWhereTheFocusIs(); });
    RunQuery(LongSelect(kRows));
    ASSERT_TRUE(esc.Fired());
    TChildForm* w = Newest();
    const int kept = w->Model()->PlacedRows();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, kRows);
    const QString path = Path(QStringLiteral("stopped.csv"));
    SaveAs(path);
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    ASSERT_EQ(lines.size(), kept + 2); // the names row, every row kept, and nothing after the last CR LF
    EXPECT_EQ(lines[0], QByteArray("seq;twice;label\r"));
    EXPECT_EQ(lines[kept], QStringLiteral("%1;%2;row %1\r").arg(kept).arg(kept * 2).toLatin1());
    EXPECT_EQ(lines[kept + 1], QByteArray());
}

struct CsvFailure {
    const char* name;
    QString path; // %DIR% is the test's folder
    QString message;
};

class CsvFailures : public CsvExport, public ::testing::WithParamInterface<CsvFailure> {};

TEST_P(CsvFailures, ReportedAndModifyKept)
{
    RunQuery(QStringLiteral("SELECT seq AS a, seq AS b FROM seq_1_to_3"));
    TChildForm* w = Newest();
    w->StringGrid->horizontalHeader()->moveSection(1, 0);
    ASSERT_TRUE(w->Modify());
    QString path = GetParam().path;
    path.replace(QStringLiteral("%DIR%"), dir.path());
    if (path.contains(QStringLiteral("%FILL%")))
        path.replace(QStringLiteral("%FILL%"), QString(260 - (path.size() - 6), u'n'));
    SaveAs(path);
    EXPECT_EQ(dialogs.Errors(), QStringList({GetParam().message}));
    EXPECT_TRUE(w->Modify());
    if (!path.startsWith(QStringLiteral("/dev/"))) {
        EXPECT_FALSE(QFileInfo(path).isFile());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvFailures,
    ::testing::Values(CsvFailure{"disk_full", QStringLiteral("/dev/full"), QStringLiteral("Disk full.")},
                      CsvFailure{"missing_folder", QStringLiteral("%DIR%/missing/r.csv"), QStringLiteral("File not found.")},
                      CsvFailure{"folder_itself", QStringLiteral("%DIR%"), QStringLiteral("File access denied.")},
                      CsvFailure{"over_long_name", QStringLiteral("%DIR%/%FILL%"), QStringLiteral("Invalid filename.")}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CsvExport, OverLongNameLeavesExistingFileAlone)
{
    RunQuery(QStringLiteral("SELECT 1 AS a"));
    // 259 characters is allowed; 260 is refused before the file is emptied.
    const QString base = dir.path() + QLatin1Char('/');
    const QString ok = base + QString(259 - base.size(), u'k');
    const QString tooLong = base + QString(260 - base.size(), u'k');
    ASSERT_EQ(ok.size(), 259);
    {
        QFile f(tooLong);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    SaveAs(tooLong);
    EXPECT_EQ(dialogs.Errors(), QStringList({QStringLiteral("Invalid filename.")}));
    EXPECT_EQ(ReadAll(tooLong), QByteArray("keep me"));
    SaveAs(ok);
    EXPECT_EQ(ReadAll(ok), QByteArray("a\r\n1\r\n"));
}

// One column with NULL and empty cells: every row is a record to a common reader.
TEST_F(CsvExport, OneColumnEmptyCellsAreRecordsToPythonsReader)
{
    RunQuery(QStringLiteral("SELECT 'a' AS v UNION ALL SELECT NULL UNION ALL SELECT '' UNION ALL SELECT 'b'"));
    const QString path = Path(QStringLiteral("one.csv"));
    SaveAs(path);
    ASSERT_TRUE(dialogs.Errors().isEmpty());
    EXPECT_EQ(ReadAll(path), QByteArray("v\r\na\r\n\"\"\r\n\"\"\r\nb\r\n"));
    const QList<QStringList> dicts = PythonCsv(path, "cp1251", true);
    EXPECT_EQ(dicts, (QList<QStringList>{{"v"}, {"a"}, {""}, {""}, {"b"}}));
}

// With the UTF-8 box clear, cells are the system code page's bytes: Cyrillic text with ";", a
// quote and a line break in it is shown, saved and read back by Python's csv module as shown.
TEST_F(CsvExport, ExportWithUtf8ClearEndToEnd)
{
    ConnectTo(TestServer().DB, false);
    RunQuery(QStringLiteral("SELECT X'CFF0E8E2E5F23B20ECE8F0' AS a, CONCAT(X'EAE0E2', '\"', X'FBF7EAE0') AS b, "
                            "CONCAT(X'E4E2E0', CHAR(13, 10), X'F0FFE4E0') AS c, NULL AS d "
                            "UNION ALL SELECT X'A8E6', '', 'x', X'EAEEEDE5F6'"));
    TChildForm* w = Newest();
    ASSERT_NE(w, nullptr) << (dialogs.Infos() + dialogs.Errors()).join(u'|').toStdString();
    ASSERT_EQ(Shown(w, 1, 0), u"Привет; мир"_qs);
    const QString path = Path(QStringLiteral("cp.csv"));
    SaveAs(path);
    ASSERT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(u'|').toStdString();
    EXPECT_EQ(PythonCsv(path, "cp1251"),
              (QList<QStringList>{{"a", "b", "c", "d"},
                                  {u"Привет; мир"_qs, u"кав\"ычка"_qs, u"два\r\nряда"_qs, ""},
                                  {u"Ёж"_qs, "", "x", u"конец"_qs}}));
}

// Saving over an existing file with too little room (a file size limit standing in for a full
// disk) reports the error and leaves the old file as it was. The limit is this process's own, for
// the save only: the file is written on a thread of this process while the save runs event
// passes, which a forked child of a GUI program cannot be trusted to run.
TEST_F(CsvExport, AFailedSaveLeavesTheExistingFileAsItWas)
{
    RunQuery(QStringLiteral("SELECT seq, REPEAT('z', 100) AS pad FROM seq_1_to_2000"));
    ASSERT_NE(Newest(), nullptr);
    const QString path = Path(QStringLiteral("old.csv"));
    const QByteArray before(20000, 'o');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(before), before.size());
    }
    int code = -1;
    {
        const ScopedFileSizeLimit limit(8192);
        try {
            Await(Newest()->SaveCSVfile(path));
            code = 0;
        } catch (const EError& e) {
            code = e.Message() == QStringLiteral("Disk full") ? 3 : 4;
        }
    }
    EXPECT_EQ(code, 3);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.csv"), QStringLiteral(".orvantis-*")},
                                         QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("old.csv")});
}

// Ctrl+S while the window is still being filled: the save is not offered until every row is in
// (a file then would hold them empty), and then the same keys save every row the window shows.
TEST_F(CsvExport, ASaveIsNotOfferedWhileTheWindowFills)
{
    constexpr int kRows = 300000;
    const QString path = Path(QStringLiteral("filling.csv"));
    dialogs.AnswerFileDialog(path);
    bool filling = false;
    WhenPlaced save(1, [&](TChildForm* w) {
        filling = w->Filling();
        QTest::keyClick(MainForm, Qt::Key_S, Qt::ControlModifier);
    });
    RunQuery(LongSelect(kRows));
    ASSERT_TRUE(save.Fired());
    EXPECT_TRUE(filling);
    EXPECT_EQ(dialogs.FileDialogs(), 0);
    EXPECT_FALSE(QFileInfo::exists(path));

    TChildForm* w = Newest();
    ASSERT_FALSE(w->Filling());
    QTest::keyClick(MainForm, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(SavesEnd());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(path) && !w->Saving(); }, 30000));
    const QList<QStringList> records = PythonCsv(path, "cp1251");
    ASSERT_EQ(records.size(), kRows + 1);
    EXPECT_EQ(records[0], (QStringList{"seq", "twice", "label"}));
    int empty = 0;
    for (const QStringList& r : records)
        empty += r.join(QString()).isEmpty() ? 1 : 0;
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(records[kRows], (QStringList{"300000", "600000", "row 300000"}));
}
