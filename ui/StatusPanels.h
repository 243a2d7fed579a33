#pragma once
// A status bar's row of fixed-width panels. The panels keep their designed widths and are
// clipped by a narrow window instead of widening it, so they are placed by hand, not by a layout.

#include <QLabel>
#include <QList>
#include <QWidget>

class StatusPanels : public QWidget {
    Q_OBJECT

public:
    StatusPanels(const QList<int>& widths, QWidget* parent = nullptr);
    QLabel* Panel(int index) const { return fPanels.value(index); }
    int Count() const { return static_cast<int>(fPanels.size()); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The width a panel needs to show `text` whole in `font`, its frame and margin included.
    static int WidthToShow(const QString& text, const QFont& font);

private:
    QList<QLabel*> fPanels;
};
