/*
 * Turns a shortage into Russian text, the same cause opening both the exception's message and the
 * user's notice.
 */
#include "store/StoreShortage.h"

#include <QLocale>

namespace {

// Whatever is not Disk reads as memory, None included, so StoreShortageText sorts None out first.
QString Cause(TStoreShortage why)
{
    return why == TStoreShortage::Disk ? QStringLiteral("Недостаточно места на диске")
                                       : QStringLiteral("Недостаточно памяти");
}

} // namespace

EStoreFull::EStoreFull(TStoreShortage why) : EError(Cause(why)), fWhy(why) {}

QString StoreShortageText(TStoreShortage why, qint64 rows)
{
    if (why == TStoreShortage::None)
        return {};
    // Digits grouped as Russian readers expect them: 1 234 567.
    return Cause(why) + QStringLiteral(": получено строк: ") + QLocale(QLocale::Russian).toString(rows) +
           QStringLiteral(". Запрос прерван.");
}
