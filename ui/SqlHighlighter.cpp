/*
 * Colours SQL one line at a time with a hand-written scanner that carries a small state across
 * line breaks. highlightBlock takes the state the previous line ended in, has the line scanned,
 * stores the new end state and turns runs of equal kinds into colour formats. Scan is a template
 * so that one set of rules serves both Classify, which wants every character's kind, and EndState,
 * which wants only what stays open. Qt colours the next line again when a line's stored state
 * changes, so opening or closing a comment spreads down the text by itself.
 */
#include "ui/SqlHighlighter.h"

#include <QSet>

namespace {

// Block states: what a line break left open.
enum State { kNone = -1, kInComment = 1, kInSingle = 2, kInDouble = 3, kInBacktick = 4 };

// Built once, at the first call, and shared from then on. The entries are upper case, so a word
// has to be upper-cased before it is looked up.
const QSet<QString>& Keywords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        const char* list[] = {
            "ADD", "ALL", "ALTER", "AND", "AS", "ASC", "AUTO_INCREMENT", "BEGIN", "BETWEEN", "BY", "CALL", "CASE",
            "CHARACTER", "CHARSET", "CHECK", "COLLATE", "COLUMN", "COMMIT", "CONSTRAINT", "CREATE", "CROSS",
            "DATABASE", "DATABASES", "DEFAULT", "DELETE", "DESC", "DESCRIBE", "DISTINCT", "DROP", "ELSE", "END",
            "ENGINE", "EXISTS", "EXPLAIN", "FALSE", "FOREIGN", "FROM", "FULL", "FUNCTION", "GRANT", "GROUP", "HAVING",
            "IF", "IGNORE", "IN", "INDEX", "INNER", "INSERT", "INTERVAL", "INTO", "IS", "JOIN", "KEY", "KILL", "LEFT",
            "LIKE", "LIMIT", "NOT", "NULL", "OFFSET", "ON", "OR", "ORDER", "OUTER", "PRIMARY", "PROCEDURE",
            "REFERENCES", "REGEXP", "RENAME", "REPLACE", "REVOKE", "RIGHT", "ROLLBACK", "SELECT", "SET", "SHOW",
            "TABLE", "TABLES", "THEN", "TRUE", "TRUNCATE", "UNION", "UNIQUE", "UNSIGNED", "UPDATE", "USE", "USING",
            "VALUES", "VIEW", "WHEN", "WHERE", "WITH", "XOR",
        };
        for (const char* w : list)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// Letters of any script count, so a Cyrillic name is one word and no keyword is found inside it.
bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

} // namespace

SqlHighlighter::SqlHighlighter(QObject* parent) : QSyntaxHighlighter(parent) {}

// Plain yields an invalid QColor; highlightBlock skips plain runs before it asks for a colour.
QColor SqlHighlighter::ColourOf(Kind kind)
{
    switch (kind) {
    case Kind::Keyword:
        return QColor(0x00, 0x00, 0xA0);
    case Kind::String:
        return QColor(0xA0, 0x00, 0x00);
    case Kind::Number:
        return QColor(0x00, 0x80, 0x80);
    case Kind::Comment:
        return QColor(0x00, 0x80, 0x00);
    case Kind::Plain:
        break;
    }
    return QColor();
}

