// The peer: Qt's own MySQL driver with a QSqlQueryModel over a QTableView, every row fetched.
#include "BenchChild.h"

#include "BenchData.h"
#include "BenchMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

#include <cstdio>

// Returns 0 with a RESULT line printed, 2 when the connection does not open, 3 when the query
// fails or the row count differs from the one asked for.
int RunQtPeer(const QString& envFile, int rows)
{
    const BenchServer s = ReadServer(envFile);
    int rc = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("peer"));
        db.setHostName(QString::fromLatin1(s.host));
        db.setPort(s.port);
        db.setUserName(QString::fromLatin1(s.user));
        db.setPassword(QString::fromLatin1(s.password));
        db.setDatabaseName(QString::fromLatin1(kBenchDB));
        if (!db.open()) {
            std::fprintf(stderr, "peer: %s\n", qPrintable(db.lastError().text()));
            return 2;
        }
        QTableView view;
        QSqlQueryModel model;
        view.setModel(&model);
        view.resize(800, 500);
        view.show();
        // The window is shown and its first events handled before the baseline is taken, so that
        // cost stays out of both figures.
        QCoreApplication::processEvents();

        BenchMemory::Growth mem;
        mem.Start();
        QElapsedTimer t;
        t.start();
        model.setQuery(QStringLiteral("SELECT * FROM ") + QString::fromLatin1(TableName(rows)), db);
        // The model fetches rows in batches as a view scrolls; the loop forces the rest in, so
        // time and memory cover the whole table.
        while (model.canFetchMore())
            model.fetchMore();
        QCoreApplication::processEvents(); // the view shows what it was given
        const double ms = t.nsecsElapsed() / 1e6;
        const double mb = mem.PeakMb();
        // Both figures are already taken, so these checks add nothing to them.
        if (model.lastError().isValid() || model.rowCount() != rows) {
            std::fprintf(stderr, "peer: %d rows, %s\n", model.rowCount(), qPrintable(model.lastError().text()));
            rc = 3;
        } else {
            std::printf("RESULT ms=%.3f mb=%.3f\n", ms, mb);
        }
        view.setModel(nullptr);
        // Drops the model's query while its connection is still open.
        model.clear();
        db.close();
    }
    // Comes after the block because the connection may be removed only once no QSqlDatabase or
    // query object uses it.
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return rc;
}
