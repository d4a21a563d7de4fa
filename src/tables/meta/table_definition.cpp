/*
 * Turns a table's metadata and most updated blocks into the definition's members and back, in the
 * layout the header gives. Each Load method parses through one TVZMetaReader over the given bytes,
 * and each Save method appends to one fresh byte vector through a TVZMetaWriter.
 */
#include "tables/meta/table_definition.h"

#include "storage/exception.h"

namespace vz {

void TVZTableDefinition::LoadMetadata(std::span<const uint8_t> bytes) {
  TVZMetaReader stream(bytes);
  FFieldManager.LoadMetadata(stream);
  TVZIndexDefs indexDefs;
  indexDefs.LoadFromStream(stream);
  TVZConstraintDefs constraintDefs;
  constraintDefs.LoadFromStream(stream);
  // The roots go into locals, and they and the index and constraint definitions are assigned only
  // after every read has succeeded, so an error in those parts leaves those members as they were.
  const int32_t recordPageIndexRoot = stream.ReadInt32(10653);
  const int32_t blobPageIndexRoot = stream.ReadInt32(10654);
  FIndexDefs.Assign(indexDefs);
  FConstraintDefs.Assign(constraintDefs);
  FRecordPageIndexRoot = recordPageIndexRoot;
  FBlobPageIndexRoot = blobPageIndexRoot;
}

std::vector<uint8_t> TVZTableDefinition::SaveMetadata() const {
  std::vector<uint8_t> bytes;
  TVZMetaWriter stream(bytes);
  FFieldManager.SaveMetadata(stream);
  FIndexDefs.SaveToStream(stream);
  FConstraintDefs.SaveToStream(stream);
  stream.WriteInt32(FRecordPageIndexRoot);
  stream.WriteInt32(FBlobPageIndexRoot);
  return bytes;
}

void TVZTableDefinition::LoadMostUpdated(std::span<const uint8_t> bytes) {
  TVZMetaReader stream(bytes);
  FFieldManager.LoadMostUpdated(stream);
  FTableState = stream.ReadInt32(10655);
  FRecordCount = stream.ReadInt32(10656);
  // A negative count raises 10657, which keeps it apart from a short read of the same field
  // (10656).
  if (FRecordCount < 0) {
    throw EVZException(10657, "Invalid record count %d in the table state", {FRecordCount});
  }
}

std::vector<uint8_t> TVZTableDefinition::SaveMostUpdated() const {
  std::vector<uint8_t> bytes;
  // The count, one Int64 per field, the table state and the record count.
  bytes.reserve(12 + 8 * static_cast<size_t>(FFieldManager.GetFieldDefs().GetCount()));
  TVZMetaWriter stream(bytes);
  // With 3 fields the block is 4 + 3 x 8 + 4 + 4 = 36 bytes, which is exactly what the reserve
  // above sized.
  FFieldManager.SaveMostUpdated(stream);
  stream.WriteInt32(FTableState);
  stream.WriteInt32(FRecordCount);
  return bytes;
}

}  // namespace vz
