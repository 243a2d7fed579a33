#pragma once
// Colours the SQL editor's text: keywords, quoted strings, numbers and comments. Only the
// colours of the drawing change; the text, its fonts and everything sent or saved stay as typed.

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

class SqlHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT

public:
    explicit SqlHighlighter(QTextDocument* document);

    enum class Kind { Plain, Keyword, String, Number, Comment };
    // What a character of `text` is, by the rules the colours follow; `state` is the state a
    // block starts in (inside a multi-line comment or string, or not) and becomes the state it ends in.
    static QList<Kind> Classify(const QString& text, int& state);

    // The colour each kind is drawn in.
    static QColor ColourOf(Kind kind);

protected:
    void highlightBlock(const QString& text) override;
};
