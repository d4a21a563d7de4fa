// What the SQL shell's .dump writes: SQL text that makes the tables again when the shell reads
// it, each table's CREATE TABLE and CREATE INDEX statements (as .schema writes them) and then
// one INSERT a row in storage order, the INSERTs of a table inside one transaction. Values are
// literals of the dialect: text quoted, dates and times as DATE, TIME and TIMESTAMP literals
// (text with milliseconds when there are any), binary values as MIMETOBIN of their Base64 text.
// The file is read as stored (what was committed), read-only and without a session.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "storage/crypto/crypto_algorithm.h"

namespace vz {

// Every table, or the one named (UTF-8; engine error 30396 when there is none). Ctrl-C (the
// interrupt request) stops it between two rows with 30610 "Statement interrupted".
void WriteSqlDump(const std::string& fileName, const TVZPassword& password,
                  const std::optional<std::string>& tableName, std::ostream& out);

}  // namespace vz
