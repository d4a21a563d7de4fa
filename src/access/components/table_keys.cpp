/*
 * Implements the SetKey/GotoKey and SetRange family on top of the table's cursor. Begin selects
 * one of the three key states and lends it a cursor record buffer on first use. It clears the
 * buffer when asked and hands it to the table through BeginSetKey, so field writes land in the
 * key. SetKeyValues writes values through the table's fields. Seek and ApplyRange end key editing
 * and pass each buffer, with its effective field count, to the cursor. FEditedKey names the key
 * that the exclusive and field-count accessors act on.
 */
#include "access/components/table_keys.h"

#include <cstring>

#include "access/components/table.h"
#include "access/components/table_text.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"
#include "tables/meta/field_manager.h"

namespace vz {

void TVZTableKeys::Begin(TKeyKind kind, bool clear) {
  FTable.CheckBrowseMode();
  TKeyState& key = Key(kind);
  // A key used for the first time gets a buffer of the cursor's record layout and is always
  // cleared, whatever clear says.
  if (key.Buffer.Get() == nullptr) {
    key.Buffer = TVZLentRecordBuffer(*FTable.GetHandle());
    clear = true;
  }
  if (clear) {
    FTable.GetHandle()->InternalInitRecord(key.Buffer.Get(), false);
    key.Exclusive = false;
    key.FieldCount = 0;
  }
  // ApplyRange passes only keys with Set to the cursor; CancelRange clears the flag.
  key.Set = true;
  FEditedKey = kind;
  FTable.BeginSetKey(key.Buffer.Get());
}

void TVZTableKeys::SetKeyFieldCount(int32_t count) {
  // Allowed counts run from 0 up to the current index's column count, so 3 is refused on a
  // two-column index.
  if (count < 0 || count > static_cast<int32_t>(IndexFieldNos().size())) {
    throw EVZException(10327, "Invalid key field count: %d", {count});
  }
  Edited().FieldCount = count;
}

std::vector<int32_t> TVZTableKeys::IndexFieldNos() const {
  std::vector<int32_t> fieldNos;
  const TVZCursor* cursor = FTable.GetHandle();
  // With no cursor or no current index the list is empty, so SetKeyFieldCount then accepts only 0.
  if (cursor == nullptr) return fieldNos;
  const auto* index = static_cast<const TVZIndexDef*>(
      cursor->GetIndexDefs().GetDefByObjectId(cursor->GetIndexID()));
  if (index == nullptr) return fieldNos;
  for (int32_t i = 0; i < index->GetColumnCount(); ++i) {
    // Callers skip or stop at a negative field number, which stands for an index column the table
    // no longer has.
    fieldNos.push_back(
        cursor->GetFieldDefs().GetDefNumberByName(index->GetIndexColumn(i).FFieldName));
  }
  return fieldNos;
}

int32_t TVZTableKeys::KeyFieldCountOf(const TKeyState& key) const {
  // An explicit count wins. Otherwise the count is the run of leading index fields that are
  // non-null in the key buffer.
  if (key.FieldCount > 0) return key.FieldCount;
  const std::vector<int32_t> fieldNos = IndexFieldNos();
  const TVZCursor& cursor = *FTable.GetHandle();
  const std::span<const uint8_t> record(key.Buffer.Get(),
                                        static_cast<size_t>(cursor.GetRecordBufferSize()));
  int32_t count = 0;
  for (; count < static_cast<int32_t>(fieldNos.size()); ++count) {
    if (fieldNos[count] < 0 || IsFieldNull(record, fieldNos[count])) break;
  }
  // When every index field is set, the result is 0 rather than the column count, matching how
  // SetKeyValues records a full key. For an index on (a,b,c), setting a and b gives 2, and setting
  // all three gives 0.
  return count == static_cast<int32_t>(fieldNos.size()) ? 0 : count;
}

void TVZTableKeys::SetKeyValues(const std::vector<TVZVariant>& values) {
  const std::vector<int32_t> fieldNos = IndexFieldNos();
  if (values.size() > fieldNos.size()) {
    FTable.Cancel();
    throw EVZException(10327, "Invalid key field count: %d", {static_cast<int32_t>(values.size())});
  }
  const TVZCursor& cursor = *FTable.GetHandle();
  for (size_t i = 0; i < values.size(); ++i) {
    if (fieldNos[i] < 0) continue;  // a column the index names but the table lost
    // The writes go through the table's field objects, which Begin pointed at the key buffer via
    // BeginSetKey.
    FTable.FieldByName(table_text::Utf8(cursor.GetFieldDefs().GetFieldDef(fieldNos[i]).FName))
        .SetValue(values[i]);
  }
  // Fewer values than index fields fix FieldCount at that number, so one value on a three-column
  // index gives 1; a full set stores 0.
  Edited().FieldCount = values.size() == fieldNos.size() ? 0 : static_cast<int32_t>(values.size());
}

bool TVZTableKeys::Seek(TVZSearchCondition condition) {
  FTable.EndSetKey();
  if (FTable.GetHandle() == nullptr) throw EVZException(10326, "Nil pointer occured");
  TVZCursor& cursor = *FTable.GetHandle();
  const TKeyState& key = Key(TKeyKind::kkSearch);
  // If no search key was ever set, the search finds nothing instead of throwing.
  if (key.Buffer.Get() == nullptr) return false;
  cursor.SetSearchKey(key.Buffer.Get(), KeyFieldCountOf(key));
  // The position is saved so that a failed search leaves the cursor on the row it was on.
  const TVZCursorPosition position = cursor.SavePosition();
  if (!cursor.FindKey(condition)) {
    cursor.RestorePosition(position);
    return false;
  }
  return FTable.SyncToCursor();
}

bool TVZTableKeys::GotoKey() { return Seek(TVZSearchCondition::scEqual); }

void TVZTableKeys::GotoNearest() {
  // When no row lies at or after the key, the table moves to its last row.
  if (!Seek(TVZSearchCondition::scGreaterEqual)) FTable.Last();
}

bool TVZTableKeys::FindKey(const std::vector<TVZVariant>& keyValues) {
  // Each call starts from a cleared search key, so fields from an earlier key do not carry over.
  SetKey();
  SetKeyValues(keyValues);
  return GotoKey();
}

void TVZTableKeys::FindNearest(const std::vector<TVZVariant>& keyValues) {
  SetKey();
  SetKeyValues(keyValues);
  GotoNearest();
}

void TVZTableKeys::SetRange(const std::vector<TVZVariant>& startValues,
                            const std::vector<TVZVariant>& endValues) {
  // Both bounds are cleared before they are filled. A bound given fewer values covers only those
  // leading columns.
  SetRangeStart();
  SetKeyValues(startValues);
  SetRangeEnd();
  SetKeyValues(endValues);
  ApplyRange();
}

void TVZTableKeys::ApplyRange() {
  FTable.EndSetKey();
  if (FTable.GetHandle() == nullptr) throw EVZException(10326, "Nil pointer occured");
  const TKeyState& start = Key(TKeyKind::kkRangeStart);
  const TKeyState& end = Key(TKeyKind::kkRangeEnd);
  // A bound without Set is passed as a null buffer with count 0.
  FTable.GetHandle()->ApplyRange(
      start.Set ? start.Buffer.Get() : nullptr, end.Set ? end.Buffer.Get() : nullptr, end.Exclusive,
      start.Exclusive, end.Set ? KeyFieldCountOf(end) : 0, start.Set ? KeyFieldCountOf(start) : 0);
  FTable.First();
}

void TVZTableKeys::CancelRange() {
  FTable.CheckBrowseMode();
  // Only the flags are cleared and the buffers are kept, so EditRangeStart and EditRangeEnd, which
  // do not clear, still see the last values.
  Key(TKeyKind::kkRangeStart).Set = false;
  Key(TKeyKind::kkRangeEnd).Set = false;
  FTable.GetHandle()->ResetRange();
  FTable.First();
}

void TVZTableKeys::FreeBuffers() {
  // Resetting each state drops its lent buffer and zeroes its flags and count; the next Begin
  // lends a fresh buffer.
  for (TKeyState& key : FKeys) key = {};
}

}  // namespace vz
