#pragma once
// The errors a command can raise. Every handler runs inside Guarded() (Dialogs.h),
// which shows the message in the error report and skips the rest of the command.

#include <QByteArray>
#include <QString>
#include <exception>

class EError : public std::exception {
public:
    explicit EError(QString message);
    const QString& Message() const noexcept { return fMessage; }
    const char* what() const noexcept override { return fUtf8.constData(); }

private:
    QString fMessage;
    QByteArray fUtf8;
};

// Inside a catch block: the message of the error being handled, as the error report words it.
QString CurrentErrorMessage();

// An index or a count outside the range of the integer type that holds it.
class ERangeError : public EError {
public:
    ERangeError();
};

class EIntOverflow : public EError {
public:
    EIntOverflow();
};

// A text that is not a 32-bit integer; the message quotes the text as given.
class EConvertError : public EError {
public:
    explicit EConvertError(const QString& text);
};

// A failed file operation, worded by the system's error number.
class EInOutError : public EError {
public:
    explicit EInOutError(int errorCode);
    int ErrorCode() const noexcept { return fErrorCode; }
    static QString MessageFor(int errorCode);

private:
    int fErrorCode;
};

// The settings file could not be written.
class EIniFileException : public EError {
public:
    explicit EIniFileException(const QString& fullPath);
};

// A file that could not be opened or created; names the full path and the system's text.
class EFOpenError : public EError {
public:
    EFOpenError(const QString& fullPath, int errorCode);
};

class EFCreateError : public EError {
public:
    EFCreateError(const QString& fullPath, int errorCode);
};

// A text longer than the editor holds; names the file it came from.
class EOutOfCapacity : public EError {
public:
    explicit EOutOfCapacity(const QString& fullPath);
};
