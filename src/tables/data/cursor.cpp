/*
 * Carries the parts of the cursor that every kind shares: reading and writing field values in
 * record buffers, making and freeing those buffers, projections, and the bookkeeping for index,
 * range, filter and DISTINCT. Field access starts from a visible field number, whose definition
 * gives the memory offset and size. Its FFieldNoReference gives the table field number, which the
 * null bitmap is indexed by. Every setter that changes which records the view shows ends in
 * DisableRecordBitmap, so a counted bitmap or running scan plan never outlives the view it was
 * built for. Buffer sizes come from FRecordBufferSize, so the layout must be set before
 * AllocateOwnBuffers.
 */
#include "tables/data/cursor.h"

#include <cstring>

#include "platform/scope_guard.h"
#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/memory_manager.h"
#include "tables/data/range_batch.h"
#include "tables/meta/field_manager.h"
#include "tables/records/page_rows.h"
#include "values/extended_float.h"
#include "values/value_codec.h"

namespace vz {
namespace {

using enum TVZAdvancedFieldType;

// The shared error for a field number out of range; being noreturn, its callers need no value
// after the call.
[[noreturn]] void RaiseFieldNo(int32_t errorCode, int32_t fieldNo, int32_t fieldCount) {
  throw EVZException(errorCode, "Invalid field number - FieldNo = %d, FieldCount = %d",
                     {fieldNo, fieldCount});
}

// True only for a string field whose first character is the terminator (two zero bytes for wide
// strings); SetFieldData stores such a value as NULL.
bool IsEmptyString(const TVZFieldDef& field, const uint8_t* buffer) {
  if (!IsStringType(field.FBaseFieldType)) return false;
  if (IsWideStringType(field.FBaseFieldType)) return buffer[0] == 0 && buffer[1] == 0;
  return buffer[0] == 0;
}

// The bytes of a value a field must hold: a text read from a wider column carries that
// column's whole buffer, of which only the characters and the terminator count.
int32_t StoredSize(const TVZVariant& value) {
  // Non-string values need exactly the size the variant reports.
  if (!IsStringType(value.GetDataType())) return value.GetDataSize();
  const TVZBytes bytes = value.GetBytes();
  const size_t unit = IsWideStringType(value.GetDataType()) ? 2 : 1;
  // Scans whole characters for the terminator and counts it. Ansi bytes 'a','b',0,'x' return 3;
  // wide bytes 'a',0,0,0 return 4 (the terminator is at offset 2).
  for (size_t at = 0; at + unit <= bytes.size(); at += unit) {
    if (bytes[at] == 0 && (unit == 1 || bytes[at + 1] == 0)) return static_cast<int32_t>(at + unit);
  }
  // Without a terminator the whole buffer counts, so SetFieldValue's size check compares the full
  // length.
  return static_cast<int32_t>(bytes.size());
}

}  // namespace

// The bitmap exists from the start, so RecordBitmap() and DisableRecordBitmap can use it before
// any table is opened.
TVZCursor::TVZCursor() : FRecordBitmap(std::make_unique<TVZRecordBitmap>()) {}

TVZCursor::~TVZCursor() = default;

void TVZRecordBufferFree::operator()(uint8_t* buffer) const noexcept {
  try {
    VZMemoryManager().FreeAndNillMem(buffer);
  } catch (const EVZException&) {
    // An overrun found while freeing cannot be reported from here; the block is gone.
  }
}

// A new name held by the same field (a rename to itself) is allowed; only a different field
// holding it raises 30346.
void TVZCursor::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  TVZFieldDef* field = FFieldDefs.GetFieldDefByName(fieldName);
  if (field == nullptr) throw EVZException(30345, "Field '%s' not found", {fieldName});
  if (TVZFieldDef* taken = FFieldDefs.GetFieldDefByName(newFieldName);
      taken != nullptr && taken != field) {
    throw EVZException(30346, "Cannot rename field '%s'. Field '%s' already exists",
                       {fieldName, newFieldName});
  }
  field->FName = newFieldName;
  // Under a projection the visible names may be aliases and are left alone; without one, the
  // visible copy is renamed too so lookups by name still agree.
  if (!FProjection) {
    if (TVZFieldDef* visible = FVisibleFieldDefs.GetFieldDefByName(fieldName))
      visible->FName = newFieldName;
  }
}

