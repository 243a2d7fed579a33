/*
 * Places framed labels side by side at the given widths, without letting them force the window
 * wider.
 */
#include "ui/StatusPanels.h"

namespace {

void MakePanel(QLabel* panel)
{
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
}

} // namespace

StatusPanels::StatusPanels(const QList<int>& widths, QWidget* parent) : QWidget(parent)
{
    // Ignored lets a layout make the row narrower than its size hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    int x = 0;
    const int h = QLabel().sizeHint().height() + 2;
    for (int i = 0; i < widths.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        MakePanel(panel);
        panel->setGeometry(x, 0, widths[i], h);
        x += widths[i];
        fPanels << panel;
    }
    setFixedHeight(h);
}

QSize StatusPanels::sizeHint() const
{
    // QRect's right() is the last pixel inside: widths 100 and 50 end at 149, so the hint is 150.
    return {fPanels.isEmpty() ? 0 : fPanels.back()->geometry().right() + 1, height()};
}

QSize StatusPanels::minimumSizeHint() const
{
    return {0, height()};
}

// Measures a throwaway label framed by MakePanel like the real ones.
int StatusPanels::WidthToShow(const QString& text, const QFont& font)
{
    QLabel probe(text);
    MakePanel(&probe);
    probe.setFont(font);
    return probe.sizeHint().width();
}
