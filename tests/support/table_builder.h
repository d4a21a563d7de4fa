// Builds tables in a database file through the engine itself, for the table and tool tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "storage/system_files/disk_database_data.h"
#include "tables/records/disk_table.h"

namespace vz::test {

// Column definitions added in order; each call answers the new definition.
class TTableBuilder {
 public:
  TVZFieldDef& Add(const std::string& name, TVZAdvancedFieldType type, int32_t size = 0) {
    auto& field = static_cast<TVZFieldDef&>(FDefinition.GetFieldDefs().AddCreated());
    field.FName = name;
    field.SetFieldDefDataType(type, size);
    FDefinition.GetFieldDefs().RecalcFieldOffsets();
    return field;
  }
  TVZTableDefinition& Definition() { return FDefinition; }
  void Create(TVZDiskDatabaseData& database, const std::string& tableName) {
    TVZDiskTable::CreateTable(database, 0, tableName, FDefinition);
  }

 private:
  TVZTableDefinition FDefinition;
};

// A memory record for `table` with every field NULL; set values with SetValue.
class TRecord {
 public:
  explicit TRecord(TVZDiskTable& table)
      : LFields(table.GetFieldManager().GetFieldDefs()),
        FBytes(table.GetFieldManager().GetMemoryRecordBufferSize(), 0) {
    for (int32_t i = 0; i < LFields.GetCount(); ++i) SetFieldNull(FBytes, i, true);
  }
  // Casts `value` to the field's type; a NULL value sets the null bit.
  TRecord& Set(int32_t fieldNo, TVZVariant value) {
    const TVZFieldDef& field = LFields.GetFieldDef(fieldNo);
    uint8_t* at = FBytes.data() + field.FMemoryOffset;
    std::memset(at, 0, field.FMemoryDataSize);
    SetFieldNull(FBytes, fieldNo, value.IsNull());
    if (!value.IsNull()) {
      if (value.GetDataType() != field.FBaseFieldType) value.Cast(field.FBaseFieldType);
      value.CopyDataToAddress(at, field.FMemoryDataSize);
    }
    return *this;
  }
  TRecord& SetBytes(int32_t fieldNo, const std::vector<uint8_t>& bytes) {
    const TVZFieldDef& field = LFields.GetFieldDef(fieldNo);
    std::memcpy(FBytes.data() + field.FMemoryOffset, bytes.data(), bytes.size());
    SetFieldNull(FBytes, fieldNo, false);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  const TVZFieldDefs& LFields;
  std::vector<uint8_t> FBytes;
};

inline TVZVariant Text(const std::string& text) {
  TVZVariant value;
  value.SetAsAnsiString(text);
  return value;
}
inline TVZVariant Int(int64_t number) {
  TVZVariant value;
  value.SetAsInt64(number);
  return value;
}
inline TVZVariant Float(double number) {
  TVZVariant value;
  value.SetAsDouble(number);
  return value;
}

// Adds the records and commits them with the table's counters.
inline void AddRecords(TVZDiskDatabaseData& database, TVZDiskTable& table,
                       const std::vector<std::vector<uint8_t>>& records) {
  for (const auto& record : records) {
    TVZPageItemID id;
    if (!table.GetRecordManager().AddRecord(0, record, id)) {
      throw std::runtime_error("AddRecord failed");
    }
  }
  table.SaveMostUpdated(0);
  database.Commit(0, true);
}

}  // namespace vz::test
