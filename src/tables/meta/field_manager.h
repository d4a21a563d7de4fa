// The columns of one table and what depends on them: the record geometry, the conversion
// between memory and disk records, default values and auto-increment counters.
//
// Memory record: a null bitmap of ceil(n / 8) bytes (bit i set = field i is NULL, least
// significant bit first), then each field at its FMemoryOffset. The disk record is the
// same except that a BLOB field keeps only its first 6 bytes there.
//
// Most updated block (this manager's part): slot count k (Int32), then k Int64 last
// auto-increment values in field order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tables/meta/default_value_provider.h"
#include "tables/meta/meta_object_defs.h"
#include "tables/meta/sequence_values.h"

namespace vz {

class TVZBaseFieldManager {
 public:
  TVZBaseFieldManager();
  ~TVZBaseFieldManager();
  TVZBaseFieldManager(const TVZBaseFieldManager&) = delete;
  TVZBaseFieldManager& operator=(const TVZBaseFieldManager&) = delete;

  TVZFieldDefs& GetFieldDefs() { return FFieldDefs; }
  const TVZFieldDefs& GetFieldDefs() const { return FFieldDefs; }
  // Replaces the columns (10424 for a duplicate name), recomputes the geometry, resets
  // the counters and prepares the default expressions (with the installed provider).
  void AssignFieldDefs(const TVZFieldDefs& fieldDefs);

  // Reads the field definitions, recomputes the geometry and resets the counters to each
  // field's initial value.
  void LoadMetadata(TVZMetaReader& stream);
  void SaveMetadata(TVZMetaWriter& stream) const;
  // The counters; a count that differs from the field count raises 10648.
  void LoadMostUpdated(TVZMetaReader& stream);
  void SaveMostUpdated(TVZMetaWriter& stream) const;

  int32_t GetMemoryRecordBufferSize() const { return FFieldDefs.GetMemoryRecordBufferSize(); }
  int32_t GetDiskRecordBufferSize() const { return FFieldDefs.GetDiskRecordBufferSize(); }
  // Buffers must have the record sizes (checked: 10649).
  void DiskRecordBufferToMemRecordBuffer(std::span<const uint8_t> diskRecord,
                                         std::span<uint8_t> memoryRecord) const;
  void MemRecordBufferToDiskRecordBuffer(std::span<const uint8_t> memoryRecord,
                                         std::span<uint8_t> diskRecord) const;

  void ApplyDefaultValuesToRecordBuffer(TVZSequenceValues* session, std::span<uint8_t> record);
  // The default of a BLOB or memo field, which the record buffer cannot hold: its expression's
  // value, the stored value when it has none or the expression fails; NULL for no default.
  void GetBlobDefaultValue(int32_t fieldNo, TVZVariant& value);
  void ApplyAutoincsToRecordBuffer(TVZSequenceValues* session, std::span<uint8_t> record);
  int64_t GetNextAutoinc(TVZSequenceValues* session, int32_t fieldNo);
  int64_t GetLastAutoinc(TVZSequenceValues* session, int32_t fieldNo) const;
  void UpdateLastAutoinc(TVZSequenceValues* session, int32_t fieldNo, int64_t insertedValue);
  const std::vector<int64_t>& GetLastAutoincs() const { return FLastAutoincs; }
  // Every counter back to its field's initial value.
  void ResetAutoincs();

  bool BlobFieldsPresent() const { return FFieldDefs.BlobFieldsPresent(); }
  // True when the null bitmaps and every field's bytes are equal.
  bool CompareRecordBuffers(std::span<const uint8_t> record1,
                            std::span<const uint8_t> record2) const;
  // Whether the field's default is evaluated on every insert.
  bool HasDefaultExpression(int32_t fieldNo) const;

 private:
  void PrepareDefaultExpressions();
  TVZFieldDef& RequireField(int32_t fieldNo, int32_t errorCode) const;

  TVZFieldDefs FFieldDefs;
  std::vector<int64_t> FLastAutoincs;
  std::vector<std::unique_ptr<TVZDefaultValueExpression>>
      FDefaultExpressions;  // per field, or null
};

// Null bits of a memory or disk record.
inline bool IsFieldNull(std::span<const uint8_t> record, int32_t fieldNo) {
  return (record[fieldNo / 8] >> (fieldNo % 8)) & 1;
}
inline void SetFieldNull(std::span<uint8_t> record, int32_t fieldNo, bool isNull) {
  const auto mask = static_cast<uint8_t>(1u << (fieldNo % 8));
  record[fieldNo / 8] = isNull ? (record[fieldNo / 8] | mask) : (record[fieldNo / 8] & ~mask);
}

}  // namespace vz
