#pragma once
// Owning pointers for the client library's handles, freed by the library's own functions.

#include <mysql.h>

#include <memory>

struct MysqlCloser {
    void operator()(MYSQL* handle) const noexcept { mysql_close(handle); }
};
struct MysqlResultFreer {
    void operator()(MYSQL_RES* result) const noexcept { mysql_free_result(result); }
};

using MysqlPtr = std::unique_ptr<MYSQL, MysqlCloser>;
using MysqlResPtr = std::unique_ptr<MYSQL_RES, MysqlResultFreer>;
