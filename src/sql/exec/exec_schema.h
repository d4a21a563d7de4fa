// What the data-definition statements need from a table's definition: create, delete,
// empty, rename and restructure a table, rename a column, add and delete an index. The
// data access layer implements it over its table component (access/query/); the SQL engine
// decides what the definitions are and never sees the component.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "storage/compression/compression.h"
#include "values/field_types.h"
#include "values/variant.h"

namespace vz {

// A column as the table stores it.
struct TVZSchemaColumn {
  std::u16string Name;
  TVZAdvancedFieldType FieldType = TVZAdvancedFieldType::aftUnknown;
  int32_t Length = 0;
  bool Required = false;
  // NULL: none. A default is the text of a value or of an expression (NOW, a string literal).
  TVZVariant DefaultValue;
  TVZVariant MinValue;
  TVZVariant MaxValue;
  TVZCompressionAlgorithm BLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaNone;
  uint8_t BLOBCompressionMode = 0;
  // 0: the table's default block size.
  int32_t BLOBBlockSize = 0;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool AutoincCycled = false;
  // The column's identity in the table it was read from, -1 for a new column: a
  // restructure keeps the values of the columns whose identity stays.
  int32_t ObjectID = -1;
};

struct TVZSchemaIndex {
  std::u16string Name;
  std::vector<std::u16string> FieldNames;
  std::vector<std::u16string> DescFields;
  std::vector<std::u16string> CaseInsFields;
  bool Unique = false;
  bool Primary = false;
};

// Where a statement's table is: the query's database (DatabaseName empty) or a database
// file named in the statement, opened with Password.
struct TVZSchemaTableName {
  std::u16string DatabaseName;
  std::u16string TableName;
  std::u16string Password;
  bool InMemory = false;
};

// One table for the duration of one statement. Every operation raises the engine's errors.
class TVZExecSchemaTable {
 public:
  virtual ~TVZExecSchemaTable() = default;

  virtual bool Exists() = 0;
  virtual void Create(const std::vector<TVZSchemaColumn>& columns,
                      const std::vector<TVZSchemaIndex>& indexes) = 0;
  virtual void Delete() = 0;
  virtual void Empty() = 0;
  virtual void Rename(const std::u16string& newTableName) = 0;
  virtual void RenameColumn(const std::u16string& columnName, const std::u16string& newName) = 0;
  // The stored columns and indexes (temporary indexes left out).
  virtual void ReadDefinition(std::vector<TVZSchemaColumn>& columns,
                              std::vector<TVZSchemaIndex>& indexes) = 0;
  // Changes the table to these definitions, keeping the rows. False, with what went wrong
  // in `log`, when it could not; the table is then as it was.
  virtual bool Restructure(const std::vector<TVZSchemaColumn>& columns,
                           const std::vector<TVZSchemaIndex>& indexes, std::string& log) = 0;
  virtual void AddIndex(const TVZSchemaIndex& index) = 0;
  virtual void DeleteIndex(const std::u16string& indexName) = 0;
};

}  // namespace vz
