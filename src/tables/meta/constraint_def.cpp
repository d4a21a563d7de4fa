/*
 * Copies, stores and creates the four kinds of constraint definition. Each Assign first calls the
 * Assign of the class above it, then copies its own fields only when the source is of its own kind
 * and is not itself. Clone builds an empty object of the same class and assigns into it.
 * LoadFromStream and SaveToStream mirror each other field by field: NOT NULL and CHECK store names
 * behind a one-byte size, UNIQUE behind an Int32 size, and each field read has its own error code.
 * CreateConstraintDef turns a stored type byte into an empty object to load into.
 */
#include "tables/meta/constraint_def.h"

#include "storage/exception.h"

namespace vz {

namespace {

// A short string behind a byte that holds its own size (length byte included).
std::string ReadByteSizedName(TVZMetaReader& stream, int32_t errorCode) {
  const uint8_t size = stream.ReadUInt8(errorCode);
  std::string name = stream.ReadShortString(errorCode);
  // The stored size counts the length byte too: "abc" is stored with size 4, and a mismatch raises
  // a short read with the stored size.
  if (size != name.size() + 1) stream.RaiseShortRead(errorCode, size);
  return name;
}

void WriteByteSizedName(TVZMetaWriter& stream, const std::string& name) {
  stream.WriteUInt8(static_cast<uint8_t>(name.size() + 1));
  stream.WriteShortString(name);
}

// The same behind an Int32 size.
std::string ReadIntSizedName(TVZMetaReader& stream, int32_t errorCode) {
  const int32_t size = stream.ReadInt32(errorCode);
  std::string name = stream.ReadShortString(errorCode);
  // For example, "T1" must come with a size of 3.
  if (size != static_cast<int32_t>(name.size()) + 1) {
    stream.RaiseShortRead(errorCode, static_cast<uint32_t>(size));
  }
  return name;
}

void WriteIntSizedName(TVZMetaWriter& stream, const std::string& name) {
  stream.WriteInt32(static_cast<int32_t>(name.size()) + 1);
  stream.WriteShortString(name);
}

}  // namespace

void TVZConstraintDef::Assign(const TVZMetaObjectDef& source) {
  TVZMetaObjectDef::Assign(source);
  const auto* constraint = dynamic_cast<const TVZConstraintDef*>(&source);
  // A source of another kind stops after the base part: assigning a CHECK into a UNIQUE copies
  // only the TVZConstraintDef fields.
  if (constraint == nullptr || constraint == this) return;
  FConstraintType = constraint->FConstraintType;
  FTableSchemaName = constraint->FTableSchemaName;
  FTableSchemaObjectID = constraint->FTableSchemaObjectID;
  FTableName = constraint->FTableName;
  FTableObjectID = constraint->FTableObjectID;
}

// --- NOT NULL and CHECK ---------------------------------------------------------------

std::unique_ptr<TVZMetaObjectDef> TVZConstraintDefNotNull::Clone() const {
  auto copy = std::make_unique<TVZConstraintDefNotNull>();
  copy->Assign(*this);
  return copy;
}

void TVZConstraintDefNotNull::Assign(const TVZMetaObjectDef& source) {
  TVZConstraintDef::Assign(source);
  const auto* constraint = dynamic_cast<const TVZConstraintDefNotNull*>(&source);
  if (constraint == nullptr || constraint == this) return;
  FColumnName = constraint->FColumnName;
  FColumnObjectID = constraint->FColumnObjectID;
}

void TVZConstraintDefNotNull::LoadFromStream(TVZMetaReader& stream) {
  // The reads must follow SaveToStream's order exactly (three ids, then three names); changing
  // either one alone makes stored definitions unreadable.
  TVZMetaObjectDef::LoadFromStream(stream);
  FTableSchemaObjectID = stream.ReadInt32(10623);
  FTableObjectID = stream.ReadInt32(10624);
  FColumnObjectID = stream.ReadInt32(10625);
  FTableSchemaName = ReadByteSizedName(stream, 10626);
  FTableName = ReadByteSizedName(stream, 10627);
  FColumnName = ReadByteSizedName(stream, 10628);
}

void TVZConstraintDefNotNull::SaveToStream(TVZMetaWriter& stream) const {
  TVZMetaObjectDef::SaveToStream(stream);
  stream.WriteInt32(FTableSchemaObjectID);
  stream.WriteInt32(FTableObjectID);
  stream.WriteInt32(FColumnObjectID);
  WriteByteSizedName(stream, FTableSchemaName);
  WriteByteSizedName(stream, FTableName);
  WriteByteSizedName(stream, FColumnName);
}

std::unique_ptr<TVZMetaObjectDef> TVZConstraintDefCheck::Clone() const {
  auto copy = std::make_unique<TVZConstraintDefCheck>();
  copy->Assign(*this);
  return copy;
}

void TVZConstraintDefCheck::Assign(const TVZMetaObjectDef& source) {
  TVZConstraintDefNotNull::Assign(source);
  const auto* constraint = dynamic_cast<const TVZConstraintDefCheck*>(&source);
  if (constraint == nullptr || constraint == this) return;
  FMinValue.Assign(constraint->FMinValue, true);
  FMaxValue.Assign(constraint->FMaxValue, true);
}

void TVZConstraintDefCheck::LoadFromStream(TVZMetaReader& stream) {
  // A CHECK record is a NOT NULL record followed by its min and max variants, so it reuses that
  // loader and adds two fields.
  TVZConstraintDefNotNull::LoadFromStream(stream);
  stream.ReadVariant(FMinValue, 10629);
  stream.ReadVariant(FMaxValue, 10630);
}

void TVZConstraintDefCheck::SaveToStream(TVZMetaWriter& stream) const {
  TVZConstraintDefNotNull::SaveToStream(stream);
  stream.WriteVariant(FMinValue);
  stream.WriteVariant(FMaxValue);
}

// --- UNIQUE and PRIMARY ---------------------------------------------------------------

std::unique_ptr<TVZMetaObjectDef> TVZConstraintDefUnique::Clone() const {
  auto copy = std::make_unique<TVZConstraintDefUnique>();
  copy->Assign(*this);
  return copy;
}

void TVZConstraintDefUnique::Assign(const TVZMetaObjectDef& source) {
  TVZConstraintDef::Assign(source);
  const auto* constraint = dynamic_cast<const TVZConstraintDefUnique*>(&source);
  if (constraint == nullptr || constraint == this) return;
  FIndexName = constraint->FIndexName;
  FIndexObjectID = constraint->FIndexObjectID;
  Columns = constraint->Columns;
}

void TVZConstraintDefUnique::LoadFromStream(TVZMetaReader& stream) {
  // Goes straight to TVZMetaObjectDef's loader with its own layout and error codes 10631 to 10639.
  TVZMetaObjectDef::LoadFromStream(stream);
  FTableSchemaObjectID = stream.ReadInt32(10631);
  FTableObjectID = stream.ReadInt32(10632);
  FIndexObjectID = stream.ReadInt32(10633);
  FTableSchemaName = ReadIntSizedName(stream, 10634);
  FTableName = ReadIntSizedName(stream, 10635);
  FIndexName = ReadIntSizedName(stream, 10636);
  // A column takes at least 9 bytes: its id, the size and an empty name.
  const int32_t columnCount = stream.ReadCount(10637, 9);
  // Columns are read into a local vector and moved in only after every column has read, so a read
  // that raises leaves Columns as it was.
  std::vector<TVZConstraintColumn> columns(columnCount);
  for (TVZConstraintColumn& column : columns) {
    column.ColumnObjectID = stream.ReadInt32(10638);
    column.ColumnName = ReadIntSizedName(stream, 10639);
  }
  Columns = std::move(columns);
}

void TVZConstraintDefUnique::SaveToStream(TVZMetaWriter& stream) const {
  TVZMetaObjectDef::SaveToStream(stream);
  stream.WriteInt32(FTableSchemaObjectID);
  stream.WriteInt32(FTableObjectID);
  stream.WriteInt32(FIndexObjectID);
  WriteIntSizedName(stream, FTableSchemaName);
  WriteIntSizedName(stream, FTableName);
  WriteIntSizedName(stream, FIndexName);
  // Written as an Int32, which ReadCount reads back.
  stream.WriteInt32(static_cast<int32_t>(Columns.size()));
  for (const TVZConstraintColumn& column : Columns) {
    stream.WriteInt32(column.ColumnObjectID);
    WriteIntSizedName(stream, column.ColumnName);
  }
}

// Builds a TVZConstraintDefPrimary, so the clone keeps the PRIMARY kind and not the UNIQUE one.
std::unique_ptr<TVZMetaObjectDef> TVZConstraintDefPrimary::Clone() const {
  auto copy = std::make_unique<TVZConstraintDefPrimary>();
  copy->Assign(*this);
  return copy;
}

std::unique_ptr<TVZConstraintDef> CreateConstraintDef(uint8_t constraintType) {
  switch (static_cast<TVZConstraintType>(constraintType)) {
    case TVZConstraintType::ctPK:
      return std::make_unique<TVZConstraintDefPrimary>();
    case TVZConstraintType::ctUnique:
      return std::make_unique<TVZConstraintDefUnique>();
    case TVZConstraintType::ctNotNull:
      return std::make_unique<TVZConstraintDefNotNull>();
    case TVZConstraintType::ctCheck:
      return std::make_unique<TVZConstraintDefCheck>();
    default:
      // An unknown type byte raises 30316 with the byte's value.
      throw EVZException(30316, "Unknown Constraint Type: '%d'", {constraintType});
  }
}

}  // namespace vz
