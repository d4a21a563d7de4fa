/*
 * Does the table dataset's own work: opening a local cursor on the table by name, setters allowed
 * only while closed, and a few calls passed to the open cursor. CreateCursor builds the cursor
 * through NewCursor, applies the current index and read-only state, and closes the table again if
 * a step after opening fails.
 */
#include "access/components/table.h"

#include "access/components/database.h"
#include "access/components/table_text.h"
#include "access/local/local_cursor.h"
#include "access/local/local_session.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"

namespace vz {

TVZTable::TVZTable(TVZComponent* owner) : TVZDataSet(owner) {}

// Closing is best effort when the component goes away.
TVZTable::~TVZTable() {
  RunQuietly([this] { Close(); });
}

void TVZTable::SetTableName(const std::string& tableName) {
  CheckInactive();
  FTableName = tableName;
}

void TVZTable::SetTemporary(bool temporary) {
  CheckInactive();
  FTemporary = temporary;
  // Setting false leaves the database name unchanged.
  if (temporary) SetDatabaseName("TEMP");
}

void TVZTable::SetExclusive(bool exclusive) {
  CheckInactive();
  FExclusive = exclusive;
}

void TVZTable::CheckTableName() const {
  // An empty name, or one of spaces only, counts as missing.
  const size_t first = FTableName.find_first_not_of(' ');
  if (first == std::string::npos) DatabaseError("Missing TableName property");
}

void TVZTable::CheckNotInTransaction(int32_t code, const char* operation) {
  if (RequireDatabase().GetInTransaction()) {
    throw EVZException(code, "Cannot perform '%s' operation on a database in transaction",
                       {operation});
  }
}

std::unique_ptr<TVZCursor> TVZTable::NewCursor(bool forCall) {
  TVZDatabase& database = RequireDatabase();
  if (database.GetHandle() == nullptr) throw EVZException(10280, "Nil pointer occured");
  auto cursor = std::make_unique<TVZLocalCursor>(*database.GetHandle());
  cursor->SetTableName(table_text::Ansi(FTableName));
  // A cursor for a table call is always exclusive and never read-only; a browsing cursor follows
  // the component's and database's settings.
  cursor->SetExclusive(forCall || FExclusive);
  cursor->SetReadOnly(!forCall && (GetReadOnly() || database.GetReadOnly()));
  cursor->SetInMemory(GetInMemory());
  cursor->SetTemporary(FTemporary);
  // In-memory tables never use temp files; a temporary table in a temporary database uses the
  // component's setting, and any other table uses the database's.
  if (GetInMemory()) {
    cursor->SetDisableTempFiles(true);
  } else if (FTemporary && database.IsTemporary()) {
    cursor->SetDisableTempFiles(FDisableTempFiles);
  } else {
    cursor->SetDisableTempFiles(database.GetDisableTempFiles());
  }
  return cursor;
}

std::unique_ptr<TVZCursor> TVZTable::CreateCursor() {
  CheckTableName();
  std::unique_ptr<TVZCursor> cursor = NewCursor(false);
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  // Armed only after the table opened, so a later failure closes it quietly before rethrowing;
  // Dismiss keeps it open on success.
  TScopeGuard closeOnFailure(Quietly([&] { cursor->CloseTable(); }));
  cursor->InternalInitFieldDefs();
  FCurrentIndex.ApplyTo(*cursor);
  TakeReadOnly(cursor->IsReadOnly());
  closeOnFailure.Dismiss();
  return cursor;
}

void TVZTable::AfterCursorOpened() { FStructure.TakeOpenTable(); }

void TVZTable::BeforeCursorClosed() { FKeys.FreeBuffers(); }

bool TVZTable::ImportTable(TVZDataSet& source) {
  std::string log;
  return FTransfer.ImportTable(source, log);
}

int64_t TVZTable::LastAutoincValue(int32_t fieldIndex) {
  if (GetHandle() == nullptr) throw EVZException(10300, "Nil pointer occured");
  return GetHandle()->LastAutoincValue(fieldIndex);
}

int64_t TVZTable::LastAutoincValue(const std::string& fieldName) {
  // Field numbers start at 1 and the autoinc index at 0, so field number 3 asks for index 2.
  return LastAutoincValue(FieldByName(fieldName).GetFieldNo() - 1);
}

bool TVZTable::IsRecordLocked() {
  if (GetHandle() == nullptr) throw EVZException(10281, "Nil pointer occured");
  return GetHandle()->IsRecordLocked();
}

}  // namespace vz
