// Where a cursor's record buffer keeps what follows the fields: the bookmark (the record's
// 6-byte page item id), one byte more for the record buffer, and the calculated fields
// after it. The fields themselves sit at the offsets of the field definitions (null flags
// first, then the fields in order).
#pragma once

#include <cstdint>

#include "tables/meta/meta_object_defs.h"

namespace vz {

struct TVZCursorRecordLayout {
  int32_t FieldValuesOffset = 0;
  int32_t BookmarkOffset = 0;
  int32_t KeyOffset = 0;
  int32_t KeyBufferSize = 0;
  int32_t RecordSize = 0;
  int32_t RecordBufferSize = 0;
  int32_t CalculatedFieldsOffset = 0;
};

// From field definitions whose offsets are computed; a layout past 2^31 - 1 bytes raises
// 10119.
TVZCursorRecordLayout ComputeCursorRecordLayout(const TVZFieldDefs& fieldDefs);

}  // namespace vz
