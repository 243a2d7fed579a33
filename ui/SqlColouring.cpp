#include "ui/SqlColouring.h"

#include "platform/Dialogs.h"
#include "ui/SqlHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

SqlColouring::SqlColouring(QTextDocument* document)
    : QObject(document), fDocument(document), fHighlighter(new SqlHighlighter(this))
{
    // Connected before the highlighter is given the document, so this runs first for every
    // change: a paste that makes the text huge switches the colours off before the highlighter
    // would colour it all.
    connect(document, &QTextDocument::contentsChange, this, [this] { Guarded([this] { Follow(); }); });
    Follow();
}

bool SqlColouring::IsOn() const
{
    return fHighlighter->document() != nullptr;
}

void SqlColouring::Follow()
{
    const int size = fDocument->characterCount();
    if (IsOn() && size > kMostCharacters) {
        // Detaching clears every line's colours (without touching the text), and the highlighter
        // no longer hears of this change.
        fHighlighter->setDocument(nullptr);
        if (QAbstractTextDocumentLayout* layout = fDocument->documentLayout())
            emit layout->update(); // lines outside the change lost their colours too
    } else if (!IsOn() && size <= kColouredAgainAt) {
        // The highlighter colours the whole text at the next event pass, once this change is done.
        fHighlighter->setDocument(fDocument);
    }
}