void TVZCursor::GetIndexDefs(TVZIndexDefs& indexDefs) { indexDefs.Assign(FIndexDefs); }

// A null pointer is ignored, and the pointer is nulled afterwards, so a second call does nothing.
void TVZCursor::FreeRecordBuffer(uint8_t*& recordBuffer) {
  if (recordBuffer == nullptr) return;
  TVZRecordBufferFree()(recordBuffer);
  recordBuffer = nullptr;
}

// An empty or unknown name gives -1, storage order. The position cache describes the previous
// index and the counted records its order, so both are dropped.
void TVZCursor::SetIndexName(const std::string& indexName) {
  FIndexName = indexName;
  const TVZIndexDef* index = indexName.empty() ? nullptr : FIndexDefs.GetIndexDefByName(indexName);
  FIndexID = index != nullptr ? index->FObjectID : -1;
  FIndexPositionCache.Invalidate();
  DisableRecordBitmap();
}

void TVZCursor::RequireVisibleFieldNo(int32_t fieldNo, int32_t errorCode) const {
  if (fieldNo < 0 || fieldNo >= FVisibleFieldDefs.GetCount())
    RaiseFieldNo(errorCode, fieldNo, FVisibleFieldDefs.GetCount());
}

void TVZCursor::RequireTableFieldNo(int32_t tableFieldNo, int32_t errorCode) const {
  if (tableFieldNo < 0 || tableFieldNo >= FFieldDefs.GetCount())
    RaiseFieldNo(errorCode, tableFieldNo, FFieldDefs.GetCount());
}

int32_t TVZCursor::TableFieldNo(int32_t visibleFieldNo) const {
  RequireVisibleFieldNo(visibleFieldNo, 10005);
  return FVisibleFieldDefs.GetFieldDef(visibleFieldNo).FFieldNoReference;
}

// A null field returns false and leaves `buffer` untouched; a null `buffer` only asks whether the
// field has a value, and blob-like fields report only that. The null test uses the table field
// number because the bitmap is laid out by table fields.
bool TVZCursor::GetFieldData(int32_t fieldNo, uint8_t* buffer, const uint8_t* recordBuffer) const {
  RequireVisibleFieldNo(fieldNo, 10005);
  const TVZFieldDef& field = FVisibleFieldDefs.GetFieldDef(fieldNo);
  const int32_t tableFieldNo = field.FFieldNoReference;
  if (IsFieldNull({recordBuffer, static_cast<size_t>(FRecordBufferSize)}, tableFieldNo))
    return false;
  if (buffer == nullptr || IsBlobLikeType(field.FAdvancedFieldType)) return true;
  const uint8_t* value = recordBuffer + field.FMemoryOffset;
  switch (field.FAdvancedFieldType) {
    // Stored in one byte, handed out as a sign-extended 16-bit value: a stored 0xFF becomes 0xFFFF
    // (-1).
    case aftShortint:
      EncodeFixed16(buffer,
                    static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(value[0]))));
      break;
    // Stored as 32 bits, handed out as 64.
    case aftCardinal:
      EncodeFixed64(buffer, DecodeFixed32(value));
      break;
    case aftSingle:
    // Both float kinds go out as a double, whatever their stored width.
    case aftExtended: {
      const double converted =
          DecodeFloat(field.FBaseFieldType, {value, static_cast<size_t>(field.FMemoryDataSize)});
      std::memcpy(buffer, &converted, sizeof converted);
      break;
    }
    default:
      std::memcpy(buffer, value, static_cast<size_t>(field.FMemoryDataSize));
  }
  return true;
}

