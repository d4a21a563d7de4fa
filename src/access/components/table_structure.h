// The structure of a table component's table: the column and index definitions it is
// created from or restructured to, and the data-definition operations that create, delete,
// empty and rename the table, rename a column and add or delete indexes.
//
// An operation on a closed component makes a private cursor for the call and frees it on
// every path; the database is held for its duration only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/compression/compression.h"
#include "tables/meta/meta_object_def.h"
#include "values/variant.h"

namespace vz {

class TVZCursor;
class TVZTable;

// A column as the table component describes it for creation and restructuring.
struct TVZAdvFieldDef {
  std::string Name{};
  TVZAdvancedFieldType DataType = TVZAdvancedFieldType::aftUnknown;
  int32_t Size = 0;
  bool Required = false;
  TVZVariant DefaultValue{};
  TVZVariant MinValue{};
  TVZVariant MaxValue{};
  TVZCompressionAlgorithm BLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = TVZFieldDef::kDefaultBLOBBlockSize;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = INT64_MAX;
  bool AutoincCycled = false;
  // The column's object id in the table it was read from (-1 for a new column); a
  // restructure copies values between columns of the same id.
  int32_t ObjectID = -1;
};

struct TVZAdvIndexDef {
  std::string Name{};
  std::vector<TVZIndexColumn> Columns{};  // names in UTF-8
  bool Unique = false;
  bool Primary = false;
};

struct TVZIndexOptions {
  bool Primary = false;
  bool Unique = false;
};

class TVZTableStructure {
 public:
  explicit TVZTableStructure(TVZTable& table) : FTable(table) {}
  TVZTableStructure(const TVZTableStructure&) = delete;
  TVZTableStructure& operator=(const TVZTableStructure&) = delete;

  std::vector<TVZAdvFieldDef>& FieldDefs() { return FFieldDefs; }
  std::vector<TVZAdvIndexDef>& IndexDefs() { return FIndexDefs; }
  std::vector<TVZAdvFieldDef>& RestructureFieldDefs() { return FRestructureFieldDefs; }
  std::vector<TVZAdvIndexDef>& RestructureIndexDefs() { return FRestructureIndexDefs; }

  bool Exists();
  void CreateTable();
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const std::string& newTableName);
  void RenameField(const std::string& fieldName, const std::string& newFieldName);
  void AddIndex(const std::string& name, const std::string& fields,
                const std::string& caseInsFields, const std::string& descFields,
                TVZIndexOptions options);
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();
  std::vector<std::string> GetIndexNames();

  // The definitions of the open table, as the component describes them.
  void ReadOpenTable(std::vector<TVZAdvFieldDef>& fields,
                     std::vector<TVZAdvIndexDef>& indexes) const;
  // Makes the restructure definitions those of the table just opened.
  void TakeOpenTable() { ReadOpenTable(FRestructureFieldDefs, FRestructureIndexDefs); }

 private:
  // A cursor of its own on the table, open with its definitions, for an index change made
  // while the component is closed (the caller closes it).
  std::unique_ptr<TVZCursor> OpenOwnCursor();

  TVZTable& FTable;
  std::vector<TVZAdvFieldDef> FFieldDefs;
  std::vector<TVZAdvIndexDef> FIndexDefs;
  std::vector<TVZAdvFieldDef> FRestructureFieldDefs;
  std::vector<TVZAdvIndexDef> FRestructureIndexDefs;
};

}  // namespace vz
