#include "ui/MdiColumns.h"

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>

void TileInColumns(QMdiArea& area)
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : area.subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized())
            windows << w;
    if (windows.isEmpty())
        return;
    // The whole workspace: the scroll bars that windows outside it show now are gone once the
    // columns are in place, so the viewport's present size would leave their width empty.
    const QRect whole(QPoint(0, 0), area.contentsRect().size());
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* w = windows[i];
        if (w->isMaximized())
            w->showNormal();
        const int left = whole.width() * i / n;
        const int right = whole.width() * (i + 1) / n;
        w->setGeometry(left, 0, right - left, whole.height());
    }
}
