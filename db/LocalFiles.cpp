/*
 * Decides which local files a connection may send, and sends them. NamedIn runs the statement text
 * through a small SQL lexer and collects the string literals that follow LOCAL INFILE. Guard
 * registers four callbacks on the handle: Open checks the requested name against the allowed list
 * and opens the file, Read hands out its bytes, Error reports the stored reason and End frees the
 * request. The four share one TRequest per request, created in Open.
 */
#include "db/LocalFiles.h"

#include "platform/Codec.h"

#include <errmsg.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool WordByte(unsigned char c)
{
    // Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 letter stays inside one word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

enum class TokenKind { Word, String, Other, End };

struct Token {
    // End is also what NamedIn's two remembered tokens start with, so nothing matches before two
    // real words have been read.
    TokenKind Kind = TokenKind::End;
    QByteArray Text;        // a word as written
    QByteArray Escaped;     // a string read with backslash escapes (the server's default)
    QByteArray Plain;       // the same string with backslashes as they are (NO_BACKSLASH_ESCAPES)
};

class Lexer {
public:
    // Keeps a reference, so the text must outlive the lexer.
    explicit Lexer(const QByteArray& text) : fText(text) {}

    Token Next()
    {
        SkipSpaceAndComments();
        Token t;
        if (fAt >= fText.size())
            return t;
        const auto c = static_cast<unsigned char>(fText[fAt]);
        if (c == '\'' || c == '"') {
            ReadString(static_cast<char>(c), t);
        } else if (c == '`') {
            // A quoted identifier becomes Other, so a column called `LOCAL` is not taken for the
            // keyword. A doubled backtick reads as two such tokens, which makes no difference
            // here.
            const qsizetype close = fText.indexOf('`', fAt + 1);
            fAt = close < 0 ? fText.size() : close + 1;
            t.Kind = TokenKind::Other;
        } else if (WordByte(c)) {
            const qsizetype start = fAt;
            while (fAt < fText.size() && WordByte(static_cast<unsigned char>(fText[fAt])))
                ++fAt;
            t.Kind = TokenKind::Word;
            t.Text = fText.mid(start, fAt - start);
        } else {
            ++fAt;
            t.Kind = TokenKind::Other;
        }
        return t;
    }

private:
    void SkipSpaceAndComments()
    {
        while (fAt < fText.size()) {
            const char c = fText[fAt];
            const char d = fAt + 1 < fText.size() ? fText[fAt + 1] : '\0';
            // Compared as unsigned, because a signed char would make bytes from 0x80 up negative
            // and skip them as spaces.
            if (static_cast<unsigned char>(c) <= ' ') {
                ++fAt;
            } else if (c == '#' || (c == '-' && d == '-' && (fAt + 2 >= fText.size() ||
                                                              static_cast<unsigned char>(fText[fAt + 2]) <= ' '))) {
                // Two dashes start a comment only before a space, a control byte or the end of the
                // text; "5--3" stays an expression.
                const qsizetype eol = fText.indexOf('\n', fAt);
                fAt = eol < 0 ? fText.size() : eol + 1;
            } else if (c == '/' && d == '*') {
                // Executable comments (/*! ... */, /*M! ... */) hold statement text the server runs.
                qsizetype body = fAt + 2;
                if (body < fText.size() && fText[body] == 'M')
                    ++body;
                if (body < fText.size() && fText[body] == '!') {
                    fAt = body + 1;
                    while (fAt < fText.size() && fText[fAt] >= '0' && fText[fAt] <= '9')
                        ++fAt;
                    continue;
                }
                const qsizetype close = fText.indexOf("*/", fAt + 2);
                fAt = close < 0 ? fText.size() : close + 2;
            } else if (c == '*' && d == '/') {
                fAt += 2; // the end of an executable comment
            } else {
                return;
            }
        }
    }

    static char Unescaped(char c)
    {
        switch (c) {
        case '0':
            return '\0';
        case 'b':
            return '\b';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'Z':
            return '\x1a';
        default:
            return c;
        }
    }

    void ReadString(char quote, Token& t)
    {
        t.Kind = TokenKind::String;
        // Read twice: once as the server reads by default, once with backslashes as they are.
        qsizetype at = fAt + 1;
        bool closed = false;
        while (at < fText.size()) {
            const char c = fText[at];
            if (c == '\\' && at + 1 < fText.size()) {
                const char e = fText[at + 1];
                // The server keeps the backslash in \% and \_, so it stays in the name too; before
                // other characters it is dropped.
                if (e == '%' || e == '_')
                    t.Escaped += '\\';
                t.Escaped += Unescaped(e);
                at += 2;
            } else if (c == quote && at + 1 < fText.size() && fText[at + 1] == quote) {
                t.Escaped += quote;
                at += 2;
            } else if (c == quote) {
                closed = true;
                ++at;
                break;
            } else {
                t.Escaped += c;
                ++at;
            }
        }
        qsizetype plainEnd = fAt + 1;
        while (plainEnd < fText.size()) {
            if (fText[plainEnd] == quote && plainEnd + 1 < fText.size() && fText[plainEnd + 1] == quote) {
                t.Plain += quote;
                plainEnd += 2;
            } else if (fText[plainEnd] == quote) {
                break;
            } else {
                t.Plain += fText[plainEnd++];
            }
        }
        if (!closed)
            t.Kind = TokenKind::Other;
        fAt = at;
    }

    const QByteArray& fText;
    qsizetype fAt = 0;
};

// One request being answered: the open file, or why there is none.
struct TRequest {
    int Fd = -1;
    QByteArray Why;
};

// The same flag by which Open decodes the file name, so messages and names use one character set.
QByteArray InConnectionCharset(const QString& text, bool utf8)
{
    return utf8 ? text.toUtf8() : Codec::ToSystemCP(text);
}

int Open(void** ptr, const char* name, void* userdata)
{
    // Stored through ptr before any check, so that Error can read the reason and End can free the
    // request even when Open fails. The nothrow form keeps an exception from passing through the C
    // library.
    auto* request = new (std::nothrow) TRequest;
    *ptr = request;
    if (!request)
        return 1;
    const auto* files = static_cast<const TLocalFiles*>(userdata);
    const QByteArray requested(name);
    const bool utf8 = !files || files->Utf8;
    // An exact byte comparison, made before the name is decoded: if the statement says 'data.csv',
    // a request for "./data.csv" is refused. Without a files object every request ends here.
    if (!files || !files->Allowed.contains(requested)) {
        request->Why = InConnectionCharset(
            QStringLiteral("Сервер запросил файл, который не назван в запросе: отказано."), utf8);
        return 1;
    }
    const QString path = utf8 ? QString::fromUtf8(requested) : Codec::FromSystemCP(requested);
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal.
    request->Fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (request->Fd < 0) {
        request->Why = InConnectionCharset(
            QStringLiteral("Не удалось открыть файл «%1»: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))),
            utf8);
        return 1;
    }
    return 0;
}

int Read(void* ptr, char* buffer, unsigned int size)
{
    auto* request = static_cast<TRequest*>(ptr);
    for (;;) {
        // Zero means the end of the file, and a short count is passed on as it is. A read
        // interrupted by a signal is tried again instead of failing the transfer.
        const ssize_t n = ::read(request->Fd, buffer, size);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR) {
            request->Why = QByteArray("I/O error: ") + std::strerror(errno);
            return -1;
        }
    }
}

void End(void* ptr)
{
    auto* request = static_cast<TRequest*>(ptr);
    if (!request)
        return;
    // Fd is still -1 when Open refused the name or could not open the file.
    if (request->Fd >= 0)
        ::close(request->Fd);
    delete request;
}

// The library passes this text as a printf format: every '%' is doubled.
int Error(void* ptr, char* buffer, unsigned int size)
{
    const auto* request = static_cast<const TRequest*>(ptr);
    // A null request means that the allocation in Open failed, so there is no stored reason to
    // show.
    QByteArray text = request ? request->Why : QByteArray("Out of memory");
    text.replace('%', "%%");
    if (size > 0) {
        // One byte is kept for the terminating zero; longer text is cut.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(text.size()), size - 1);
        std::memcpy(buffer, text.constData(), n);
        buffer[n] = '\0';
    }
    return CR_UNKNOWN_ERROR;
}

} // namespace