void TVZCursor::SetFieldData(int32_t fieldNo, const uint8_t* buffer, uint8_t* recordBuffer) {
  RequireVisibleFieldNo(fieldNo, 10006);
  const TVZFieldDef& field = FVisibleFieldDefs.GetFieldDef(fieldNo);
  const std::span<uint8_t> record{recordBuffer, static_cast<size_t>(FRecordBufferSize)};
  // NULL and empty strings both only set the null flag; the field's bytes keep whatever they held.
  if (buffer == nullptr || IsEmptyString(field, buffer)) {
    SetFieldNull(record, field.FFieldNoReference, true);
    return;
  }
  SetFieldNull(record, field.FFieldNoReference, false);
  // For blob-like fields only the null flag is set here; nothing is copied into the record.
  if (IsBlobLikeType(field.FAdvancedFieldType)) return;
  uint8_t* value = recordBuffer + field.FMemoryOffset;
  switch (field.FAdvancedFieldType) {
    case aftShortint:
      // Keeps the low byte of the 16-bit input: 300 is stored as 44.
      value[0] = static_cast<uint8_t>(static_cast<int16_t>(DecodeFixed16(buffer)));
      break;
    case aftCardinal:
      // Keeps the low 32 bits of the 64-bit input.
      EncodeFixed32(value, static_cast<uint32_t>(DecodeFixed64(buffer)));
      break;
    case aftSingle:
    case aftExtended: {
      double source;
      std::memcpy(&source, buffer, sizeof source);
      EncodeFloat(field.FBaseFieldType, source, value);
      break;
    }
    default:
      std::memcpy(value, buffer, static_cast<size_t>(field.FMemoryDataSize));
  }
}

// With `directAccess` the number is used both for the definition and the null bit; otherwise the
// visible definition supplies the table number. With no current record buffer the value becomes a
// typed NULL.
void TVZCursor::GetFieldValue(TVZVariant& value, int32_t fieldNo, bool directAccess) const {
  const TVZFieldDefs& fields = directAccess ? FFieldDefs : FVisibleFieldDefs;
  if (fieldNo < 0 || fieldNo >= fields.GetCount())
    RaiseFieldNo(directAccess ? 20191 : 10317, fieldNo, fields.GetCount());
  const TVZFieldDef& field = fields.GetFieldDef(fieldNo);
  const int32_t tableFieldNo = directAccess ? fieldNo : field.FFieldNoReference;
  if (FCurrentRecordBuffer == nullptr ||
      IsFieldNull({FCurrentRecordBuffer, static_cast<size_t>(FRecordBufferSize)}, tableFieldNo)) {
    value.Clear(field.FBaseFieldType);
    return;
  }
  value.SetData(FCurrentRecordBuffer + field.FMemoryOffset, field.FMemoryDataSize,
                field.FBaseFieldType, false);
}

void TVZCursor::SetFieldValue(const TVZVariant& value, int32_t fieldNo, uint8_t* recordBuffer,
                              bool directAccess) {
  const TVZFieldDefs& fields = directAccess ? FFieldDefs : FVisibleFieldDefs;
  if (fieldNo < 0 || fieldNo >= fields.GetCount())
    RaiseFieldNo(directAccess ? 20192 : 20193, fieldNo, fields.GetCount());
  const TVZFieldDef& field = fields.GetFieldDef(fieldNo);
  const int32_t tableFieldNo = directAccess ? fieldNo : field.FFieldNoReference;
  const std::span<uint8_t> record{recordBuffer, static_cast<size_t>(FRecordBufferSize)};
  if (value.IsNull()) {
    SetFieldNull(record, tableFieldNo, true);
    return;
  }
  // A converted copy is cast when the types differ, so the caller's value is never changed.
  TVZVariant converted;
  const TVZVariant* source = &value;
  if (value.GetDataType() != field.FBaseFieldType) {
    converted.Assign(value, true);
    converted.Cast(field.FBaseFieldType);
    source = &converted;
  }
  const int32_t size = StoredSize(*source);
  // Checked before anything is written, so a value too large (or a failing cast above) leaves the
  // field's bytes and null flag as they were.
  if (size > field.FMemoryDataSize) throw EVZException(20056, "Buffer size exceeded");
  uint8_t* target = recordBuffer + field.FMemoryOffset;
  // Zero-filling first leaves the bytes past a shorter value zero, which also terminates strings.
  std::memset(target, 0, static_cast<size_t>(field.FMemoryDataSize));
  // An empty string is a value too: its terminator is already in place.
  if (size > 0) std::memcpy(target, source->GetData(), static_cast<size_t>(size));
  // The null flag is cleared only once the bytes are in place.
  SetFieldNull(record, tableFieldNo, false);
}

