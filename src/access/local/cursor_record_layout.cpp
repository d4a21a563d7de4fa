#include "access/local/cursor_record_layout.h"

#include "storage/exception.h"

namespace vz {
namespace {

constexpr int64_t kBookmarkSize = 6;
constexpr int64_t kRecordTailSize = kBookmarkSize + 1;

}  // namespace

TVZCursorRecordLayout ComputeCursorRecordLayout(const TVZFieldDefs& fieldDefs) {
  int64_t fieldValuesOffset = 0;
  int64_t bookmarkOffset = 0;
  if (fieldDefs.GetCount() > 0) {
    fieldValuesOffset = fieldDefs.GetFieldDef(0).FMemoryOffset;
    const TVZFieldDef& last = fieldDefs.GetFieldDef(fieldDefs.GetCount() - 1);
    bookmarkOffset = int64_t{last.FMemoryOffset} + last.FMemoryDataSize;
  }
  // Offsets and sizes of the definitions come from a file: a sum that leaves 32 bits would
  // make every buffer of the cursor too small for what is written into it.
  const int64_t recordSize = bookmarkOffset + kRecordTailSize;
  if (fieldValuesOffset < 0 || bookmarkOffset < 0 || recordSize > INT32_MAX) {
    throw EVZException(10119, "Record size %d is too large", {recordSize});
  }
  TVZCursorRecordLayout layout;
  layout.FieldValuesOffset = static_cast<int32_t>(fieldValuesOffset);
  layout.BookmarkOffset = static_cast<int32_t>(bookmarkOffset);
  layout.KeyOffset = layout.BookmarkOffset;
  layout.KeyBufferSize = static_cast<int32_t>(bookmarkOffset + kBookmarkSize);
  layout.RecordSize = static_cast<int32_t>(recordSize);
  layout.RecordBufferSize = layout.RecordSize;
  layout.CalculatedFieldsOffset = layout.RecordSize;
  return layout;
}

}  // namespace vz
