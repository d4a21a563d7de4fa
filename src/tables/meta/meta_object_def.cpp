/*
 * Copies and serializes metadata definitions: the common header of name and ObjectID, field
 * definitions and index definitions. Each Assign copies the common part, then its own members only
 * when the source has the same class; each Clone builds an empty object and assigns into it.
 * LoadFromStream and SaveToStream handle members in the same order, so a change to one must be
 * made to the other, and loading range-checks stored type bytes before casting them to enums.
 */
#include "tables/meta/meta_object_def.h"

#include "platform/ascii_text.h"
#include "storage/exception.h"

namespace vz {

namespace {

void RaiseListLengths(int32_t errorCode, size_t first, size_t second) {
  throw EVZException(errorCode, "Error - different list lengths. L1 = %d, L2 = %d",
                     {static_cast<int64_t>(first), static_cast<int64_t>(second)});
}

}  // namespace

// Copies the schema name and ID as well, although the stream holds only the name and ObjectID, so
// a loaded object keeps whatever schema it had.
void TVZMetaObjectDef::Assign(const TVZMetaObjectDef& source) {
  FName = source.FName;
  FObjectID = source.FObjectID;
  FSchemaName = source.FSchemaName;
  FSchemaID = source.FSchemaID;
}

void TVZMetaObjectDef::LoadFromStream(TVZMetaReader& stream) {
  FName = stream.ReadShortString(10600);
  FObjectID = stream.ReadInt32(10601);
}

void TVZMetaObjectDef::SaveToStream(TVZMetaWriter& stream) const {
  stream.WriteShortString(FName);
  stream.WriteInt32(FObjectID);
}

// --- TVZFieldDef ---------------------------------------------------------------------

std::unique_ptr<TVZMetaObjectDef> TVZFieldDef::Clone() const {
  auto copy = std::make_unique<TVZFieldDef>();
  copy->Assign(*this);
  return copy;
}

void TVZFieldDef::Assign(const TVZMetaObjectDef& source) {
  // The common part is copied from any source; the field's own members only from another
  // TVZFieldDef, and self-assignment stops after the common part.
  TVZMetaObjectDef::Assign(source);
  const auto* field = dynamic_cast<const TVZFieldDef*>(&source);
  if (field == nullptr || field == this) return;
  FBaseFieldType = field->FBaseFieldType;
  FAdvancedFieldType = field->FAdvancedFieldType;
  FFieldSize = field->FFieldSize;
  FDiskDataSize = field->FDiskDataSize;
  FMemoryDataSize = field->FMemoryDataSize;
  FDiskOffset = field->FDiskOffset;
  FMemoryOffset = field->FMemoryOffset;
  FFieldNoReference = field->FFieldNoReference;
  FDefaultValue.Assign(field->FDefaultValue, true);
  FBLOBCompressionAlgorithm = field->FBLOBCompressionAlgorithm;
  FBLOBCompressionMode = field->FBLOBCompressionMode;
  FBLOBBlockSize = field->FBLOBBlockSize;
  FAutoincIncrement = field->FAutoincIncrement;
  FAutoincInitialValue = field->FAutoincInitialValue;
  FAutoincMinValue = field->FAutoincMinValue;
  FAutoincMaxValue = field->FAutoincMaxValue;
  FAutoincCycled = field->FAutoincCycled;
}

void TVZFieldDef::SetFieldDefDataType(TVZAdvancedFieldType advancedFieldType, int32_t fieldSize) {
  // An advanced type with no base type raises 30007 before anything changes; otherwise both types
  // and the size are set and the byte sizes recomputed.
  const TVZBaseFieldType base = AdvancedToBaseType(advancedFieldType);
  if (base == TVZBaseFieldType::bftUnknown) {
    throw EVZException(30007, "Unsupported data type '%s'", {AdvancedTypeName(advancedFieldType)});
  }
  FAdvancedFieldType = advancedFieldType;
  FBaseFieldType = base;
  FFieldSize = fieldSize;
  RecalcSizes();
}

void TVZFieldDef::SetFieldDefDataType(TVZBaseFieldType baseFieldType, int32_t fieldSize) {
  // The same from the base side, raising 30008 for a base type with no advanced counterpart.
  const TVZAdvancedFieldType advanced = BaseToAdvancedType(baseFieldType);
  if (advanced == TVZAdvancedFieldType::aftUnknown) {
    throw EVZException(30008, "Unsupported data type '%s'", {BaseTypeName(baseFieldType)});
  }
  FAdvancedFieldType = advanced;
  FBaseFieldType = baseFieldType;
  FFieldSize = fieldSize;
  RecalcSizes();
}

void TVZFieldDef::RecalcSizes() {
  FMemoryDataSize = BaseTypeDataSize(FBaseFieldType, FFieldSize);
  // A BLOB keeps 6 bytes on disk and its full memory size in the memory record; every other type
  // has the same size in both.
  FDiskDataSize = IsBlob() ? 6 : FMemoryDataSize;
}

void TVZFieldDef::LoadFromStream(TVZMetaReader& stream) {
  TVZMetaObjectDef::LoadFromStream(stream);
  // Both type bytes and the size are read before any check, then bounded by the enum counts before
  // the casts.
  const uint8_t base = stream.ReadUInt8(10602);
  const uint8_t advanced = stream.ReadUInt8(10603);
  const int32_t fieldSize = stream.ReadInt32(10604);
  if (base >= kBaseFieldTypeCount) {
    throw EVZException(30008, "Unsupported data type '%s'", {std::to_string(base)});
  }
  if (advanced >= kAdvancedFieldTypeCount) {
    throw EVZException(30007, "Unsupported data type '%s'", {std::to_string(advanced)});
  }
  FBaseFieldType = static_cast<TVZBaseFieldType>(base);
  FAdvancedFieldType = static_cast<TVZAdvancedFieldType>(advanced);
  FFieldSize = fieldSize;
  RecalcSizes();  // 30050 or 30300 for a type or size a stored column cannot have
  // The compression block exists only for a BLOB; SaveToStream writes it under the same test, so
  // the two must change together. Algorithms above acaPPM raise 10641.
  if (IsBlob()) {
    const uint8_t algorithm = stream.ReadUInt8(10605);
    if (algorithm > static_cast<uint8_t>(TVZCompressionAlgorithm::acaPPM)) {
      throw EVZException(10641, "Unknown compression algorithm %d for field %s",
                         {algorithm, FName});
    }
    FBLOBCompressionAlgorithm = static_cast<TVZCompressionAlgorithm>(algorithm);
    FBLOBCompressionMode = stream.ReadUInt8(10606);
    FBLOBBlockSize = stream.ReadInt32(10607);
  }
  // Every field carries the four auto-increment values and the cycle flag, BLOB or not, followed
  // by the default value.
  FAutoincIncrement = stream.ReadInt64(10608);
  FAutoincInitialValue = stream.ReadInt64(10609);
  FAutoincMinValue = stream.ReadInt64(10610);
  FAutoincMaxValue = stream.ReadInt64(10611);
  FAutoincCycled = stream.ReadBoolean(10612);
  stream.ReadVariant(FDefaultValue, 10613);
}

void TVZFieldDef::SaveToStream(TVZMetaWriter& stream) const {
  TVZMetaObjectDef::SaveToStream(stream);
  stream.WriteUInt8(static_cast<uint8_t>(FBaseFieldType));
  stream.WriteUInt8(static_cast<uint8_t>(FAdvancedFieldType));
  stream.WriteInt32(FFieldSize);
  if (IsBlob()) {
    stream.WriteUInt8(static_cast<uint8_t>(FBLOBCompressionAlgorithm));
    stream.WriteUInt8(FBLOBCompressionMode);
    stream.WriteInt32(FBLOBBlockSize);
  }
  stream.WriteInt64(FAutoincIncrement);
  stream.WriteInt64(FAutoincInitialValue);
  stream.WriteInt64(FAutoincMinValue);
  stream.WriteInt64(FAutoincMaxValue);
  stream.WriteBoolean(FAutoincCycled);
  stream.WriteVariant(FDefaultValue);
}

// --- TVZIndexDef ---------------------------------------------------------------------

std::unique_ptr<TVZMetaObjectDef> TVZIndexDef::Clone() const {
  auto copy = std::make_unique<TVZIndexDef>();
  copy->Assign(*this);
  return copy;
}

void TVZIndexDef::Assign(const TVZMetaObjectDef& source) {
  // Same pattern as the field's Assign; the column list is copied as a whole.
  TVZMetaObjectDef::Assign(source);
  const auto* index = dynamic_cast<const TVZIndexDef*>(&source);
  if (index == nullptr || index == this) return;
  FIndexType = index->FIndexType;
  FIndexColumns = index->FIndexColumns;
  FUnique = index->FUnique;
  FPrimary = index->FPrimary;
  FRootPageNo = index->FRootPageNo;
  FTemporary = index->FTemporary;
  FSessionID = index->FSessionID;
  FTableState = index->FTableState;
  FNeedRebuild = index->FNeedRebuild;
}

void TVZIndexDef::AssignByNames(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& ascDescList,
                                const std::vector<std::string>& caseSensitivityList) {
  // All three lists must have the same length (10278, 10279). DESC and NO_CASE match in any letter
  // case, anything else means ascending or case-sensitive: names A, B with desc, ASC and empty,
  // no_case give A descending and B case-insensitive. The old columns are replaced only after all
  // are built.
  if (fieldNames.size() != ascDescList.size()) {
    RaiseListLengths(10278, fieldNames.size(), ascDescList.size());
  }
  if (fieldNames.size() != caseSensitivityList.size()) {
    RaiseListLengths(10279, fieldNames.size(), caseSensitivityList.size());
  }
  std::vector<TVZIndexColumn> columns(fieldNames.size());
  for (size_t i = 0; i < fieldNames.size(); ++i) {
    columns[i].FFieldName = fieldNames[i];
    columns[i].FDescending = EqualsIgnoreAsciiCase(ascDescList[i], "DESC");
    columns[i].FCaseInsensitive = EqualsIgnoreAsciiCase(caseSensitivityList[i], "NO_CASE");
    columns[i].FMaxIndexedSize = TVZIndexColumn::kDefaultMaxIndexedSize;
  }
  FIndexColumns = std::move(columns);
}

void TVZIndexDef::LoadFromStream(TVZMetaReader& stream) {
  // Order: header, type byte, unique, primary, column count, root page number, then per column its
  // name, descending, case-insensitive and max indexed size.
  TVZMetaObjectDef::LoadFromStream(stream);
  const uint8_t indexType = stream.ReadUInt8(10614);
  if (indexType > static_cast<uint8_t>(TVZIndexType::itAnotherOne)) {
    throw EVZException(10642, "Unknown index type %d of index %s", {indexType, FName});
  }
  FIndexType = static_cast<TVZIndexType>(indexType);
  FUnique = stream.ReadBoolean(10615);
  FPrimary = stream.ReadBoolean(10616);
  // A column takes at least 7 bytes: empty name, two flags and the size.
  const int32_t columnCount = stream.ReadCount(10617, 7);
  FRootPageNo = stream.ReadInt32(10618);
  std::vector<TVZIndexColumn> columns(columnCount);
  for (TVZIndexColumn& column : columns) {
    column.FFieldName = stream.ReadShortString(10619);
    column.FDescending = stream.ReadBoolean(10620);
    column.FCaseInsensitive = stream.ReadBoolean(10621);
    column.FMaxIndexedSize = stream.ReadInt32(10622);
  }
  FIndexColumns = std::move(columns);
  // Temporary state and session are not stored, so every loaded index is permanent with session
  // -1; the table state and rebuild flag keep their values.
  FTemporary = false;
  FSessionID = -1;
}

void TVZIndexDef::SaveToStream(TVZMetaWriter& stream) const {
  TVZMetaObjectDef::SaveToStream(stream);
  stream.WriteUInt8(static_cast<uint8_t>(FIndexType));
  stream.WriteBoolean(FUnique);
  stream.WriteBoolean(FPrimary);
  // The column count precedes the root page number, the order LoadFromStream expects.
  stream.WriteInt32(GetColumnCount());
  stream.WriteInt32(FRootPageNo);
  for (const TVZIndexColumn& column : FIndexColumns) {
    stream.WriteShortString(column.FFieldName);
    stream.WriteBoolean(column.FDescending);
    stream.WriteBoolean(column.FCaseInsensitive);
    stream.WriteInt32(column.FMaxIndexedSize);
  }
}

}  // namespace vz
