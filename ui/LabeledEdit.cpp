/*
 * Creates the caption as a sibling of the edit, so both share the parent's coordinates, and places
 * it again on each move event.
 */
#include "ui/LabeledEdit.h"

#include <QLabel>

TLabeledEdit::TLabeledEdit(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                           const QFont& editFont, const QFont& labelFont)
    : QLineEdit(parent), fLabel(new QLabel(caption, parent))
{
    setObjectName(name);
    setFont(editFont);
    setGeometry(place);
    fLabel->setObjectName(name + QStringLiteral("Label"));
    fLabel->setFont(labelFont);
    fLabel->setBuddy(this);
    // Must precede PlaceLabel, which subtracts the label's height: edit at y 40, label 15 high,
    // top at 22.
    fLabel->adjustSize();
    PlaceLabel();
}

void TLabeledEdit::PlaceLabel()
{
    fLabel->move(x(), y() - fLabel->height() - kLabelSpacing);
}

void TLabeledEdit::moveEvent(QMoveEvent* event)
{
    QLineEdit::moveEvent(event);
    PlaceLabel();
}
