// The SQL shell's .import: the records of a CSV file (RFC 4180: fields separated by ",",
// fields in double quotes may hold separators, line breaks and doubled quotes; lines end in
// LF or CR LF) put into a table through INSERT statements, all in one transaction, so that a
// bad line leaves the table as it was. A table that does not exist is made from the file's
// first line, the column names, every column WIDEMEMO (text of any length).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sql_executor.h"

namespace vz {

struct TCsvRecord {
  size_t Line = 0;  // 1-based line of the file where the record starts
  std::vector<std::string> Fields;
};

// The records of `text` after its first `skipLines` lines; empty lines are passed over.
// A quote left open fails (std::runtime_error naming the line where its field began), as
// does text after a closing quote.
std::vector<TCsvRecord> ParseCsv(std::string_view text, size_t skipLines = 0);

// Reads `fileName` (UTF-8 text) into `table`: the file's values in the table's column order,
// each converted to its column's type by the engine (an empty field is NULL). Errors name the
// file and line (std::runtime_error, or EVZException from the engine with the line added);
// the table is then left unchanged, and a table made for the import is dropped again. Ctrl-C
// (the interrupt request) stops it between two lines the same way, with 30610.
void ImportCsv(TVzdbSqlExecutor& executor, const std::string& fileName, const std::string& table,
               size_t skipLines);

}  // namespace vz
