#pragma once
// A single-line edit with its caption standing above it; the label follows the edit when it moves.

#include <QLineEdit>

class QLabel;

class TLabeledEdit : public QLineEdit {
    Q_OBJECT

public:
    // Gap between the label's bottom and the edit's top.
    static constexpr int kLabelSpacing = 3;

    // `place` is the edit's own place in `parent`; the label goes above it. The label's
    // objectName is the edit's plus "Label".
    TLabeledEdit(QWidget* parent, const QString& name, const QString& caption, const QRect& place,
                 const QFont& editFont, const QFont& labelFont);

    QLabel* EditLabel() const { return fLabel; }

protected:
    void moveEvent(QMoveEvent* event) override;

private:
    void PlaceLabel();

    QLabel* fLabel;
};