// Goes through every table field, hidden ones included. After it, each string's bytes past its
// terminator are zero, and a null string field is zeroed whole.
void TVZCursor::ClearStringFieldsGarbage(uint8_t* recordBuffer) const {
  const std::span<const uint8_t> record{recordBuffer, static_cast<size_t>(FRecordBufferSize)};
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs.GetCount(); ++fieldNo) {
    const TVZFieldDef& field = FFieldDefs.GetFieldDef(fieldNo);
    if (!IsStringType(field.FBaseFieldType)) continue;
    uint8_t* value = recordBuffer + field.FMemoryOffset;
    const auto width = static_cast<size_t>(field.FMemoryDataSize);
    size_t used = 0;
    if (!IsFieldNull(record, fieldNo)) {
      const TVZBytes bytes{value, width};
      // Used bytes include the terminator: width 10 holding ansi "abc" keeps 4 and zeroes 6; a
      // wide text of 3 characters keeps 8.
      used = IsWideStringType(field.FBaseFieldType) ? (WideTextLength(bytes) + 1) * 2
                                                    : AnsiTextOf(bytes).size() + 1;
    }
    if (used < width) std::memset(value + used, 0, width - used);
  }
}

uint8_t* TVZCursor::AllocateRecordBuffer() const {
  return VZMemoryManager().AllocMem(FRecordBufferSize);
}

uint8_t* TVZCursor::AllocateKeyRecordBuffer() const {
  return VZMemoryManager().AllocMem(FRecordBufferSize);
}

// The order matters: the whole record is zeroed first, then every bit of the leading null bitmap
// is set; reversed, the zeroing would wipe the bitmap.
void TVZCursor::InternalInitKeyBuffer(uint8_t* keyBuffer) {
  std::memset(keyBuffer, 0, static_cast<size_t>(FRecordBufferSize));
  const size_t nullBytes = static_cast<size_t>(FFieldDefs.GetNullBitmapSize());
  std::memset(keyBuffer, 0xFF, nullBytes);
}

void TVZCursor::UseRecordBuffer(uint8_t* recordBuffer) {
  // Null falls back to the cursor's own buffer, which is itself null until AllocateOwnBuffers.
  FCurrentRecordBuffer = recordBuffer != nullptr ? recordBuffer : FOwnRecordBuffer.get();
}

void TVZCursor::SaveRecordBeforeEdit(const uint8_t* record) {
  // Allocated on first use; the copy takes the whole buffer, bookmark included.
  if (FEditRecordBuffer == nullptr) FEditRecordBuffer.reset(AllocateRecordBuffer());
  std::memcpy(FEditRecordBuffer.get(), record, static_cast<size_t>(FRecordBufferSize));
}

void TVZCursor::SetSearchKey(const uint8_t* keyRecord, int32_t keyFieldCount) {
  if (FKeyBuffer == nullptr) FKeyBuffer.reset(AllocateRecordBuffer());
  // The key record is copied whole; `keyFieldCount` tells FindKey how many leading index columns
  // of it to compare.
  std::memcpy(FKeyBuffer.get(), keyRecord, static_cast<size_t>(FRecordBufferSize));
  FKeyFieldCount = keyFieldCount;
}

// Resetting frees any buffers made earlier without passing them to a BLOB cache callback, unlike
// FreeOwnBuffers.
void TVZCursor::AllocateOwnBuffers() {
  FOwnRecordBuffer.reset(AllocateRecordBuffer());
  FCurrentRecordBuffer = FOwnRecordBuffer.get();
  FEditRecordBuffer.reset(AllocateRecordBuffer());
  FKeyBuffer.reset(AllocateKeyRecordBuffer());
  InternalInitKeyBuffer(FKeyBuffer.get());
}

