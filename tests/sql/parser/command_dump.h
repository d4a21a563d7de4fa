// A readable dump of parsed statements for tests: one line per clause, set operations
// indented above their operands, subqueries inline in braces, expressions as the
// expression tests describe them.
#pragma once

#include <string>

#include "sql/parser/sql_command.h"

namespace vz::test {

std::string DescribeCommand(const TVZSQLCommand& command);

}  // namespace vz::test
