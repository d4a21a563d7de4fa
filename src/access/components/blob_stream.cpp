/*
 * Wraps the cursor's engine stream for one BLOB or memo field of a dataset row. The constructor
 * checks the dataset state, points the cursor at the caller's record buffer and opens the engine
 * stream while the cursor position is saved and restored around it. The destructor points the
 * cursor at that buffer again, closes the field's BLOB and, only if something was written or
 * resized, notifies the dataset. Read, Seek, GetSize and GetPosition forward as they are, while
 * Write and SetSize also set FModified.
 */
#include "access/components/blob_stream.h"

#include "access/components/dataset.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"

namespace vz {
namespace {

// Only the two write modes are mapped explicitly; every other mode, bmRead included, opens the
// value for reading.
TVZBLOBOpenMode OpenModeOf(TBlobStreamMode mode) {
  switch (mode) {
    case TBlobStreamMode::bmWrite:
      return TVZBLOBOpenMode::bomWrite;
    case TBlobStreamMode::bmReadWrite:
      return TVZBLOBOpenMode::bomReadWrite;
    default:
      return TVZBLOBOpenMode::bomRead;
  }
}

}  // namespace

TVZBLOBStream::TVZBLOBStream(TVZDataSet& dataSet, TVZCursor& cursor, uint8_t* recordBuffer,
                             TField& field, TBlobStreamMode mode)
    : FDataSet(dataSet), LCursor(cursor), LRecordBuffer(recordBuffer), FField(field) {
  const TDataSetState state = dataSet.GetState();
  const bool inserting = state == TDataSetState::dsInsert;
  const bool editing = state == TDataSetState::dsEdit;
  if (mode != TBlobStreamMode::bmRead && !inserting && !editing) {
    throw EVZException(10111, "Dataset not in edit or insert mode");
  }
  // The cursor must work on this row's buffer before the stream is created, and the saved position
  // is restored on both the failure and the success path, so opening a stream never leaves the
  // cursor moved.
  LCursor.UseRecordBuffer(LRecordBuffer);
  const TVZCursorPosition position = LCursor.SavePosition();
  try {
    // Field numbers are 1-based and the cursor takes a 0-based index, so field 3 opens BLOB 2.
    FBLOBStream = LCursor.InternalCreateBlobStream(inserting, editing, true, OpenModeOf(mode),
                                                   field.GetFieldNo() - 1);
  } catch (...) {
    LCursor.RestorePosition(position);
    throw;
  }
  LCursor.RestorePosition(position);
  // Write mode truncates at once and counts as a change, so closing the stream stores an empty
  // value even if nothing is written.
  if (FBLOBStream != nullptr && mode == TBlobStreamMode::bmWrite) {
    FBLOBStream->SetSize(0);
    FModified = true;
  }
}

// A destructor cannot report; the value stays as the cursor left it.
TVZBLOBStream::~TVZBLOBStream() {
  RunQuietly([this] {
    // The buffer is set again so that the close writes into the row this stream was opened on.
    LCursor.UseRecordBuffer(LRecordBuffer);
    LCursor.InternalCloseBLOB(FField.GetFieldNo() - 1);
    if (FModified) FDataSet.FieldChanged(FField);
  });
}

int64_t TVZBLOBStream::Read(std::span<uint8_t> buffer) {
  return FBLOBStream != nullptr ? FBLOBStream->Read(buffer) : 0;
}

int64_t TVZBLOBStream::Write(std::span<const uint8_t> data) {
  if (FBLOBStream == nullptr) return 0;
  const int64_t written = FBLOBStream->Write(data);
  // A write of 0 bytes leaves the flag as it was, so the dataset is not told of a change.
  if (written > 0) FModified = true;
  return written;
}

int64_t TVZBLOBStream::Seek(int64_t offset, TVZSeekOrigin origin) {
  return FBLOBStream != nullptr ? FBLOBStream->Seek(offset, origin) : 0;
}

int64_t TVZBLOBStream::GetSize() const {
  return FBLOBStream != nullptr ? FBLOBStream->GetSize() : 0;
}

void TVZBLOBStream::SetSize(int64_t size) {
  if (FBLOBStream == nullptr) return;
  // Any resize, even to the current size, counts as a change.
  FBLOBStream->SetSize(size);
  FModified = true;
}

int64_t TVZBLOBStream::GetPosition() const {
  return FBLOBStream != nullptr ? FBLOBStream->GetPosition() : 0;
}

}  // namespace vz
