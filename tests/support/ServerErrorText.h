#pragma once
// An error of the server conversation as a failing test prints it.

#include "db/ServerError.h"

#include <QString>

#include <string>

inline std::string Why(const TServerError& error)
{
    return (QStringLiteral("kind %1, cause %2, error %3: ")
                .arg(static_cast<int>(error.Kind))
                .arg(static_cast<int>(error.Cause))
                .arg(error.Number) +
            error.Text)
        .toStdString();
}
