// A table's stored definition written back as the statements that make it, in this SQL
// dialect: CREATE TABLE with its columns (type, length, auto-increment options, NOT NULL,
// DEFAULT, MINVALUE/MAXVALUE, BLOB options) and its primary key, then one CREATE INDEX for
// every other index. Names that are not plain words (keywords, blanks, signs) are written
// in brackets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tables/meta/table_definition.h"

namespace vz {

// `name` is UTF-8.
std::string SqlName(std::string_view name);

// Table, column and index names in the definition are 8-bit ANSI text, as stored;
// `tableName` too. The statements end in ";" and a line break.
std::string CreateTableText(const std::string& tableName, const TVZTableDefinition& definition);
std::vector<std::string> CreateIndexTexts(const std::string& tableName,
                                          const TVZTableDefinition& definition);
// CREATE TABLE, then its CREATE INDEX statements: what .schema and .dump write of a table.
std::string TableSchemaText(const std::string& tableName, const TVZTableDefinition& definition);

}  // namespace vz
