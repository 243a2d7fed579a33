/*
 * Paints the program's icons into transparent pixmaps at run time, the save glyph at one fixed
 * size and the program icon at several sizes from one design. QPixmap needs the QGuiApplication to
 * exist before either function is called.
 */
#include "ui/Glyphs.h"

#include <QPainter>
#include <QPixmap>

QIcon SaveGlyph()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0x20, 0x20, 0x40));
    p.setBrush(QColor(0x30, 0x50, 0x90));
    // The one-pixel pen adds a pixel to the given width and height, so 13 covers pixels 1 to 14.
    p.drawRect(1, 1, 13, 13);              // the disk
    p.setBrush(QColor(0xF0, 0xF0, 0xF0));
    p.drawRect(4, 1, 7, 5);                // the label
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(4, 9, 7, 5);                // the shutter
    p.fillRect(8, 2, 2, 3, QColor(0x30, 0x50, 0x90));
    return QIcon(pm);
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Shapes are laid out on a 16-unit grid and scaled: at size 48, s is 3, so the body starts
        // at x 6 and is 36 wide.
        const qreal s = size / 16.0;
        p.setPen(QPen(QColor(0x20, 0x30, 0x60), s * 0.8));
        p.setBrush(QColor(0x40, 0x70, 0xC0));
        p.drawRoundedRect(QRectF(2 * s, 3 * s, 12 * s, 11 * s), 2 * s, 2 * s);
        p.setBrush(QColor(0x80, 0xB0, 0xF0));
        p.drawEllipse(QRectF(2 * s, 1 * s, 12 * s, 4 * s));
        p.setPen(QPen(QColor(0xF0, 0xF0, 0xF0), s * 0.7));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(4 * s, (7 + 2.5 * i) * s), QPointF(12 * s, (7 + 2.5 * i) * s));
        icon.addPixmap(pm);
    }
    return icon;
}
