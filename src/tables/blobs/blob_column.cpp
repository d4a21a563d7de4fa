/*
 * Builds the BLOB view of a record layout. FieldCount counts every field, since the null bitmap
 * covers them all, while Columns lists only the BLOB fields in field order, with their memory
 * offsets and compression settings.
 */
#include "tables/blobs/blob_column.h"

namespace vz {

TVZBlobRecordLayout BlobRecordLayoutFromFieldDefs(const TVZFieldDefs& fieldDefs) {
  TVZBlobRecordLayout layout;
  layout.FieldCount = fieldDefs.GetCount();
  for (int32_t fieldNo = 0; fieldNo < fieldDefs.GetCount(); ++fieldNo) {
    const TVZFieldDef& field = fieldDefs.GetFieldDef(fieldNo);
    if (!field.IsBlob()) continue;
    layout.Columns.push_back({fieldNo, field.FMemoryOffset, field.FBaseFieldType,
                              field.FBLOBCompressionAlgorithm, field.FBLOBCompressionMode,
                              field.FBLOBBlockSize});
  }
  return layout;
}

}  // namespace vz
