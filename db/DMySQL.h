#pragma once
// The one object through which the program talks to the server: connection parameters,
// opening and closing, running and classifying statements, the last stored result, the
// default database, and the server's last error shown to the user.

#include "db/Handles.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// Statement openings that produce rows; anything else runs without a result window.
inline const std::array<QByteArray, 3> QueryKeywords = {QByteArray("SELECT"), QByteArray("SHOW"),
                                                        QByteArray("DESCRIBE")};

class DMySQL {
public:
    using TNotifyEvent = std::function<void(DMySQL* Sender)>;

    DMySQL();
    ~DMySQL(); // Free: closes an open connection first
    DMySQL(const DMySQL&) = delete;
    DMySQL& operator=(const DMySQL&) = delete;

    // Properties. Host, UserName, Password, DBName and SQL are byte strings as the library takes them.
    const QByteArray& Host() const { return fHost; }
    void SetHost(const QByteArray& value) { fHost = value; }
    QString Port() const;
    void SetPort(const QString& value); // raises the conversion error, fPort unchanged
    const QByteArray& UserName() const { return fUserName; }
    void SetUserName(const QByteArray& value) { fUserName = value; }
    const QByteArray& Password() const { return fPassword; }
    void SetPassword(const QByteArray& value) { fPassword = value; }
    const QByteArray& DBName() const { return fDBName; }
    void SetDBName(const QByteArray& value); // USE while open, a plain store while closed
    bool Utf8() const { return fUtf8; }
    void SetUtf8(bool value) { fUtf8 = value; }
    bool Connected() const { return fConnected; }
    void SetConnected(bool value);
    const QByteArray& SQL() const { return fSQL; }
    void SetSQL(const QByteArray& value) { fSQL = value; }
    bool ResultData() const { return fResultData; }

    const TNotifyEvent& OnCreate() const { return fOnCreate; }
    void SetOnCreate(TNotifyEvent e) { fOnCreate = std::move(e); }
    const TNotifyEvent& OnFree() const { return fOnFree; }
    void SetOnFree(TNotifyEvent e) { fOnFree = std::move(e); }
    const TNotifyEvent& OnConnect() const { return fOnConnect; }
    void SetOnConnect(TNotifyEvent e) { fOnConnect = std::move(e); }
    const TNotifyEvent& OnQuery() const { return fOnQuery; }
    void SetOnQuery(TNotifyEvent e) { fOnQuery = std::move(e); }
    const TNotifyEvent& OnDisconnect() const { return fOnDisconnect; }
    void SetOnDisconnect(TNotifyEvent e) { fOnDisconnect = std::move(e); }

    // Runs a statement whose rows, if any, are not wanted; they are read off and dropped so the
    // connection stays usable.
    bool ExecSQL(const QByteArray& lSQL);
    // Runs a statement and stores its result set in RecMySQLRes.
    bool QuerySQL(const QByteArray& lSQL);
    // Trims, classifies by QueryKeywords and runs; shows the server's error on failure.
    bool Query(const QByteArray& lSQL);

    // The frame runs its own statements on the connection handle (null while closed).
    MYSQL* GetRecMySQL() const { return RecMySQL.get(); }
    // Hands the result stored by the last QuerySQL to its reader (a result cursor).
    MysqlResPtr TakeRecMySQLRes() { return std::move(RecMySQLRes); }

private:
    bool OpenConnection();
    void CloseConnection();
    void ShowLastError();
    void SetResultData(DMySQL* Sender);
    bool DiscardResults();

    MysqlPtr RecMySQL;
    MysqlResPtr RecMySQLRes;
    [[maybe_unused]] MYSQL_ROW fRow = nullptr; // declared; not used by this class
    [[maybe_unused]] std::int32_t fRowNo = 0;  // declared; not used by this class
    QByteArray fHost;
    std::int32_t fPort;
    QByteArray fUserName;
    QByteArray fPassword;
    QByteArray fDBName;
    bool fUtf8;
    bool fConnected;
    QByteArray fSQL;
    bool fResultData;
    TNotifyEvent fOnCreate, fOnFree, fOnConnect, fOnQuery, fOnDisconnect;
};
