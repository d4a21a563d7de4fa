// The definitions of a table's objects: columns (TVZFieldDef), indexes (TVZIndexDef with
// its TVZIndexColumn key parts), all deriving from TVZMetaObjectDef. Each saves and loads
// its own part of the table's metadata stream; numbers are little-endian, names are a
// length byte and up to 255 ANSI characters.
//
// Common header:        name (1 + n), ObjectID Int32 (4)
// Field definition:     BaseFieldType (1), AdvancedFieldType (1), FieldSize Int32 (4);
//                       BLOB base types only: compression algorithm (1), mode (1), block
//                       size Int32 (4); then autoinc increment, initial, min, max (Int64
//                       each), cycled (1); then the default value as a serialized TVZVariant
// Index definition:     IndexType (1), Unique (1), Primary (1), column count Int32 (4),
//                       RootPageNo Int32 (4); per column: name (1 + n), Descending (1),
//                       CaseInsensitive (1), MaxIndexedSize Int32 (4)
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "storage/compression/compression_error.h"
#include "tables/meta/meta_stream.h"
#include "values/field_types.h"
#include "values/variant.h"

namespace vz {

class TVZMetaObjectDef {
 public:
  TVZMetaObjectDef() = default;
  virtual ~TVZMetaObjectDef() = default;
  TVZMetaObjectDef(const TVZMetaObjectDef&) = delete;
  TVZMetaObjectDef& operator=(const TVZMetaObjectDef&) = delete;

  // A new definition of the same kind holding a deep copy.
  virtual std::unique_ptr<TVZMetaObjectDef> Clone() const = 0;
  // Copies what `source` holds when it is of this kind (the common fields otherwise).
  virtual void Assign(const TVZMetaObjectDef& source);
  virtual void LoadFromStream(TVZMetaReader& stream);
  virtual void SaveToStream(TVZMetaWriter& stream) const;

  std::string FName;
  int32_t FObjectID = -1;
  std::string FSchemaName;  // runtime only
  int32_t FSchemaID = -1;   // runtime only
};

class TVZFieldDef : public TVZMetaObjectDef {
 public:
  static constexpr int32_t kDefaultBLOBBlockSize = 102400;

  std::unique_ptr<TVZMetaObjectDef> Clone() const override;
  void Assign(const TVZMetaObjectDef& source) override;
  // A damaged type byte or a size its type cannot have raises 30007/30008 or 30050.
  void LoadFromStream(TVZMetaReader& stream) override;
  void SaveToStream(TVZMetaWriter& stream) const override;

  // Sets both types and recomputes the sizes; 30007 (advanced) or 30008 (base)
  // "Unsupported data type '%s'" for a type without a row in the type table.
  void SetFieldDefDataType(TVZAdvancedFieldType advancedFieldType, int32_t fieldSize);
  void SetFieldDefDataType(TVZBaseFieldType baseFieldType, int32_t fieldSize);

  bool IsBlob() const { return IsBlobType(FBaseFieldType); }
  bool IsAutoInc() const { return IsAutoIncType(FAdvancedFieldType); }

  TVZBaseFieldType FBaseFieldType = TVZBaseFieldType::bftUnknown;
  TVZAdvancedFieldType FAdvancedFieldType = TVZAdvancedFieldType::aftUnknown;
  int32_t FFieldSize = 0;
  int32_t FDiskDataSize = 0;    // derived
  int32_t FMemoryDataSize = 0;  // derived
  int32_t FDiskOffset = 0;      // derived
  int32_t FMemoryOffset = 0;    // derived
  int32_t FFieldNoReference = -1;
  TVZVariant FDefaultValue;
  TVZCompressionAlgorithm FBLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaNone;
  uint8_t FBLOBCompressionMode = 0;
  int32_t FBLOBBlockSize = kDefaultBLOBBlockSize;
  int64_t FAutoincIncrement = 1;
  int64_t FAutoincInitialValue = 0;
  int64_t FAutoincMinValue = 0;
  int64_t FAutoincMaxValue = std::numeric_limits<int64_t>::max();
  bool FAutoincCycled = false;

 private:
  void RecalcSizes();
};

struct TVZIndexColumn {
  static constexpr int32_t kDefaultMaxIndexedSize = 20;

  std::string FFieldName;
  bool FDescending = false;
  bool FCaseInsensitive = false;
  int32_t FMaxIndexedSize = kDefaultMaxIndexedSize;
};

enum class TVZIndexType : uint8_t { itBTree = 0, itAnotherOne = 1 };

class TVZIndexDef : public TVZMetaObjectDef {
 public:
  std::unique_ptr<TVZMetaObjectDef> Clone() const override;
  void Assign(const TVZMetaObjectDef& source) override;
  void LoadFromStream(TVZMetaReader& stream) override;
  void SaveToStream(TVZMetaWriter& stream) const override;

  TVZIndexColumn& GetIndexColumn(int32_t index) { return FIndexColumns.at(index); }
  const TVZIndexColumn& GetIndexColumn(int32_t index) const { return FIndexColumns.at(index); }
  int32_t GetColumnCount() const { return static_cast<int32_t>(FIndexColumns.size()); }
  // New columns are empty; surplus ones are dropped.
  void SetColumnCount(int32_t count) { FIndexColumns.resize(count < 0 ? 0 : count); }
  // One column per name: descending when its word is "DESC", case-insensitive when its
  // word is "NO_CASE"; each limited to 20 key bytes. Lists of different lengths raise
  // 10278 or 10279.
  void AssignByNames(const std::vector<std::string>& fieldNames,
                     const std::vector<std::string>& ascDescList,
                     const std::vector<std::string>& caseSensitivityList);

  TVZIndexType FIndexType = TVZIndexType::itBTree;
  std::vector<TVZIndexColumn> FIndexColumns;
  bool FUnique = false;
  bool FPrimary = false;
  int32_t FRootPageNo = -1;
  bool FTemporary = false;    // runtime only
  int32_t FSessionID = -1;    // runtime only
  int32_t FTableState = 0;    // runtime only
  bool FNeedRebuild = false;  // runtime only
};

}  // namespace vz
