#include "settings/Sodium.h"

#include "platform/Errors.h"

#include <sodium.h>

void EnsureSodium()
{
    // sodium_init() is safe to call again; a static keeps it to one call for the whole run.
    static const int status = sodium_init();
    if (status < 0)
        throw EError(QStringLiteral("The cryptographic library could not be initialised"));
}
