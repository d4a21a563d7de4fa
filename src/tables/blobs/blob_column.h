// What the BLOB storage needs to know of a table's record layout: the number of fields (for
// the null bitmap) and, for each BLOB column, where its 10 bytes lie in the memory record and
// how its values are compressed.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/compression/compression_error.h"
#include "tables/meta/meta_object_defs.h"
#include "values/field_types.h"

namespace vz {

struct TVZBlobColumn {
  int32_t FieldNo = -1;
  int32_t MemoryOffset = 0;
  TVZBaseFieldType BaseFieldType = TVZBaseFieldType::bftBlob;
  TVZCompressionAlgorithm CompressionAlgorithm = TVZCompressionAlgorithm::acaNone;
  uint8_t CompressionMode = 0;
  // Uncompressed size of the blocks of a compressed value written for this column.
  int32_t BlockSize = 102400;
};

struct TVZBlobRecordLayout {
  int32_t FieldCount = 0;
  std::vector<TVZBlobColumn> Columns;  // the BLOB columns only, any order
};

// The layout of a table's field definitions (their geometry computed).
TVZBlobRecordLayout BlobRecordLayoutFromFieldDefs(const TVZFieldDefs& fieldDefs);

}  // namespace vz