namespace LocalFiles {

QList<QByteArray> NamedIn(const QByteArray& text)
{
    QList<QByteArray> names;
    Lexer lexer(text);
    Token before, last;
    for (Token t = lexer.Next(); t.Kind != TokenKind::End; t = lexer.Next()) {
        // The three tokens must be adjacent. For LOCAL INFILE 'a.csv', before holds LOCAL, last
        // holds INFILE and t the string; comments and line breaks between them don't matter, as
        // the lexer drops them.
        if (t.Kind == TokenKind::String && last.Kind == TokenKind::Word && before.Kind == TokenKind::Word &&
            last.Text.compare("INFILE", Qt::CaseInsensitive) == 0 &&
            before.Text.compare("LOCAL", Qt::CaseInsensitive) == 0) {
            names.append(t.Escaped);
            // The text alone doesn't tell which SQL mode the server uses, so both readings are
            // allowed: 'C:\temp' adds one name with a tab and one with the backslash, while
            // 'a.csv' adds a single name.
            if (t.Plain != t.Escaped)
                names.append(t.Plain);
        }
        // The order matters: last must move into before ahead of being overwritten by t.
        before = std::move(last);
        last = std::move(t);
    }
    return names;
}

void Guard(MYSQL* h, TLocalFiles* files)
{
    // The pointer comes back to Open as userdata, so a change to the list counts from the next
    // request on.
    mysql_set_local_infile_handler(h, Open, Read, End, Error, files);
}

} // namespace LocalFiles