void TVZCursor::FreeOwnBuffers(const std::function<void(uint8_t*)>& clearBlobCache) {
  // A lent buffer is its lender's to clear and free.
  if (FCurrentRecordBuffer == FOwnRecordBuffer.get()) FCurrentRecordBuffer = nullptr;
  // Only the own and edit buffers go through `clearBlobCache`; the key buffer is freed directly.
  for (TVZRecordBufferPtr* buffer : {&FOwnRecordBuffer, &FEditRecordBuffer}) {
    if (*buffer != nullptr) clearBlobCache(buffer->get());
    buffer->reset();
  }
  FKeyBuffer.reset();
}

void TVZCursor::ApplyDistinct(int32_t distinctFieldCount) {
  FDistinctFieldCount = distinctFieldCount;
  DisableRecordBitmap();
}

void TVZCursor::ApplyProjection(const std::vector<std::string>& fieldNamesList,
                                const std::vector<std::string>& aliasList) {
  // Aliases are optional, but when given there must be one per field name.
  if (!aliasList.empty() && fieldNamesList.size() != aliasList.size()) {
    throw EVZException(10321, "Error - different list lengths. L1 = %d, L2 = %d",
                       {fieldNamesList.size(), aliasList.size()});
  }
  if (fieldNamesList.empty())
    throw EVZException(10322, "No fields were specified while setting projection");
  // Built aside first, so a failing name leaves the current visible fields unchanged.
  TVZFieldDefs visible;
  for (size_t itemNo = 0; itemNo < fieldNamesList.size(); ++itemNo) {
    const std::string& fieldName = fieldNamesList[itemNo];
    const int32_t fieldNo = FFieldDefs.GetDefNumberByName(fieldName);
    if (fieldNo < 0) throw EVZException(10323, "Cannot find field %s", {fieldName});
    auto copy = FFieldDefs.GetFieldDef(fieldNo).Clone();
    auto& field = static_cast<TVZFieldDef&>(*copy);
    field.FFieldNoReference = fieldNo;
    const std::string wanted =
        !aliasList.empty() && !aliasList[itemNo].empty() ? aliasList[itemNo] : field.FName;
    std::string name = wanted;
    // A name already shown gets the first free numeric suffix: three fields named ID show as ID,
    // ID_1, ID_2.
    for (int suffix = 1; visible.GetDefByName(name) != nullptr; ++suffix)
      name = wanted + "_" + std::to_string(suffix);
    field.FName = name;
    visible.Add(std::move(copy));
  }
  FVisibleFieldDefs.Clear();
  for (int32_t fieldNo = 0; fieldNo < visible.GetCount(); ++fieldNo)
    FVisibleFieldDefs.Add(visible.GetFieldDef(fieldNo).Clone());
  FProjection = true;
}

void TVZCursor::ShowAllFields() {
  // A projection survives a reopen; only without one do the visible fields follow the table's.
  if (FProjection) return;
  FVisibleFieldDefs.Clear();
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs.GetCount(); ++fieldNo) {
    auto copy = FFieldDefs.GetFieldDef(fieldNo).Clone();
    static_cast<TVZFieldDef&>(*copy).FFieldNoReference = fieldNo;
    FVisibleFieldDefs.Add(std::move(copy));
  }
}

// Any of the two expressions when non-empty, or a record callback, counts as a filter.
bool TVZCursor::IsFilterApplied() const {
  return (FFilterExpression != nullptr && !FFilterExpression->IsEmpty()) ||
         (FSQLFilterExpression != nullptr && !FSQLFilterExpression->IsEmpty()) ||
         static_cast<bool>(FilterRecord);
}

