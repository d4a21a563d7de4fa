/*
 * Keeps a table's field definitions with two per-field vectors derived from them, the last
 * auto-increment values and the prepared default expressions, which AssignFieldDefs and
 * LoadMetadata rebuild in that order. Records pass between disk and memory layouts through the two
 * buffer conversions, while inserts fill defaults and auto-increment values into a memory record
 * and clear the matching null bits. Counters live here and are mirrored by field ObjectID into a
 * session when one is given. LoadMostUpdated checks its count against the fields, so the metadata
 * must be loaded first.
 */
#include "tables/meta/field_manager.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/code_page.h"
#include "storage/exception.h"

namespace vz {

TVZBaseFieldManager::TVZBaseFieldManager() = default;
TVZBaseFieldManager::~TVZBaseFieldManager() = default;

void TVZBaseFieldManager::AssignFieldDefs(const TVZFieldDefs& fieldDefs) {
  // The counters and expression slots are both sized from the new fields, so they are rebuilt
  // after every change of the columns; later code indexes both by field number.
  FFieldDefs.Assign(fieldDefs);
  ResetAutoincs();
  PrepareDefaultExpressions();
}

void TVZBaseFieldManager::LoadMetadata(TVZMetaReader& stream) {
  FFieldDefs.LoadFromStream(stream);
  ResetAutoincs();
  PrepareDefaultExpressions();
}

void TVZBaseFieldManager::SaveMetadata(TVZMetaWriter& stream) const {
  FFieldDefs.SaveToStream(stream);
}

void TVZBaseFieldManager::LoadMostUpdated(TVZMetaReader& stream) {
  // The minimum of 8 bytes per entry matches one Int64. Values go into a local vector first, so a
  // mismatch or short stream leaves the current counters untouched.
  const int32_t count = stream.ReadCount(10650, 8);
  if (count != FFieldDefs.GetCount()) {
    throw EVZException(10648, "Invalid number of autoinc values %d, the table has %d fields",
                       {count, FFieldDefs.GetCount()});
  }
  std::vector<int64_t> values(count);
  for (int64_t& value : values) value = stream.ReadInt64(10651);
  FLastAutoincs = std::move(values);
}

void TVZBaseFieldManager::SaveMostUpdated(TVZMetaWriter& stream) const {
  stream.WriteInt32(static_cast<int32_t>(FLastAutoincs.size()));
  for (int64_t value : FLastAutoincs) stream.WriteInt64(value);
}

void TVZBaseFieldManager::ResetAutoincs() {
  // A counter holds the last value handed out, so the first GetNextAutoinc returns initial plus
  // step: initial 100 and increment 10 give 110. Other fields keep 0.
  FLastAutoincs.assign(FFieldDefs.GetCount(), 0);
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVZFieldDef& field = FFieldDefs.GetFieldDef(i);
    if (field.IsAutoInc()) FLastAutoincs[i] = field.FAutoincInitialValue;
  }
}

// Only a string default can be an expression; the provider tells which are.
void TVZBaseFieldManager::PrepareDefaultExpressions() {
  // Clearing and resizing gives every field a null slot even without a provider, which the
  // per-field lookups in the default methods rely on.
  FDefaultExpressions.clear();
  FDefaultExpressions.resize(FFieldDefs.GetCount());
  const TVZDefaultValueProvider* provider = GetDefaultValueProvider();
  if (provider == nullptr) return;
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVZVariant& value = FFieldDefs.GetFieldDef(i).FDefaultValue;
    if (value.IsNull() || !value.IsStringDataType()) continue;
    const std::u16string text = value.GetAsWideString();
    if (!text.empty()) FDefaultExpressions[i] = provider->Prepare(text);
  }
}

bool TVZBaseFieldManager::HasDefaultExpression(int32_t fieldNo) const {
  return fieldNo >= 0 && static_cast<size_t>(fieldNo) < FDefaultExpressions.size() &&
         FDefaultExpressions[fieldNo] != nullptr;
}

namespace {

void RequireRecordSize(std::span<const uint8_t> record, int32_t size) {
  // Only a buffer shorter than the record fails; a longer one is accepted and just its leading
  // bytes are used.
  if (record.size() < static_cast<size_t>(size)) {
    throw EVZException(10649, "Record buffer of %d bytes, %d expected",
                       {static_cast<int64_t>(record.size()), size});
  }
}

}  // namespace

