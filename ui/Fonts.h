#pragma once
// The fonts the windows are designed with; fontconfig maps the names (Liberation Sans for Arial).

#include <QFont>
#include <QString>

inline QFont DesignFont(const QString& family, int pixelSize, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

inline QFont Arial(int pixelSize, bool bold = false)
{
    return DesignFont(QStringLiteral("Arial"), pixelSize, bold);
}