void TVZCursor::ApplyRange(const uint8_t* startBuffer, const uint8_t* endBuffer, bool endExclusive,
                           bool startExclusive, int32_t endKeyFieldCount,
                           int32_t startKeyFieldCount) {
  // Starts from no bounds, which also drops the counted records; note that the end-side arguments
  // come before the start-side ones.
  ResetRange();
  // Bounds are copied whole, so the caller's buffers may be freed after the call.
  const auto copy = [this](const uint8_t* source) {
    TVZRecordBufferPtr buffer(AllocateRecordBuffer());
    std::memcpy(buffer.get(), source, static_cast<size_t>(FRecordBufferSize));
    return buffer;
  };
  if (startBuffer != nullptr) FRange.Start = copy(startBuffer);
  if (endBuffer != nullptr) FRange.End = copy(endBuffer);
  FRange.StartExclusive = startExclusive;
  FRange.EndExclusive = endExclusive;
  FRange.StartKeyFieldCount = startKeyFieldCount;
  FRange.EndKeyFieldCount = endKeyFieldCount;
}

void TVZCursor::ResetRange() {
  FRange = TVZCursorRange();
  DisableRecordBitmap();
}

void TVZCursor::SetSQLFilter(std::unique_ptr<TVZSQLFilter> filterExpression) {
  FSQLFilterExpression = std::move(filterExpression);
  DisableRecordBitmap();
}

void TVZCursor::SetFilterExpression(std::unique_ptr<TVZSQLFilter> filterExpression) {
  FFilterExpression = std::move(filterExpression);
  DisableRecordBitmap();
}

void TVZCursor::SetFilterRecord(TVZFilterRecordEvent filterRecord) {
  FilterRecord = std::move(filterRecord);
  DisableRecordBitmap();
}

// Every setter that changes the view ends here; the scan plan goes with the bitmap because it was
// built for the same view.
void TVZCursor::DisableRecordBitmap() {
  if (FRecordBitmap != nullptr) FRecordBitmap->Clear();
  FScanPlan = TVZScanPlan();
}

void TVZCursor::SetDefaultRecordLayout() {
  const int32_t recordSize = FFieldDefs.GetMemoryRecordBufferSize();
  // A memory record of 120 bytes puts the bookmark at 120 and makes buffers 127 bytes; with no
  // fields the bookmark sits at 0 and buffers are 7 bytes.
  FBookmarkOffset = FFieldDefs.GetCount() > 0 ? recordSize : 0;
  FRecordBufferSize = FBookmarkOffset + 7;
}

bool TVZCursor::ReadBlobBytes(int32_t fieldNo, std::string& bytes) {
  TVZStream* stream =
      InternalCreateBlobStream(false, false, true, TVZBLOBOpenMode::bomRead, fieldNo);
  // No stream means the record could not be had; nothing is opened, so nothing is closed.
  if (stream == nullptr) return false;
  // As a closing stream does: the value stays as the cursor left it.
  TScopeGuard close(Quietly([&] { InternalCloseBLOB(fieldNo); }));
  ReadWholeStream(*stream, bytes);
  return true;
}

bool TVZCursor::ReadRecordBlobBytes(const uint8_t* recordBuffer, int32_t tableFieldNo,
                                    std::string& bytes) {
  // This version can only read through the current record; any other buffer gives false.
  if (recordBuffer != FCurrentRecordBuffer) return false;
  // The BLOB stream takes a visible number, so the first visible field showing the table field is
  // used; a field hidden by a projection gives false.
  for (int32_t fieldNo = 0; fieldNo < FVisibleFieldDefs.GetCount(); ++fieldNo) {
    if (FVisibleFieldDefs.GetFieldDef(fieldNo).FFieldNoReference == tableFieldNo)
      return ReadBlobBytes(fieldNo, bytes);
  }
  return false;
}

// Read may return fewer bytes than asked, so it loops; a read of 0 or less stops it.
void TVZCursor::ReadWholeStream(TVZAbstractStream& stream, std::string& bytes) {
  bytes.resize(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  size_t done = 0;
  while (done < bytes.size()) {
    const int64_t read = stream.Read(
        std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()) + done, bytes.size() - done));
    if (read <= 0) break;
    done += static_cast<size_t>(read);
  }
  // A stream of size 100 that yields 60 bytes and then 0 leaves `bytes` 60 long.
  bytes.resize(done);
}

}  // namespace vz
