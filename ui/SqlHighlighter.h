#pragma once
// Colours the SQL editor's text: keywords, quoted strings, numbers and comments. Only the
// colours of the drawing change; the text, its fonts and everything sent or saved stay as typed.

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class SqlHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT

public:
    // Colours nothing until given a document (setDocument).
    explicit SqlHighlighter(QObject* parent);

    // A line longer than this is left uncoloured: colouring it costs time in proportion to its
    // length at every keystroke in it, and its many colour runs slow its layout even more. Such
    // lines are data (a long INSERT), where colours help no one.
    static constexpr int kLongestColouredLine = 10000;

    enum class Kind { Plain, Keyword, String, Number, Comment };
    // What a character of `text` is, by the rules the colours follow; `state` is the state a
    // block starts in (inside a multi-line comment or string, or not) and becomes the state it ends in.
    static QList<Kind> Classify(const QString& text, int& state);
    // The state `text` ends in when it starts in `state`, by the same rules, without the colours.
    static int EndState(const QString& text, int state);

    // The colour each kind is drawn in.
    static QColor ColourOf(Kind kind);

protected:
    void highlightBlock(const QString& text) override;
};