namespace {

using Kind = SqlHighlighter::Kind;

// Walks `text` by the colouring rules from `state` and leaves in `state` what the line's end
// left open. `fill(from, to, kind)` hears of every coloured run; with `kColours` false nothing is
// coloured and keywords are not looked up, which is all a line's end state needs.
template <bool kColours, typename Fill>
void Scan(const QString& text, int& state, Fill&& fill)
{
    const qsizetype n = text.size();
    // The one read position, which both lambdas below share by reference: each leaves it just past
    // what it consumed, and the main loop goes on from there.
    qsizetype i = 0;
    // Runs a quoted text from `i` (after its opening quote) to its closing quote, or to the line's end.
    auto quoted = [&](QChar quote, int openState, Kind kind, qsizetype start) {
        while (i < n) {
            const QChar c = text[i];
            // A backslash takes the next character with it, so the middle quote in 'a\'b' does not
            // close the text. Inside backticks it is an ordinary character.
            if (c == u'\\' && quote != u'`' && i + 1 < n) {
                i += 2;
                continue;
            }
            if (c == quote) {
                if (i + 1 < n && text[i + 1] == quote) { // a doubled quote stands for itself
                    i += 2;
                    continue;
                }
                ++i;
                fill(start, i, kind);
                state = kNone;
                return;
            }
            ++i;
        }
        // The line ended first: the state tells the next line which quote to look for.
        fill(start, n, kind);
        state = openState;
    };
    auto comment = [&](qsizetype start) {
        const qsizetype end = text.indexOf(QStringLiteral("*/"), i);
        if (end < 0) {
            fill(start, n, Kind::Comment);
            i = n;
            state = kInComment;
            return;
        }
        i = end + 2;
        fill(start, i, Kind::Comment);
        state = kNone;
    };

    // What the previous line left open is finished first; its run starts at 0 because this line
    // has no opening mark for it.
    switch (state) {
    case kInComment:
        comment(0);
        break;
    case kInSingle:
        quoted(u'\'', kInSingle, Kind::String, 0);
        break;
    case kInDouble:
        quoted(u'"', kInDouble, Kind::String, 0);
        break;
    case kInBacktick:
        quoted(u'`', kInBacktick, Kind::Plain, 0);
        break;
    default:
        // Any other value counts as nothing open, including the -1 that Qt gives for the first
        // line.
        state = kNone;
    }

    while (i < n) {
        const QChar c = text[i];
        const qsizetype start = i;
        // Two dashes need white space or the line's end after them, so `5--3` is two numbers and
        // no comment. The state is kNone here, so the comment ends with its line.
        if (c == u'-' && i + 1 < n && text[i + 1] == u'-' && (i + 2 >= n || text[i + 2].isSpace())) {
            fill(i, n, Kind::Comment);
            break;
        }
        if (c == u'#') {
            fill(i, n, Kind::Comment);
            break;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            i += 2;
            comment(start);
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') {
            ++i;
            quoted(c, c == u'\'' ? kInSingle : c == u'"' ? kInDouble : kInBacktick,
                   c == u'`' ? Kind::Plain : Kind::String, start);
            continue;
        }
        if (c.isDigit() || (c == u'.' && i + 1 < n && text[i + 1].isDigit())) {
            // A number starts where no word goes on: the 1 in t1 is part of a name.
            if (i > 0 && IsWordChar(text[i - 1])) {
                ++i;
                continue;
            }
            // Letters and dots belong to the run, which makes 0x1F, 1.5 and 1e5 one number each;
            // in 1e-5 the minus ends the first run and 5 starts another.
            while (i < n && (text[i].isLetterOrNumber() || text[i] == u'.'))
                ++i;
            if (i < n && IsWordChar(text[i])) { // 1abc is a name
                while (i < n && IsWordChar(text[i]))
                    ++i;
                continue;
            }
            fill(start, i, Kind::Number);
            continue;
        }
        if (IsWordChar(c)) {
            while (i < n && IsWordChar(text[i]))
                ++i;
            if constexpr (kColours) {
                // The whole word is compared, in upper case: `select` matches, `selected` does
                // not.
                if (Keywords().contains(text.mid(start, i - start).toUpper()))
                    fill(start, i, Kind::Keyword);
            }
            continue;
        }
        ++i;
    }
}

} // namespace

QList<SqlHighlighter::Kind> SqlHighlighter::Classify(const QString& text, int& state)
{
    QList<Kind> kinds(text.size(), Kind::Plain);
    Scan<true>(text, state, [&kinds](qsizetype from, qsizetype to, Kind kind) {
        for (qsizetype k = from; k < to; ++k)
            kinds[k] = kind;
    });
    return kinds;
}

int SqlHighlighter::EndState(const QString& text, int state)
{
    Scan<false>(text, state, [](qsizetype, qsizetype, Kind) {});
    return state;
}

void SqlHighlighter::highlightBlock(const QString& text)
{
    int state = previousBlockState();
    if (text.size() > kLongestColouredLine) {
        // Left plain, but what it leaves open still reaches the lines after it.
        setCurrentBlockState(EndState(text, state));
        return;
    }
    const QList<Kind> kinds = Classify(text, state);
    setCurrentBlockState(state);
    qsizetype start = 0;
    // Neighbours of one kind share a single setFormat call: `IN 5` gives a keyword run at 0 of
    // length 2, a plain space that is skipped, and a number run at 3 of length 1.
    while (start < kinds.size()) {
        qsizetype end = start + 1;
        while (end < kinds.size() && kinds[end] == kinds[start])
            ++end;
        if (kinds[start] != Kind::Plain) {
            QTextCharFormat format;
            format.setForeground(ColourOf(kinds[start]));
            setFormat(int(start), int(end - start), format);
        }
        start = end;
    }
}
