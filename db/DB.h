#pragma once
// Chief header of the database access layer.
#include "db/DMySQL.h"
#include "db/DMySQLResult.h"
