#pragma once
// The one place where an error of the server conversation (TServerError) becomes what the user
// sees: each kind in the box the program shows for it, worded as the program words it, with the
// library's reason and what it may mean in the box's details where the box has them.

#include "db/ServerError.h"

#include <QString>

namespace ServerErrorBox {

// The text every failed listing shows.
inline constexpr char16_t kListingFailed[] = u"Ошибка в запросе или нет соединения";

// Why it failed, in one line: the library's number and text, or the program's own reason.
QString Reason(const TServerError& error);
// What a box's details say: the reason, and in Russian what the cause may mean.
QString Details(const TServerError& error);
// Shows the box of the error's kind; nothing for no error.
void Show(const TServerError& error);

} // namespace ServerErrorBox
