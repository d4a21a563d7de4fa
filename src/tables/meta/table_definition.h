// The stored definition of one table: what its metadata file and its most updated file
// hold. After decompression the metadata file is, in order:
//
//   field definitions      count (Int32), then each field definition
//   index definitions      count of stored (non-temporary) indexes (Int32), then each
//   constraint definitions count (Int32), then per constraint its type byte and definition
//   RecordPageIndexRoot    Int32, root of the record page index
//   BlobPageIndexRoot      Int32, root of the BLOB page index (-1 without BLOB columns)
//
// The most updated block, rewritten whole and uncompressed:
//
//   SIZE   CONTENT
//   4      number of auto-increment slots k (= number of fields)
//   8 x k  last auto-increment value per field (Int64)
//   4      table state (change counter of the table's data)
//   4      record count
//
// Damaged or truncated bytes raise engine errors; nothing is allocated by a stored count
// that the remaining bytes cannot hold.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tables/meta/field_manager.h"
#include "tables/meta/meta_object_defs.h"

namespace vz {

class TVZTableDefinition {
 public:
  TVZBaseFieldManager& GetFieldManager() { return FFieldManager; }
  const TVZBaseFieldManager& GetFieldManager() const { return FFieldManager; }
  TVZFieldDefs& GetFieldDefs() { return FFieldManager.GetFieldDefs(); }
  const TVZFieldDefs& GetFieldDefs() const { return FFieldManager.GetFieldDefs(); }
  TVZIndexDefs& GetIndexDefs() { return FIndexDefs; }
  const TVZIndexDefs& GetIndexDefs() const { return FIndexDefs; }
  TVZConstraintDefs& GetConstraintDefs() { return FConstraintDefs; }
  const TVZConstraintDefs& GetConstraintDefs() const { return FConstraintDefs; }

  // Parses a whole metadata stream; nothing changes when it raises.
  void LoadMetadata(std::span<const uint8_t> bytes);
  std::vector<uint8_t> SaveMetadata() const;
  void LoadMostUpdated(std::span<const uint8_t> bytes);
  std::vector<uint8_t> SaveMostUpdated() const;

  int32_t FRecordPageIndexRoot = -1;
  int32_t FBlobPageIndexRoot = -1;
  int32_t FTableState = 0;
  int32_t FRecordCount = 0;

 private:
  TVZBaseFieldManager FFieldManager;
  TVZIndexDefs FIndexDefs;
  TVZConstraintDefs FConstraintDefs;
};

}  // namespace vz
