#pragma once
// LOAD DATA LOCAL INFILE: the server names the file it wants, and the client library would send
// whatever file it names, also one the user's statement never mentioned (a hostile server could
// read the password's key file or SSH keys). Here a connection sends only a file that the text the
// user is running names after LOCAL INFILE, exactly as written there; every other request, and
// every request during the program's own statements, is refused.

#include <mysql.h>

#include <QByteArray>
#include <QList>

// The files one connection may send; belongs to the connection's thread, like the handle.
struct TLocalFiles {
    QList<QByteArray> Allowed; // as the server will name them: the statement's literals, unescaped
    bool Utf8 = true;          // the connection's character set, for turning a name into a path
};

namespace LocalFiles {

// The file names a statement text gives after LOCAL INFILE, unescaped as the server reads them.
QList<QByteArray> NamedIn(const QByteArray& text);

// Makes `h` answer the server's file requests from `files` (nullptr: refuse every request).
// `files` must outlive the handle's use.
void Guard(MYSQL* h, TLocalFiles* files);

} // namespace LocalFiles
