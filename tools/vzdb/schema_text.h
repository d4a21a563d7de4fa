// A table's stored definition written back as the statements that make it, in this SQL
// dialect: CREATE TABLE with its columns (type, length, auto-increment options, NOT NULL,
// DEFAULT, MINVALUE/MAXVALUE, BLOB options) and its primary key, then one CREATE INDEX for
// every other index. Names that are not plain words (keywords, blanks, signs) are written
// in brackets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables/meta/table_definition.h"

namespace vz {

// `name` is UTF-8.
std::string SqlName(std::string_view name);

// Table, column and index names in the definition are 8-bit ANSI text, as stored;
// `tableName` too. The statements end in ";" and a line break.
// `lastAutoincs`, when given, are the auto-increment counters as they stand, written as
// each column's INITIALVALUE so that a table made from the text goes on where this one is;
// without them the text says what the table was declared with.
std::string CreateTableText(const std::string& tableName, const TVZTableDefinition& definition,
                            std::span<const int64_t> lastAutoincs = {});
std::vector<std::string> CreateIndexTexts(const std::string& tableName,
                                          const TVZTableDefinition& definition);
// CREATE TABLE, then its CREATE INDEX statements: what .schema and .dump write of a table.
std::string TableSchemaText(const std::string& tableName, const TVZTableDefinition& definition,
                            std::span<const int64_t> lastAutoincs = {});

}  // namespace vz
