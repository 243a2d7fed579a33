#pragma once
// Decides whether the SQL editor's text is coloured at all. A huge text (a dump loaded to be
// run) is left plain: colouring it would hold the program up at the load, and a change that opens or
// closes a comment would recolour everything after it at that keystroke. Colouring touches only
// how the text is drawn, never the text.

#include <QObject>
#include <QPointer>

class QTextDocument;
class SqlHighlighter;

class SqlColouring final : public QObject {
    Q_OBJECT

public:
    // A text of more characters than this is not coloured.
    static constexpr int kMostCharacters = 1 << 20;
    // Once the colours are off they come back only when the text is this short again, so that
    // typing or deleting at the limit does not recolour the whole text at every keystroke.
    static constexpr int kColouredAgainAt = kMostCharacters / 2;

    // Colours `document` (which owns this object) while it is small enough.
    explicit SqlColouring(QTextDocument* document);

    bool IsOn() const;

private:
    void Follow();

    QTextDocument* fDocument;
    SqlHighlighter* fHighlighter;
};
