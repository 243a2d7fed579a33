/*
 * Turns failures into the texts the user reads. Each constructor builds its whole message at once
 * and hands it to EError, which keeps it as a QString and as UTF-8. CurrentErrorMessage goes the
 * other way, turning whatever exception is in flight back into text for the error report. Texts
 * here carry no full stop, since ShowErrorReport adds it.
 */
#include "platform/Errors.h"

#include <cerrno>
#include <cstring>
#include <new>

// fUtf8 is made from fMessage, not from the moved-from parameter, so fMessage must be declared
// first.
EError::EError(QString message) : fMessage(std::move(message)), fUtf8(fMessage.toUtf8()) {}

ERangeError::ERangeError() : EError(QStringLiteral("Range check error")) {}

EIntOverflow::EIntOverflow() : EError(QStringLiteral("Integer overflow")) {}

EConvertError::EConvertError(const QString& text)
    : EError(QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value")) {}

QString EInOutError::MessageFor(int errorCode)
{
    switch (errorCode) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("File not found");
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return QStringLiteral("Invalid filename");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return QStringLiteral("File access denied");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("Disk full");
    // The number stays visible for codes without a case: 5 gives "I/O error 5".
    default:
        return QStringLiteral("I/O error %1").arg(errorCode);
    }
}

// MessageFor runs before the base exists, so it must not touch the object.
EInOutError::EInOutError(int errorCode) : EError(MessageFor(errorCode)), fErrorCode(errorCode) {}

EIniFileException::EIniFileException(const QString& fullPath)
    : EError(QStringLiteral("Unable to write to ") + fullPath) {}

static QString SystemText(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

EFOpenError::EFOpenError(const QString& fullPath, int errorCode)
    : EError(QStringLiteral("Cannot open file \"") + fullPath + QStringLiteral("\". ") + SystemText(errorCode)) {}

EFCreateError::EFCreateError(const QString& fullPath, int errorCode)
    : EError(QStringLiteral("Cannot create file \"") + fullPath + QStringLiteral("\". ") + SystemText(errorCode)) {}

EOutOfCapacity::EOutOfCapacity(const QString& fullPath)
    : EError(QStringLiteral("Файл %1 слишком велик для редактора запросов: больше 64 МБ").arg(fullPath))
{
}

QString CurrentErrorMessage()
{
    try {
        // Rethrows the exception being handled; outside a catch block this ends the program.
        throw;
    } catch (const EError& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
