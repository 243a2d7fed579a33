/*
 * Converts a database name to and from its system code page form, keeping the full text when
 * needed.
 */
#include "db/ConnectionParams.h"

#include "platform/Codec.h"

QString DatabaseName(const TConnectionParams& params)
{
    return params.DBNameAsServer.isEmpty() ? Codec::FromSystemCP(params.DBName) : params.DBNameAsServer;
}

void SetDatabaseName(TConnectionParams& params, const QString& name)
{
    params.DBName = Codec::ToSystemCP(name);
    // Converting back reveals whether any character was lost.
    params.DBNameAsServer = Codec::FromSystemCP(params.DBName) == name ? QString() : name;
}
