/*
 * Runs a dataset over an engine cursor. Open holds its database, which the session opens on the
 * first hold, then creates the cursor, copies its definitions, builds fields and points the cursor
 * at two record buffers owned by the dataset. Navigation fetches each row into the spare buffer
 * and swaps it in only on success, so a failed move keeps the current row. Editing works in the
 * active buffer, with a snapshot in the spare one for Cancel. The state (browse, edit, insert or
 * set key) decides which buffer fields read and write.
 */
#include "access/components/dataset.h"

#include <algorithm>
#include <cstring>

#include "access/components/blob_stream.h"
#include "access/components/database.h"
#include "access/components/session.h"
#include "access/local/edit_error_text.h"
#include "platform/ascii_text.h"
#include "platform/scope_guard.h"
#include "storage/coding.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"

namespace vz {
namespace {

using enum TDataSetState;

// The edit error table's text wins, and an empty entry falls back to the cursor's own message.
std::string EditErrorMessage(int32_t code, const std::string& cursorMessage) {
  const char* text = EditErrorText(code);
  return *text != '\0' ? text : cursorMessage;
}

// Only not-null constraints count, matched to the column by SameObjectName.
bool IsNotNullOf(const TVZConstraintDef& constraint, const std::string& columnName) {
  if (constraint.FConstraintType != TVZConstraintType::ctNotNull) return false;
  return SameObjectName(static_cast<const TVZConstraintDefNotNull&>(constraint).FColumnName,
                        columnName);
}

}  // namespace

TVZDataSet::TVZDataSet(TVZComponent* owner) : TVZComponent(owner) {}

// Closing is best effort when the component goes away.
TVZDataSet::~TVZDataSet() {
  RunQuietly([this] { Close(); });
}

void TVZDataSet::SetActive(bool active) {
  if (active) {
    Open();
  } else {
    Close();
  }
}

void TVZDataSet::CheckInactive() const {
  if (GetActive()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TVZDataSet::SetDatabaseName(const std::string& databaseName) {
  CheckInactive();
  FDatabaseName = databaseName;
  // The name MEMORY, in any ASCII case, switches to in-memory; any other name switches it off.
  FInMemory = EqualsIgnoreAsciiCase(databaseName, "MEMORY");
}

void TVZDataSet::SetSessionName(const std::string& sessionName) {
  CheckInactive();
  FSessionName = sessionName;
}

void TVZDataSet::SetInMemory(bool inMemory) {
  CheckInactive();
  FInMemory = inMemory;
  if (inMemory) FDatabaseName = "MEMORY";
}

void TVZDataSet::SetReadOnly(bool readOnly) {
  CheckInactive();
  FReadOnly = readOnly;
}

// ---- database reasons ----

void TVZDataSet::HoldDatabase(TVZDatabaseHold reason, bool held) {
  // Holds form a set of reasons, so adding a reason already held, or removing one not held, does
  // nothing. The first hold opens the database through the session and registers the dataset; the
  // last release unregisters the dataset and closes the database.
  const bool wasHeld =
      std::find(FDatabaseHolds.begin(), FDatabaseHolds.end(), reason) != FDatabaseHolds.end();
  if (held == wasHeld) return;
  if (held) {
    if (FDatabaseHolds.empty()) {
      TVZSession& session = Sessions().GetSessionByName(FSessionName);
      // The dataset's owner is passed so that a database of the same owner can be found first.
      FDatabase = &session.OpenDatabase(FDatabaseName, GetOwner());
      FDatabase->AddDataSet(*this);
    }
    FDatabaseHolds.push_back(reason);
    return;
  }
  std::erase(FDatabaseHolds, reason);
  if (!FDatabaseHolds.empty() || FDatabase == nullptr) return;
  // FDatabase is cleared first, so the dataset reads as detached even if CloseDatabase throws.
  TVZDatabase* database = FDatabase;
  FDatabase = nullptr;
  database->RemoveDataSet(*this);
  database->GetSession().CloseDatabase(*database);
}

TVZDatabase& TVZDataSet::RequireDatabase() {
  if (FDatabase == nullptr) throw EVZException(10287, "Nil pointer occured");
  return *FDatabase;
}

// ---- opening and closing ----

std::unique_ptr<TVZCursor> TVZDataSet::CreateCursor() { return nullptr; }

void TVZDataSet::Open() {
  if (GetActive()) return;
  // Checked before holding, so a blank name fails without touching any session.
  if (FDatabaseName.empty()) DatabaseError("DatabaseName property is blank");
  HoldDatabase(TVZDatabaseHold::dhOpen, true);
  // A failed open undoes buffers, fields, cursor and state, then releases the hold, so the
  // database closes again if this dataset was its only user.
  try {
    OpenCursor();
  } catch (...) {
    FreeBuffers();
    FFields.Clear();
    ReleaseCursor();
    FState = dsInactive;
    HoldDatabase(TVZDatabaseHold::dhOpen, false);
    throw;
  }
}

void TVZDataSet::OpenCursor() {
  FHandle = CreateCursor();
  // This base CreateCursor returns null, so a dataset that does not override it fails here.
  if (FHandle == nullptr) throw EVZException(20001, "Error creating table handle");
  FHandle->InternalInitFieldDefs();
  FVZFieldDefs.Assign(FHandle->GetVisibleFieldDefs());
  // Assigning lays the copies out as a table of their own; the values stay where the
  // cursor's layout puts them (a projection shows some fields of a larger record).
  for (int32_t i = 0; i < FVZFieldDefs.GetCount(); ++i) {
    const TVZFieldDef& visible = FHandle->GetVisibleFieldDefs().GetFieldDef(i);
    TVZFieldDef& copy = FVZFieldDefs.GetFieldDef(i);
    copy.FMemoryOffset = visible.FMemoryOffset;
    copy.FMemoryDataSize = visible.FMemoryDataSize;
    copy.FFieldNoReference = visible.FFieldNoReference;
  }
  FVZIndexDefs.Assign(FHandle->GetIndexDefs());
  FVZConstraintDefs.Assign(FHandle->GetConstraintDefs());
  BuildFields();
  // The dataset keeps its rows in buffers of its own; the cursor is pointed at them.
  FActiveBuffer = TVZLentRecordBuffer(*FHandle);
  FSavedBuffer = TVZLentRecordBuffer(*FHandle);
  FHandle->UseRecordBuffer(FActiveBuffer.Get());
  FState = dsBrowse;
  AfterCursorOpened();
  First();
}

void TVZDataSet::RefreshIndexDefs() { FVZIndexDefs.Assign(FHandle->GetIndexDefs()); }

void TVZDataSet::BuildFields() {
  FFields.Clear();
  for (int32_t i = 0; i < FVZFieldDefs.GetCount(); ++i) {
    const TVZFieldDef& def = FVZFieldDefs.GetFieldDef(i);
    std::unique_ptr<TField> field = CreateField(*this, def, i + 1);
    // Auto-increment fields are never marked required. Other fields are marked required when any
    // not-null constraint names their column.
    if (!def.IsAutoInc()) {
      for (int32_t c = 0; c < FVZConstraintDefs.GetCount(); ++c) {
        if (IsNotNullOf(FVZConstraintDefs.GetConstraintDef(c), def.FName)) field->SetRequired(true);
      }
    }
    FFields.Add(std::move(field));
  }
}

void TVZDataSet::Close() {
  if (!GetActive()) return;
  // An open edit is cancelled rather than posted, and a failing cancel is ignored.
  if (FState == dsEdit || FState == dsInsert) {
    try {
      Cancel();
    } catch (const std::exception&) {
      // The edit is abandoned with the dataset either way.
    }
  }
  // If BeforeCursorClosed throws, the dataset is still torn down and the hold released before
  // rethrowing; only the definition lists are kept.
  try {
    BeforeCursorClosed();
  } catch (...) {
    FreeBuffers();
    FFields.Clear();
    ReleaseCursor();
    FState = dsInactive;
    HoldDatabase(TVZDatabaseHold::dhOpen, false);
    throw;
  }
  FreeBuffers();
  FFields.Clear();
  FVZFieldDefs.Clear();
  FVZIndexDefs.Clear();
  FVZConstraintDefs.Clear();
  ReleaseCursor();
  FState = dsInactive;
  FHasRow = false;
  FEof = FBof = true;
  HoldDatabase(TVZDatabaseHold::dhOpen, false);
}

void TVZDataSet::FreeBuffers() {
  if (FHandle == nullptr) return;
  // BLOB streams are cleared and the cursor is pointed away from the buffers before they are
  // freed.
  FHandle->ClearBLOBStreams(false);
  FHandle->UseRecordBuffer(nullptr);
  FActiveBuffer.Reset();
  FSavedBuffer.Reset();
  FKeyBuffer = nullptr;
}

void TVZDataSet::ReleaseCursor() {
  if (FHandle == nullptr) return;
  // CloseTable errors are swallowed so that closing always reaches the inactive state.
  try {
    FHandle->CloseTable();
  } catch (const std::exception&) {
    // The cursor is freed all the same; its destructor lets go of what it holds.
  }
  FHandle.reset();
}

// ---- navigation ----

void TVZDataSet::CheckBrowseMode() {
  if (!GetActive()) DatabaseError("Cannot perform this operation on a closed dataset");
  // A pending edit is posted first, so moving away saves changes, and a failing post stops the
  // move. A pending key entry simply ends.
  if (FState == dsEdit || FState == dsInsert) Post();
  if (FState == dsSetKey) EndSetKey();
}

// Fetches into the saved buffer so the current row survives a failure; on any failure the active
// buffer and cursor position are restored. Only an engine error on a move raises 10026; a missing
// row, or an error while rereading the current row, returns false. On success the buffers swap and
// a bookmark is written at the cursor's offset: page number in 4 bytes, item number in 2, then a
// zero byte.
bool TVZDataSet::FetchRecord(TVZGetRecordMode getMode) {
  const TVZCursorPosition saved = FHandle->SavePosition();
  FHandle->UseRecordBuffer(FSavedBuffer.Get());
  TVZGetRecordResult result;
  try {
    result = FHandle->GetRecordBuffer(getMode);
  } catch (...) {
    FHandle->UseRecordBuffer(FActiveBuffer.Get());
    FHandle->RestorePosition(saved);
    throw;
  }
  if (result != TVZGetRecordResult::grrOK) {
    FHandle->UseRecordBuffer(FActiveBuffer.Get());
    FHandle->RestorePosition(saved);
    if (result == TVZGetRecordResult::grrError && getMode != TVZGetRecordMode::grmCurrent) {
      throw EVZException(10026, "Cannot retrieve record");
    }
    return false;
  }
  swap(FActiveBuffer, FSavedBuffer);
  FHandle->UseRecordBuffer(FActiveBuffer.Get());
  uint8_t* bookmark = FActiveBuffer.Get() + FHandle->GetBookmarkOffset();
  EncodeFixed32(bookmark, static_cast<uint32_t>(FHandle->GetCurrentRecordID().PageNo));
  EncodeFixed16(bookmark + 4, FHandle->GetCurrentRecordID().PageItemNo);
  bookmark[6] = 0;
  return true;
}

void TVZDataSet::First() {
  CheckBrowseMode();
  FHandle->InternalFirst();
  // FBof stays true after First even when there is a row, so a following Prior does nothing.
  FHasRow = FetchRecord(TVZGetRecordMode::grmNext);
  FBof = true;
  FEof = !FHasRow;
}

void TVZDataSet::Last() {
  CheckBrowseMode();
  FHandle->InternalLast();
  // FEof is true after Last, so Next does nothing until a Prior has moved.
  FHasRow = FetchRecord(TVZGetRecordMode::grmPrior);
  FEof = true;
  FBof = !FHasRow;
}

void TVZDataSet::Next() {
  CheckBrowseMode();
  // Stepping past the last row keeps that row current and only sets FEof.
  if (FEof || !FHasRow) return;
  if (FetchRecord(TVZGetRecordMode::grmNext)) {
    FBof = false;
  } else {
    FEof = true;
  }
}

void TVZDataSet::Prior() {
  CheckBrowseMode();
  if (FBof || !FHasRow) return;
  if (FetchRecord(TVZGetRecordMode::grmPrior)) {
    FEof = false;
  } else {
    FBof = true;
  }
}

int64_t TVZDataSet::GetRecordCount() {
  CheckBrowseMode();
  return FHandle->GetRecordCount();
}

int64_t TVZDataSet::GetRecNo() {
  CheckBrowseMode();
  if (!FHasRow) return 0;
  return FHandle->GetRecNo();
}

void TVZDataSet::SetRecNo(int64_t recNo) {
  CheckBrowseMode();
  FHandle->SetRecNo(recNo);
  FHasRow = FetchRecord(TVZGetRecordMode::grmCurrent);
  FBof = FEof = false;
  // A record number with no row behind it falls back to the first row.
  if (!FHasRow) First();
}

void TVZDataSet::Refresh() {
  CheckBrowseMode();
  Resync();
}

void TVZDataSet::Resync() {
  // Rereads the current row; if it is gone, the next one; if neither exists, the last row of the
  // table. An empty table ends with both ends flagged.
  if (FHasRow && FetchRecord(TVZGetRecordMode::grmCurrent)) return;
  if (FHasRow && FetchRecord(TVZGetRecordMode::grmNext)) return;
  FHandle->InternalLast();
  FHasRow = FetchRecord(TVZGetRecordMode::grmPrior);
  FEof = !FHasRow;
  FBof = !FHasRow;
}

TField& TVZDataSet::FieldByName(const std::string& fieldName) const {
  TField* field = FindField(fieldName);
  if (field == nullptr) DatabaseError(FormatMessage("Field '%s' not found", fieldName));
  return *field;
}

// ---- editing ----

void TVZDataSet::CheckCursorError() const {
  const int32_t code = FHandle->GetErrorCode();
  // Any nonzero cursor error code becomes an engine error, raised before the call's own result is
  // looked at.
  if (code != 0) throw EVZEngineError(code, EditErrorMessage(code, FHandle->GetErrorMessage()));
}

void TVZDataSet::Insert() {
  CheckBrowseMode();
  if (FReadOnly) throw EVZException(10107, "Dataset is in read only mode");
  // The current row is snapshotted into the saved buffer so Cancel can restore it, and then a
  // blank record is initialised in the active buffer.
  std::memcpy(FSavedBuffer.Get(), FActiveBuffer.Get(),
              static_cast<size_t>(FHandle->GetRecordBufferSize()));
  FHandle->UseRecordBuffer(FActiveBuffer.Get());
  FHandle->InternalInitRecord(FActiveBuffer.Get(), true);
  FActiveBuffer.Get()[FHandle->GetBookmarkOffset() + 6] = 3;
  FState = dsInsert;
}

void TVZDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  CheckBrowseMode();
  if (FReadOnly) throw EVZException(10107, "Dataset is in read only mode");
  // Editing with no current row turns into an insert.
  if (!FHasRow) {
    Insert();
    return;
  }
  std::memcpy(FSavedBuffer.Get(), FActiveBuffer.Get(),
              static_cast<size_t>(FHandle->GetRecordBufferSize()));
  FHandle->SaveRecordBeforeEdit(FActiveBuffer.Get());
  FHandle->UseRecordBuffer(FActiveBuffer.Get());
  const bool done = FHandle->InternalEdit();
  CheckCursorError();
  // An edit the cursor declines without an error code raises code -2; Post uses -1 for inserts and
  // -2 for updates, and Delete uses -3.
  if (!done) throw EVZEngineError(-2, EditErrorMessage(-2, {}));
  FState = dsEdit;
}

void TVZDataSet::Post() {
  if (FState == dsSetKey) {
    EndSetKey();
    return;
  }
  if (FState != dsEdit && FState != dsInsert) return;
  FHandle->UseRecordBuffer(FActiveBuffer.Get());
  const bool inserting = FState == dsInsert;
  const bool done = inserting ? FHandle->InternalInsert() : FHandle->InternalPost();
  CheckCursorError();
  if (!done) {
    const int32_t code = inserting ? -1 : -2;
    throw EVZEngineError(code, EditErrorMessage(code, {}));
  }
  FState = dsBrowse;
  FHasRow = true;
  FBof = FEof = false;
  // Resync rereads the row at which the cursor now stands.
  Resync();
}

void TVZDataSet::Cancel() {
  if (FState == dsSetKey) {
    EndSetKey();
    return;
  }
  if (FState != dsEdit && FState != dsInsert) return;
  FHandle->UseRecordBuffer(FActiveBuffer.Get());
  const bool editing = FState == dsEdit;
  // State returns to browse before restoring, so even a throwing InternalCancel leaves browse mode
  // with the old row back.
  FState = dsBrowse;
  std::memcpy(FActiveBuffer.Get(), FSavedBuffer.Get(),
              static_cast<size_t>(FHandle->GetRecordBufferSize()));
  // An insert made no cursor call beyond initialising the record, so only an edit is cancelled in
  // the cursor.
  if (editing) {
    FHandle->InternalCancel();
    CheckCursorError();
  }
}

void TVZDataSet::Delete() {
  CheckBrowseMode();
  if (FReadOnly) throw EVZException(10107, "Dataset is in read only mode");
  if (!FHasRow) DatabaseError("Cannot perform this operation on an empty dataset");
  FHandle->UseRecordBuffer(FActiveBuffer.Get());
  const bool done = FHandle->InternalDelete();
  CheckCursorError();
  if (!done) throw EVZEngineError(-3, EditErrorMessage(-3, {}));
  // After a delete the next row becomes current; past the end, the last row does, or no row with
  // both ends flagged.
  if (!FetchRecord(TVZGetRecordMode::grmNext)) {
    FHandle->InternalLast();
    FHasRow = FetchRecord(TVZGetRecordMode::grmPrior);
    FEof = true;
    FBof = !FHasRow;
  }
}

// ---- keys ----

void TVZDataSet::BeginSetKey(uint8_t* keyBuffer) {
  CheckBrowseMode();
  // The key buffer belongs to the caller and must stay valid until EndSetKey, because field writes
  // in this state go to it.
  FKeyBuffer = keyBuffer;
  FState = dsSetKey;
}

void TVZDataSet::EndSetKey() {
  if (FState == dsSetKey) FState = dsBrowse;
  FKeyBuffer = nullptr;
}

bool TVZDataSet::SyncToCursor() {
  FHasRow = FetchRecord(TVZGetRecordMode::grmCurrent);
  // Reads the row the cursor already stands on; no row sets both ends.
  FBof = FEof = !FHasRow;
  return FHasRow;
}

// ---- fields and BLOB streams ----

std::span<const uint8_t> TVZDataSet::GetReadBuffer() const {
  const auto size = static_cast<size_t>(FHandle != nullptr ? FHandle->GetRecordBufferSize() : 0);
  // Inactive, or browse with no row, gives an empty span.
  switch (FState) {
    case dsSetKey:
      return FKeyBuffer != nullptr ? std::span<const uint8_t>(FKeyBuffer, size)
                                   : std::span<const uint8_t>();
    case dsEdit:
    case dsInsert:
      return {FActiveBuffer.Get(), size};
    case dsBrowse:
      return FHasRow ? std::span<const uint8_t>(FActiveBuffer.Get(), size)
                     : std::span<const uint8_t>();
    default:
      return {};
  }
}

std::span<uint8_t> TVZDataSet::GetWriteBuffer(const TField& field) {
  const auto size = static_cast<size_t>(FHandle != nullptr ? FHandle->GetRecordBufferSize() : 0);
  if (FState == dsEdit || FState == dsInsert) return {FActiveBuffer.Get(), size};
  // In key mode only fields of the cursor's current index are writable. Field numbers are 1-based,
  // hence the minus one.
  if (FState == dsSetKey && FKeyBuffer != nullptr) {
    const TVZIndexDef* index = FHandle->GetIndexDefs().GetIndexDefByName(FHandle->GetIndexName());
    bool inIndex = false;
    for (int32_t i = 0; index != nullptr && i < index->GetColumnCount(); ++i) {
      inIndex = inIndex || SameObjectName(index->GetIndexColumn(i).FFieldName,
                                          FVZFieldDefs.GetFieldDef(field.GetFieldNo() - 1).FName);
    }
    if (!inIndex) {
      throw EVZException(20019, "Field %s is not in the current index", {field.GetFieldName()});
    }
    return {FKeyBuffer, size};
  }
  // Browse mode is not writable; Edit or Insert must come first.
  throw EVZException(10007, "Dataset not in edit or insert mode");
}

void TVZDataSet::FieldChanged(TField& /*field*/) {}

std::unique_ptr<TVZAbstractStream> TVZDataSet::CreateBlobStream(TField& field,
                                                                TBlobStreamMode mode) {
  if (mode != TBlobStreamMode::bmRead && FReadOnly) {
    throw EVZException(10107, "Dataset is in read only mode");
  }
  if (FHandle == nullptr) throw EVZException(10034, "Nil pointer occured");
  // The stream works on the active buffer, and any mode other than read needs a dataset that is
  // not read-only.
  return std::make_unique<TVZBLOBStream>(*this, *FHandle, FActiveBuffer.Get(), field, mode);
}

std::string TVZDataSet::ReadBlobBytes(TField& field) {
  // While editing, the base class reads from the buffer being edited. Otherwise the cursor reads
  // the stored value, and its position is put back afterwards, even on error.
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsEdit) {
    return TVZFieldOwner::ReadBlobBytes(field);
  }
  if (FHandle == nullptr) throw EVZException(10034, "Nil pointer occured");
  FHandle->UseRecordBuffer(FActiveBuffer.Get());
  const TVZCursorPosition position = FHandle->SavePosition();
  std::string bytes;
  try {
    // A false answer from the cursor gives an empty result.
    if (!FHandle->ReadBlobBytes(field.GetFieldNo() - 1, bytes)) bytes.clear();
  } catch (...) {
    FHandle->RestorePosition(position);
    throw;
  }
  FHandle->RestorePosition(position);
  return bytes;
}

}  // namespace vz