void TVZBaseFieldManager::DiskRecordBufferToMemRecordBuffer(std::span<const uint8_t> diskRecord,
                                                            std::span<uint8_t> memoryRecord) const {
  RequireRecordSize(diskRecord, GetDiskRecordBufferSize());
  RequireRecordSize(memoryRecord, GetMemoryRecordBufferSize());
  // Every record read comes through here: fields whose disk and memory bytes line up are
  // copied as one run, and only the memory bytes a field has beyond its disk bytes (a BLOB's
  // cache handle) are zeroed.
  uint8_t* memory = memoryRecord.data();
  const uint8_t* disk = diskRecord.data();
  int64_t runMemory = 0;
  int64_t runDisk = 0;
  // The first run is the null bitmap at offset 0 of both records. A 1-byte bitmap, a 4-byte field
  // at 1 and an 8-byte field at 5 in both layouts merge into one 13-byte copy; a BLOB whose memory
  // size exceeds its 6 disk bytes ends the run, since the next field's memory offset lies past the
  // run's end.
  int64_t runSize = FFieldDefs.GetNullBitmapSize();
  const auto copyRun = [&] {
    if (runSize > 0) std::memcpy(memory + runMemory, disk + runDisk, static_cast<size_t>(runSize));
  };
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVZFieldDef& field = FFieldDefs.GetFieldDef(i);
    if (field.FMemoryOffset == runMemory + runSize && field.FDiskOffset == runDisk + runSize) {
      runSize += field.FDiskDataSize;
    } else {
      copyRun();
      runMemory = field.FMemoryOffset;
      runDisk = field.FDiskOffset;
      runSize = field.FDiskDataSize;
    }
    if (field.FMemoryDataSize > field.FDiskDataSize) {
      std::memset(memory + field.FMemoryOffset + field.FDiskDataSize, 0,
                  static_cast<size_t>(field.FMemoryDataSize - field.FDiskDataSize));
    }
  }
  copyRun();
}

void TVZBaseFieldManager::MemRecordBufferToDiskRecordBuffer(std::span<const uint8_t> memoryRecord,
                                                            std::span<uint8_t> diskRecord) const {
  RequireRecordSize(memoryRecord, GetMemoryRecordBufferSize());
  RequireRecordSize(diskRecord, GetDiskRecordBufferSize());
  // The disk buffer is zeroed first so bytes between or after fields never keep earlier contents;
  // then the bitmap and each field's disk bytes are copied, for a BLOB only its first 6.
  std::fill_n(diskRecord.begin(), GetDiskRecordBufferSize(), 0);
  std::copy_n(memoryRecord.begin(), FFieldDefs.GetNullBitmapSize(), diskRecord.begin());
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVZFieldDef& field = FFieldDefs.GetFieldDef(i);
    std::memcpy(diskRecord.data() + field.FDiskOffset, memoryRecord.data() + field.FMemoryOffset,
                field.FDiskDataSize);
  }
}

void TVZBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TVZSequenceValues* /*session*/,
                                                           std::span<uint8_t> record) {
  RequireRecordSize(record, GetMemoryRecordBufferSize());
  // The session is unused. BLOBs and fields with a NULL stored default are skipped, and a default
  // that evaluates to NULL leaves the field as it was. Evaluation errors propagate with earlier
  // fields already written.
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVZFieldDef& field = FFieldDefs.GetFieldDef(i);
    if (field.IsBlob() || field.FDefaultValue.IsNull()) continue;
    TVZVariant value;
    if (FDefaultExpressions[i] != nullptr) {
      FDefaultExpressions[i]->Evaluate(value);
    } else {
      value.Assign(field.FDefaultValue, true);
    }
    if (value.IsNull()) continue;
    // Cast to the column's base type, then the slot is zeroed so a shorter value leaves no old
    // bytes, and the null bit is cleared.
    if (value.GetDataType() != field.FBaseFieldType) value.Cast(field.FBaseFieldType);
    uint8_t* at = record.data() + field.FMemoryOffset;
    std::memset(at, 0, field.FMemoryDataSize);
    value.CopyDataToAddress(at, field.FMemoryDataSize);
    SetFieldNull(record, i, false);
  }
}

void TVZBaseFieldManager::GetBlobDefaultValue(int32_t fieldNo, TVZVariant& value) {
  const TVZFieldDef& field = RequireField(fieldNo, 30403);
  value.Assign(field.FDefaultValue, true);
  if (value.IsNull() || FDefaultExpressions[fieldNo] == nullptr) return;
  try {
    TVZVariant computed;
    FDefaultExpressions[fieldNo]->Evaluate(computed);
    value.Assign(computed, true);
  } catch (const std::exception&) {
    // The stored text stands in for a value that cannot be computed.
  }
}

