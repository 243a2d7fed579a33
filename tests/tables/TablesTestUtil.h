#pragma once
// Shared by the connect, table window and database selection tests.

#include "support/FrameAccess.h"
#include "support/ProgramFixture.h"
#include "ui/StringGrid.h"
#include "ui/TabInfoUnit.h"

#include <QApplication>
#include <QDialog>
#include <QByteArrayList>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

// The table window's list and grid, found by their names.
inline QListWidget* TabInfoList()
{
    auto* list = TabInfoForm ? TabInfoForm->findChild<QListWidget*>(QStringLiteral("TabNameListBox")) : nullptr;
    EXPECT_NE(list, nullptr) << "the table window has no list named TabNameListBox";
    return list;
}

inline TStringGrid* TabInfoGrid()
{
    auto* grid = TabInfoForm ? TabInfoForm->findChild<TStringGrid*>(QStringLiteral("TabInfoStringGrid")) : nullptr;
    EXPECT_NE(grid, nullptr) << "the table window has no grid named TabInfoStringGrid";
    return grid;
}

// Every row of a statement run on the admin connection, each cell as bytes.
inline QList<QByteArrayList> AdminRows(AdminConnection& admin, const QByteArray& sql)
{
    QList<QByteArrayList> rows;
    MYSQL* h = admin.Handle();
    if (!h || mysql_real_query(h, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        ADD_FAILURE() << "query failed: " << sql.constData() << ": " << (h ? mysql_error(h) : "");
        return rows;
    }
    MysqlResPtr r(mysql_store_result(h));
    if (!r)
        return rows;
    const unsigned cols = mysql_num_fields(r.get());
    while (MYSQL_ROW row = mysql_fetch_row(r.get())) {
        unsigned long* lengths = mysql_fetch_lengths(r.get());
        QByteArrayList cells;
        for (unsigned c = 0; c < cols; ++c)
            cells << (row[c] ? QByteArray(row[c], static_cast<qsizetype>(lengths[c])) : QByteArray());
        rows << cells;
    }
    return rows;
}

inline QByteArrayList AdminColumn(AdminConnection& admin, const QByteArray& sql)
{
    QByteArrayList out;
    for (const QByteArrayList& row : AdminRows(admin, sql))
        out << row.value(0);
    return out;
}

// The column names of a statement run on the admin connection.
inline QByteArrayList AdminFieldNames(AdminConnection& admin, const QByteArray& sql)
{
    QByteArrayList names;
    MYSQL* h = admin.Handle();
    if (!h || mysql_real_query(h, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        ADD_FAILURE() << "query failed: " << sql.constData();
        return names;
    }
    MysqlResPtr r(mysql_store_result(h));
    if (!r)
        return names;
    while (MYSQL_FIELD* f = mysql_fetch_field(r.get()))
        names << QByteArray(f->name);
    return names;
}

inline QStringList ListTexts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The grid as text, row 0 being the header row.
inline QList<QStringList> GridTexts(const TStringGrid* grid)
{
    QList<QStringList> out;
    for (int r = 0; r < grid->RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->ColCount(); ++c)
            row << grid->Cells(c, r);
        out << row;
    }
    return out;
}

// Replaces an edit's text by typing, as the user would.
inline void Retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Clicks a table's name; a description asked for while the connection was idle has arrived when
// this returns (one asked for while busy is only noted, and left to come later).
inline void ClickItem(QListWidget* list, int row)
{
    QListWidgetItem* item = list->item(row);
    ASSERT_NE(item, nullptr);
    list->scrollToItem(item);
    const DMySQL* m = FrameConnection();
    const bool idle = !(m && m->Busy());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    if (idle) {
        EXPECT_TRUE(CommandsEnd());
    }
}

// Watches for a modal dialog that should not open: counts it and closes it again, so a command
// that wrongly runs one fails its test instead of hanging it.
class UnexpectedModalWatch {
public:
    UnexpectedModalWatch()
    {
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++fSeen;
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        fTimer.start(5);
    }
    int Seen() const { return fSeen; }

private:
    QTimer fTimer;
    int fSeen = 0;
};

inline QByteArray CurrentDatabaseOf(MYSQL* h)
{
    const QByteArray sql = "SELECT DATABASE()";
    if (mysql_real_query(h, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        return "error";
    MysqlResPtr r(mysql_store_result(h));
    MYSQL_ROW row = r ? mysql_fetch_row(r.get()) : nullptr;
    return row && row[0] ? QByteArray(row[0]) : QByteArray();
}
