#pragma once
// What went wrong in a call to the server, as one value. It is made where the call ran (the
// connection's thread fills it in beside the call's outcome), kept by the connection object as
// its last error, and worded for the user in one place only (ui/ServerErrorBox), as the
// program's boxes say it. Nothing here shows anything.

#include <QString>

struct TServerError {
    // Which of the program's boxes the error belongs to.
    enum class TKind {
        None,
        Statement, // the server refused a statement of the user's text or a change of database
        Listing,   // a listing of the program's own (tables, databases, a table's structure)
        Connect,   // a connection attempt
        Cancel,    // the stop Esc sends could not be sent; the statement goes on
        Program,   // the program's own error on the connection's thread (the store refused a row)
    };
    // What the program knows of the cause beside the library's number.
    enum class TCause {
        None,
        Stopped,          // the user gave the call up (Esc)
        Lost,             // the session is gone (the server went away, or its reply could not be read)
        NoTlsForRequired, // encryption was required ("Обязательно") and the server offers none
        NoTlsForVerified, // the same for "С проверкой сертификата"
        NeedsVerifiedTls, // the server wants the password as it is, over anything but a checked TLS
        NeedsTls,         // the server wants the whole password over a connection without TLS
        PlainRefused,     // a plain TCP login refused in a way that may mean encryption is wanted
    };

    TKind Kind = TKind::None;
    TCause Cause = TCause::None;
    unsigned Number = 0; // the library's or the server's error number; 0 when the program found it
    QString Text;        // the library's text as the connection's character set decodes it, or the program's reason

    bool IsError() const { return Kind != TKind::None; }
};