TVZFieldDef& TVZBaseFieldManager::RequireField(int32_t fieldNo, int32_t errorCode) const {
  // An index outside the field definitions always raises 30402 whatever errorCode says; errorCode
  // is used only when the field exists but its counter slot does not.
  if (fieldNo < 0 || fieldNo >= FFieldDefs.GetCount()) {
    throw EVZException(30402, "Field #%d not found", {fieldNo});
  }
  if (static_cast<size_t>(fieldNo) >= FLastAutoincs.size()) {
    throw EVZException(errorCode, "Field #%d not found", {fieldNo});
  }
  return FFieldDefs.GetFieldDef(fieldNo);
}

int64_t TVZBaseFieldManager::GetNextAutoinc(TVZSequenceValues* session, int32_t fieldNo) {
  const TVZFieldDef& field = RequireField(fieldNo, 30403);
  // A step of 0 counts as 1, and a maximum of 0 means no limit short of the 64-bit range. With
  // last 9, maximum 10 and step 1 the call yields 10, and the next raises 20160 or, with cycling,
  // returns the minimum value itself.
  const int64_t step = field.FAutoincIncrement == 0 ? 1 : field.FAutoincIncrement;
  int64_t next = 0;
  // Running past the 64-bit range counts as exceeding the maximum.
  const bool overflow = __builtin_add_overflow(FLastAutoincs[fieldNo], step, &next);
  if (overflow || (field.FAutoincMaxValue != 0 && next > field.FAutoincMaxValue)) {
    if (!field.FAutoincCycled) {
      throw EVZException(20160, "Autoinc max value exceeded for field '%s'", {field.FName});
    }
    next = field.FAutoincMinValue;
  }
  FLastAutoincs[fieldNo] = next;
  if (session != nullptr) session->SetSequenceLastValue(field.FObjectID, next);
  return next;
}

int64_t TVZBaseFieldManager::GetLastAutoinc(TVZSequenceValues* session, int32_t fieldNo) const {
  const TVZFieldDef& field = RequireField(fieldNo, 30403);
  int64_t value = 0;
  // The session's own last value wins; a multi-user session without one raises 30012, while a
  // single-user or absent session falls back to the shared counter, or 0 for a field that is not
  // auto-increment.
  if (session != nullptr && session->GetSequenceLastValue(field.FObjectID, value)) return value;
  if (session != nullptr && session->GetMultiUser()) {
    throw EVZException(30012,
                       "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                       {field.FName});
  }
  return field.IsAutoInc() ? FLastAutoincs[fieldNo] : 0;
}

void TVZBaseFieldManager::UpdateLastAutoinc(TVZSequenceValues* session, int32_t fieldNo,
                                            int64_t insertedValue) {
  const TVZFieldDef& field = RequireField(fieldNo, 30403);
  // The counter only rises: at 10, inserting 25 moves it to 25 so the next value is 26, while
  // inserting 7 changes nothing and the session is not told.
  if (insertedValue <= FLastAutoincs[fieldNo]) return;
  FLastAutoincs[fieldNo] = insertedValue;
  if (session != nullptr) session->SetSequenceLastValue(field.FObjectID, insertedValue);
}

void TVZBaseFieldManager::ApplyAutoincsToRecordBuffer(TVZSequenceValues* session,
                                                      std::span<uint8_t> record) {
  RequireRecordSize(record, GetMemoryRecordBufferSize());
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TVZFieldDef& field = FFieldDefs.GetFieldDef(i);
    if (!field.IsAutoInc()) continue;
    // Values are stored little-endian in at most 8 bytes: a 4-byte field given 258 gets 02 01 00
    // 00.
    const int32_t width = field.FMemoryDataSize < 8 ? field.FMemoryDataSize : 8;
    uint8_t* at = record.data() + field.FMemoryOffset;
    // A NULL field takes the next value; a field already holding one only lifts the counter, read
    // back with the same width and byte order.
    if (IsFieldNull(record, i)) {
      const auto next = static_cast<uint64_t>(GetNextAutoinc(session, i));
      for (int32_t b = 0; b < width; ++b) at[b] = static_cast<uint8_t>(next >> (8 * b));
      SetFieldNull(record, i, false);
    } else {
      uint64_t stored = 0;
      for (int32_t b = width - 1; b >= 0; --b) stored = (stored << 8) | at[b];
      UpdateLastAutoinc(session, i, static_cast<int64_t>(stored));
    }
  }
}

bool TVZBaseFieldManager::CompareRecordBuffers(std::span<const uint8_t> record1,
                                               std::span<const uint8_t> record2) const {
  RequireRecordSize(record1, GetMemoryRecordBufferSize());
  RequireRecordSize(record2, GetMemoryRecordBufferSize());
  // Compares the whole memory record byte for byte, including the bytes of NULL fields and BLOB
  // cache handles, so those must match too.
  return std::equal(record1.begin(), record1.begin() + GetMemoryRecordBufferSize(),
                    record2.begin());
}

}  // namespace vz
