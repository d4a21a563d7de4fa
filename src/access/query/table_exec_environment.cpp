/*
 * Implements the SQL executor's table environment on table components. OpenTable, CreateTable and
 * CreateResultTable each return a TVZTableExecTable, which reads and writes through its own local
 * cursor on a database held open by a TDatabaseHold. The hold opens one of three databases: the
 * query's, the in-memory one, or a private one for a named file. It closes that database when the
 * table goes, after the cursor is closed. Tables made here are created through a TVZTable
 * component that the exec table adopts, so it can delete the table when freed unless told to keep
 * it. Transaction calls open the query's database briefly and forward to it.
 */
#include "access/query/table_exec_environment.h"

#include <mutex>
#include <utility>

#include "access/components/component.h"
#include "access/components/database.h"
#include "access/components/session.h"
#include "access/components/table.h"
#include "access/local/database_data_list.h"
#include "access/local/local_cursor.h"
#include "access/query/schema_exec_table.h"
#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/guid.h"
#include "platform/scope_guard.h"
#include "sql/expr/cursor_field_source.h"
#include "sql/expr/expression_filter.h"
#include "sql/temporary/result_database_data.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"
#include "values/value_codec.h"

namespace vz {

namespace {

// A unique index of a result table refuses a repeated key with this engine error.
constexpr int32_t kDuplicateKeyError = 30320;

// Converts names to the 8-bit form the cursor's index and projection calls take, keeping their
// order and count.
std::vector<std::string> Names(const std::vector<std::u16string>& names) {
  std::vector<std::string> ansi;
  for (const std::u16string& name : names) ansi.push_back(UnicodeToAnsi(name));
  return ansi;
}

// The same case-insensitive list test the schema tables use, applied here to orders.
bool Listed(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& listed : names) {
    if (EqualsIgnoreAsciiCase(listed, name)) return true;
  }
  return false;
}

// The words index lookups take: "ASC"/"DESC" and "CASE"/"NO_CASE" per column.
void OrderWords(const TVZExecOrder& order, std::vector<std::string>& ascDesc,
                std::vector<std::string>& caseSensitivity) {
  // Appends one word per field to each list, in field order, so both stay parallel with
  // FieldNames. Callers pass empty vectors. For FieldNames {A, B} with DescFields {B}, ascDesc
  // becomes {ASC, DESC}.
  for (const std::u16string& name : order.FieldNames) {
    ascDesc.push_back(Listed(order.DescFields, name) ? "DESC" : "ASC");
    caseSensitivity.push_back(Listed(order.CaseInsFields, name) ? "NO_CASE" : "CASE");
  }
}

// A database component of the session, held while a table uses it: one of the session's
// by name, or a private one the hold owns.
class TDatabaseHold {
 public:
  // Opens the database by name for the hold's lifetime. If OpenDatabase throws, no hold exists and
  // nothing is closed.
  TDatabaseHold(const std::string& sessionName, const std::string& databaseName,
                TVZComponent* owner)
      : LSession(Sessions().GetSessionByName(sessionName)),
        LDatabase(LSession.OpenDatabase(databaseName, owner)) {}
  // Opens a private component through the session under its own name. FPrivate is initialised
  // before LDatabase reads that name, because members initialise in declaration order.
  TDatabaseHold(const std::string& sessionName, std::unique_ptr<TVZDatabase> database,
                TVZComponent* owner)
      : FPrivate(std::move(database)),
        LSession(Sessions().GetSessionByName(sessionName)),
        LDatabase(LSession.OpenDatabase(FPrivate->GetDatabaseName(), owner)) {}
  // A database that cannot be closed stays open until its session ends.
  ~TDatabaseHold() {
    // Closing goes through the session that opened the database, and any error is swallowed
    // because a destructor must not throw.
    RunQuietly([this] { LSession.CloseDatabase(LDatabase); });
  }
  TDatabaseHold(const TDatabaseHold&) = delete;
  TDatabaseHold& operator=(const TDatabaseHold&) = delete;

  TVZDatabase& Database() const { return LDatabase; }

 private:
  // Declared first: it goes after the session has closed it.
  std::unique_ptr<TVZDatabase> FPrivate;
  TVZSession& LSession;
  TVZDatabase& LDatabase;
};

// The database file a statement names ("file.table"): a private database component of the
// query's session, opened with the statement's password and the multi-user and
// temporary-file settings of the query's database.
std::unique_ptr<TVZDatabase> FileDatabase(const std::string& sessionName,
                                          const std::string& queryDatabaseName,
                                          const std::u16string& fileName,
                                          const std::u16string& password, TVZComponent* owner) {
  // Each call makes a new component with a fresh GUID name, so two file references never share a
  // database component.
  auto database = std::make_unique<TVZDatabase>(owner);
  database->SetSessionName(sessionName);
  database->SetDatabaseName("TEMP_DB" + NewGuidText());
  database->SetDatabaseFileName(Utf16ToUtf8(fileName));
  database->SetPassword(UnicodeToAnsi(password));
  database->SetSilentMode(true);
  // When the query's database is not registered with the session, the private one keeps the
  // component's default multi-user and temporary-file settings.
  if (const TVZDatabase* query =
          Sessions().GetSessionByName(sessionName).FindDatabase(queryDatabaseName)) {
    database->SetMultiUser(query->GetMultiUser());
    database->SetDisableTempFiles(query->GetDisableTempFiles());
  }
  return database;
}

// A table read and written through an engine cursor of its own. Only one dataset ever
// shows the cursor: the caller's, which takes it over once the table is the statement's
// result.
class TVZTableExecTable : public TVZExecTable {
 public:
  // Opens `tableName` of the held database.
  TVZTableExecTable(std::unique_ptr<TDatabaseHold> database, const std::string& tableName,
                    bool inMemory, bool temporary)
      : FDatabase(std::move(database)) {
    // A database without an engine handle cannot back a cursor, so construction fails before any
    // cursor exists.
    TVZDatabase& component = FDatabase->Database();
    if (component.GetHandle() == nullptr) throw EVZException(10280, "Nil pointer occured");
    auto cursor = std::make_unique<TVZLocalCursor>(*component.GetHandle());
    cursor->SetTableName(tableName);
    cursor->SetReadOnly(component.GetReadOnly());
    cursor->SetInMemory(inMemory);
    cursor->SetTemporary(temporary);
    // An in-memory table never uses temporary files, whatever the database's own setting.
    cursor->SetDisableTempFiles(inMemory || component.GetDisableTempFiles());
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    // The cursor becomes a member only after its table opened. A failed open frees the local
    // cursor, and the hold with it.
    FCursor = std::move(cursor);
    // The field definitions must be set up before the field sources are built and the columns are
    // listed.
    FCursor->InternalInitFieldDefs();
    FFieldSource = std::make_unique<TVZCursorFieldSource>(*FCursor);
    // Two sources read the one cursor. The default one serves values and bound expressions; the
    // table-column one serves the SQL filter.
    FFilterSource =
        std::make_unique<TVZCursorFieldSource>(*FCursor, TVZCursorFieldSource::TColumns::Table);
    // Columns are listed from the visible field definitions in their order, so a column number
    // here is a visible field number of the cursor.
    const TVZFieldDefs& defs = FCursor->GetVisibleFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TVZFieldDef& def = defs.GetFieldDef(i);
      TVZExecColumn column;
      column.FieldName = AnsiToUnicode(def.FName);
      column.FieldType = def.FAdvancedFieldType;
      column.FieldSize = def.FFieldSize;
      column.BLOBCompressionAlgorithm = def.FBLOBCompressionAlgorithm;
      column.BLOBCompressionMode = def.FBLOBCompressionMode;
      column.BLOBBlockSize = def.FBLOBBlockSize;
      FColumns.push_back(std::move(column));
    }
  }

  // A cursor that cannot be closed is freed all the same; a result table that cannot be
  // deleted vanishes with the temporary database.
  ~TVZTableExecTable() override {
    // After TakeCursor the cursor is null here, and closing it is left to its new owner.
    if (FCursor != nullptr) {
      RunQuietly([this] {
        FCursor->ClearBLOBStreams(false);
        FCursor->CloseTable();
      });
    }
    // The field sources refer to the cursor, so they are freed before it.
    FFilterSource.reset();
    FFieldSource.reset();
    FCursor.reset();
    // The result table is deleted only after its cursor is closed. The database hold still stands
    // at this point, since FDatabase is destroyed after the body.
    if (FResultTable != nullptr && FDeleteWhenFreed)
      RunQuietly([this] { FResultTable->DeleteTable(); });
  }

  // The component that created the table; unless `keep`, it deletes the table when this
  // object goes.
  void AdoptResultTable(std::unique_ptr<TVZTable> table, bool keep = false) {
    // CreateResultTable passes keep false, so its tables go with this object. CreateTable passes
    // true, so a table created by name stays.
    FResultTable = std::move(table);
    FDeleteWhenFreed = !keep;
  }
  // Turns deletion on, even for a table adopted with keep.
  void DeleteWhenFreed() override { FDeleteWhenFreed = true; }

  const std::vector<TVZExecColumn>& GetColumns() const override { return FColumns; }
  void First() override {
    // Next reads the first row after InternalFirst, so Eof comes from that read and is true at
    // once for an empty table.
    FCursor->InternalFirst();
    Next();
  }
  void Next() override {
    // Any result other than grrOK ends the scan, not only reaching the end of the table.
    FEof = FCursor->GetRecordBuffer(TVZGetRecordMode::grmNext) != TVZGetRecordResult::grrOK;
  }
  bool Eof() override { return FEof; }
  int64_t GetRecordCount() override { return FCursor->GetRecordCount(); }
  void GetFieldValue(int32_t columnNo, TVZVariant& value) override {
    FFieldSource->GetFieldValue(columnNo, value);
  }

  void SetSQLFilter(TVZExpression* filter) override {
    // A null filter removes the cursor's filter.
    if (filter == nullptr) return FCursor->SetSQLFilter(nullptr);
    // Bound to the table-column source, so the filter still sees columns that a later projection
    // hides.
    filter->AssignCursor(FFilterSource.get(), nullptr, nullptr);
    FCursor->SetSQLFilter(std::make_unique<TVZExpressionFilter>(*filter));
  }

  void ApplyProjection(const std::vector<std::u16string>& fieldNames,
                       const std::vector<std::u16string>& aliases) override {
    FCursor->ApplyProjection(Names(fieldNames), Names(aliases));
  }

  bool HasIndexFor(const TVZExecOrder& order) override {
    std::vector<std::string> ascDesc;
    std::vector<std::string> caseSensitivity;
    OrderWords(order, ascDesc, caseSensitivity);
    // Only asks whether a matching index exists; SetOrder creates one when none does.
    return FCursor->IndexExists(Names(order.FieldNames), caseSensitivity, ascDesc);
  }

  void SetOrder(const TVZExecOrder& order) override {
    std::vector<std::string> ascDesc;
    std::vector<std::string> caseSensitivity;
    OrderWords(order, ascDesc, caseSensitivity);
    std::string indexName;
    bool isCreated = false;
    // isCreated is not read afterwards. The cursor switches to whichever index was found or made.
    FCursor->FindOrCreateIndex(Names(order.FieldNames), indexName, isCreated, caseSensitivity,
                               ascDesc);
    FCursor->SetIndexName(indexName);
  }

  bool LockShared() override { return FCursor->LockTable(TVZLockType::ltS, 2, 20, true); }
  void UnlockShared() override { FCursor->UnlockTable(TVZLockType::ltS, true); }

  // Unlike Append, this leaves FEditMode as it is. Rows begun here are written by Post.
  void Insert() override { FCursor->InternalInitRecord(FCursor->GetCurrentRecordBuffer(), true); }
  void SetFieldValue(int32_t columnNo, const TVZVariant& value) override {
    // The column's advanced type picks the path. A non-null value for a BLOB type goes through a
    // BLOB stream; everything else, null BLOBs included, goes into the record buffer.
    const TVZBaseFieldType type = AdvancedToBaseType(FColumns.at(columnNo).FieldType);
    if (IsBlobType(type) && !value.IsNull()) return WriteBlob(columnNo, type, value);
    FCursor->SetFieldValue(value, columnNo, FCursor->GetCurrentRecordBuffer(), false);
  }
  void CopyFieldValue(TVZExecTable& source, int32_t sourceColumnNo, int32_t columnNo) override {
    // Copies straight between cursors, so the source must still own its cursor. GetCursor returns
    // null after TakeCursor.
    FCursor->CopyFieldValue(*source.GetCursor(), sourceColumnNo, columnNo);
  }
  bool Post() override {
    try {
      if (FCursor->InternalInsert()) return true;
    } catch (const EVZException& error) {
      // False means the row was refused as a duplicate key and not added. Every other engine
      // exception propagates.
      if (error.NativeError() == kDuplicateKeyError) return false;
      throw;
    }
    // An insert that fails without throwing is raised with the cursor's own error code and
    // message.
    throw EVZEngineError(FCursor->GetErrorCode(), FCursor->GetErrorMessage());
  }
  void Cancel() override { FCursor->InternalCancel(); }

  void Append() override {
    FCursor->InternalInitRecord(FCursor->GetCurrentRecordBuffer(), true);
    FEditMode = TEditMode::emAppend;
  }
  void Edit() override {
    if (!FCursor->InternalEdit()) RaiseRefused();
    FEditMode = TEditMode::emEdit;
  }
  void AssignFieldValue(int32_t columnNo, const TVZVariant& value) override;
  void Store() override {
    // The mode is reset before writing, so even a failed Store leaves no edit mode behind. Only a
    // Store after Append inserts; after Edit, or with no mode, it posts.
    const TEditMode mode = std::exchange(FEditMode, TEditMode::emNone);
    const bool stored =
        mode == TEditMode::emAppend ? FCursor->InternalInsert() : FCursor->InternalPost();
    if (!stored) RaiseRefused();
  }
  void DeleteCurrent() override {
    // A refused delete is raised with the cursor's error, like a refused edit or store.
    if (!FCursor->InternalDelete()) RaiseRefused();
  }
  // The saved position is reduced to its record ID. GotoRow restores it and rereads the record,
  // returning false if that row can no longer be read.
  TVZPageItemID CurrentRowID() override { return FCursor->SavePosition().RecordID; }
  bool GotoRow(const TVZPageItemID& rowID) override {
    FCursor->RestorePosition({false, false, rowID});
    return FCursor->GetRecordBuffer(TVZGetRecordMode::grmCurrent) == TVZGetRecordResult::grrOK;
  }
  void BindExpression(TVZExpression& expression) override {
    expression.AssignCursor(FFieldSource.get(), nullptr, nullptr);
  }
  void SetAlias(const std::u16string& alias) override {
    // Both sources take the alias, so qualified names resolve in expressions and in the filter
    // alike.
    FFieldSource->SetTableAlias(alias);
    FFilterSource->SetTableAlias(alias);
  }
  bool InTransaction() override {
    // A cursor without a session is never in a transaction.
    return FCursor->GetSession() != nullptr && FCursor->GetSession()->FInTransaction;
  }
  void BeginBatch() override { FCursor->BeginBatchUpdate(); }
  void EndBatch() override { FCursor->EndBatchUpdate(); }
  void CancelBatch() override { FCursor->CancelBatchUpdate(); }
  // Readers wait (ltRW) while the statement writes; the writers' lock (ltXIRW) is taken
  // too when it is free.
  bool LockForWrite() override {
    // Without the readers' lock the statement may not write, and false is returned. The writers'
    // lock is optional; FExclusiveWriter records whether it was taken, so UnlockForWrite releases
    // only what is held.
    if (!FCursor->LockTable(TVZLockType::ltRW, 1, 0, true)) return false;
    FWriteLocked = true;
    FExclusiveWriter = FCursor->LockTable(TVZLockType::ltXIRW, 1, 0, false);
    return true;
  }
  void UnlockForWrite() override {
    // Releases in the reverse order of taking. The exchanges reset the flags, so a second call
    // unlocks nothing.
    if (std::exchange(FExclusiveWriter, false)) FCursor->UnlockTable(TVZLockType::ltXIRW, true);
    if (std::exchange(FWriteLocked, false)) FCursor->UnlockTable(TVZLockType::ltRW, true);
  }

  void SetReadOnly(bool readOnly) override { FCursor->SetReadOnly(readOnly); }
  TVZCursor* GetCursor() override { return FCursor.get(); }
  std::unique_ptr<TVZCursor> TakeCursor() override {
    // The visible fields are fixed before the handover, so the taking dataset sees the same
    // columns. Afterwards FCursor is null, and no cursor-based method of this object may be
    // called.
    FCursor->KeepVisibleFields();
    return std::move(FCursor);
  }

 private:
  // A memo or BLOB column takes a computed value (text, or bytes) through a BLOB stream:
  // a string without its terminator, in the column's width of characters.
  void WriteBlob(int32_t columnNo, TVZBaseFieldType type, const TVZVariant& value) {
    TVZVariant converted;
    // Converts into a separate variant. A wide memo needs wide text. Other BLOBs accept bytes or
    // 8-bit text, and anything else is cast to 8-bit text.
    converted.Assign(value, true);
    if (type == TVZBaseFieldType::bftWideClob) {
      if (!converted.IsWideStringDataType()) converted.Cast(TVZBaseFieldType::bftWideVarchar);
    } else if (!converted.IsBlobDataType() && !converted.IsStringDataType()) {
      converted.Cast(TVZBaseFieldType::bftVarchar);
    }
    std::span<const uint8_t> bytes(converted.GetData(),
                                   static_cast<size_t>(converted.GetDataSize()));
    // Strings are cut to their character length, at two bytes per wide character. A wide string of
    // 5 characters writes 10 bytes, with the terminator and any slack left out.
    if (converted.IsWideStringDataType()) {
      bytes = bytes.first(static_cast<size_t>(converted.StrLen()) * 2);
    } else if (converted.IsStringDataType()) {
      bytes = bytes.first(static_cast<size_t>(converted.StrLen()));
    }
    TVZStream* stream =
        FCursor->InternalCreateBlobStream(true, false, false, TVZBLOBOpenMode::bomWrite, columnNo);
    // No stream means the column cannot take the value, and this is raised before anything is
    // written.
    if (stream == nullptr) throw EVZException(20248, "Invalid blob field size");
    try {
      // The size is set to 0 first, so the field's earlier contents are replaced rather than
      // partly overwritten.
      stream->SetSize(0);
      if (!bytes.empty()) stream->Write(bytes);
    } catch (...) {
      // The BLOB is closed on failure too, quietly, so the write error is the one that propagates.
      RunQuietly([this, columnNo] { FCursor->InternalCloseBLOB(columnNo); });
      throw;
    }
    FCursor->InternalCloseBLOB(columnNo);
  }

  // Declared first, so the database hold is destroyed last, after the cursor and the result table
  // that use it.
  std::unique_ptr<TDatabaseHold> FDatabase;
  std::unique_ptr<TVZTable> FResultTable;
  bool FDeleteWhenFreed = true;
  std::unique_ptr<TVZCursor> FCursor;
  std::unique_ptr<TVZCursorFieldSource> FFieldSource;
  // The SQL filter reads the table's columns: a live result's projection, applied after the
  // filter is bound, shows fewer of them.
  std::unique_ptr<TVZCursorFieldSource> FFilterSource;
  std::vector<TVZExecColumn> FColumns;
  // True until First reads a row.
  bool FEof = true;
  enum class TEditMode : uint8_t { emNone, emAppend, emEdit };
  // Set by Append or Edit and cleared by Store. It picks insert or post, and decides how
  // AssignFieldValue opens BLOB streams.
  TEditMode FEditMode = TEditMode::emNone;
  bool FWriteLocked = false;
  bool FExclusiveWriter = false;

  [[noreturn]] void RaiseRefused() const {
    throw EVZEngineError(FCursor->GetErrorCode(), FCursor->GetErrorMessage());
  }
};

void TVZTableExecTable::AssignFieldValue(int32_t columnNo, const TVZVariant& value) {
  // Column numbers are visible field numbers and are checked against the cursor first. Bytes
  // columns take binary data or 8-bit text raw. Non-BLOB columns and null values go through the
  // normal conversion. Other BLOBs are written through a stream.
  FCursor->RequireVisibleFieldNo(columnNo, 20193);
  const TVZFieldDef& field = FCursor->GetVisibleFieldDefs().GetFieldDef(columnNo);
  const bool bytesField = field.FBaseFieldType == TVZBaseFieldType::bftBytes ||
                          field.FBaseFieldType == TVZBaseFieldType::bftVarBytes;
  const TVZBaseFieldType valueType = value.GetDataType();
  if (bytesField && !value.IsNull() &&
      (valueType == TVZBaseFieldType::bftBlob || valueType == TVZBaseFieldType::bftChar ||
       valueType == TVZBaseFieldType::bftVarchar || valueType == TVZBaseFieldType::bftClob)) {
    // Binary data (MIMETOBIN) and 8-bit text are the column's bytes as they are: no value
    // conversion leads to a byte string, and without this they were stored as zeros.
    const bool text =
        valueType == TVZBaseFieldType::bftChar || valueType == TVZBaseFieldType::bftVarchar;
    // Text is taken through AnsiTextOf, binary data as the variant's whole data. Either way, the
    // bytes are rewrapped as a value of the column's own bytes type.
    const std::string_view bytes =
        text ? AnsiTextOf(value.GetBytes())
             : std::string_view(reinterpret_cast<const char*>(value.GetData()),
                                static_cast<size_t>(value.GetDataSize()));
    TVZVariant raw;
    raw.SetData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                field.FBaseFieldType, true);
    FCursor->SetFieldValue(raw, columnNo, FCursor->GetCurrentRecordBuffer(), false);
    return;
  }
  if (!field.IsBlob() || value.IsNull()) {
    FCursor->SetFieldValue(value, columnNo, FCursor->GetCurrentRecordBuffer(), false);
    return;
  }
  // Memo text in its own encoding (8-bit or UTF-16), anything else as its raw bytes.
  std::string bytes;
  // A wide memo gets UTF-16 code units, two bytes each. Any other BLOB gets string values
  // converted to the 8-bit code page, and other values as their raw data.
  if (IsStringType(value.GetDataType())) {
    if (field.FBaseFieldType == TVZBaseFieldType::bftWideClob) {
      const std::u16string text = value.GetAsWideString();
      bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    } else {
      bytes = UnicodeToAnsi(value.GetAsWideString());
    }
  } else {
    bytes.assign(reinterpret_cast<const char*>(value.GetData()),
                 static_cast<size_t>(value.GetDataSize()));
  }
  // The stream opens for insert after Append and for edit after Edit. With no edit mode, both
  // flags are false.
  TVZStream* stream = FCursor->InternalCreateBlobStream(FEditMode == TEditMode::emAppend,
                                                        FEditMode == TEditMode::emEdit, false,
                                                        TVZBLOBOpenMode::bomWrite, columnNo);
  if (stream == nullptr) RaiseRefused();
  // The guard closes the BLOB on every exit, including a failed SetSize or Write.
  TScopeGuard close([&] { FCursor->InternalCloseBLOB(columnNo); });
  stream->SetSize(0);
  stream->Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace

TVZTableExecEnvironment::TVZTableExecEnvironment(std::string databaseName, std::string sessionName,
                                                 TVZComponent* owner)
    : FDatabaseName(std::move(databaseName)), FSessionName(std::move(sessionName)), LOwner(owner) {
  // The result tables' databases join the process's list once, for its lifetime.
  static std::once_flag registered;
  // call_once makes the registration happen once even when environments are built on several
  // threads at the same moment. The data list owns both objects from then on.
  std::call_once(registered, [] {
    TVZDatabaseDataList& databases = TVZDatabaseDataList::Instance();
    databases.SetTemporaryDatabase(std::make_unique<TVZTemporaryDatabaseData>());
    databases.SetMemoryDatabase(std::make_unique<TVZMemoryDatabaseData>());
  });
}

std::unique_ptr<TVZExecTable> TVZTableExecEnvironment::OpenTable(const std::u16string& databaseName,
                                                                 const std::u16string& tableName,
                                                                 bool inMemory,
                                                                 const std::u16string& password) {
  try {
    // Picks the database: the in-memory one when asked, otherwise the query's database when no
    // name is given, otherwise a private component for the named file opened with the given
    // password.
    std::unique_ptr<TDatabaseHold> database;
    if (inMemory) {
      database = std::make_unique<TDatabaseHold>(FSessionName, kMemoryDatabaseName, LOwner);
    } else if (databaseName.empty()) {
      database = std::make_unique<TDatabaseHold>(FSessionName, FDatabaseName, LOwner);
    } else {
      database = std::make_unique<TDatabaseHold>(
          FSessionName, FileDatabase(FSessionName, FDatabaseName, databaseName, password, LOwner),
          LOwner);
    }
    return std::make_unique<TVZTableExecTable>(std::move(database), UnicodeToAnsi(tableName),
                                               inMemory, false);
  } catch (const std::exception& error) {
    // Any standard exception from opening the database or the table is rewrapped with the table
    // name and InMemory as 1 or 0. The original message is kept as its last part.
    throw EVZException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                       {Utf16ToUtf8(tableName), inMemory ? 1 : 0, error.what()});
  }
}

std::unique_ptr<TVZExecTable> TVZTableExecEnvironment::CreateResultTable(
    const std::vector<TVZExecColumn>& columns, const std::vector<TVZExecOrder>& indexes,
    bool inMemory) {
  auto table = std::make_unique<TVZTable>(LOwner);
  table->SetSessionName(FSessionName);
  if (inMemory) {
    table->SetInMemory(true);
  } else {
    table->SetTemporary(true);
  }
  // Result tables get a fresh GUID name and no database name, and are either in memory or
  // temporary.
  table->SetTableName("TEMPORARY_TABLE_" + NewGuidText());
  // A result table is temporary only when not in memory, and never kept, so it is deleted when the
  // exec table is freed.
  return MakeTable(std::move(table), columns, indexes, inMemory, !inMemory, false);
}

std::unique_ptr<TVZExecTable> TVZTableExecEnvironment::CreateTable(
    const std::u16string& databaseName, const std::u16string& tableName,
    const std::vector<TVZExecColumn>& columns, bool inMemory) {
  // During a transaction, only tables of the query's own database pass this check.
  if ((inMemory || !databaseName.empty()) && InTransaction())
    RaiseOutsideTransaction(databaseName, tableName, inMemory);
  auto table = std::make_unique<TVZTable>(LOwner);
  table->SetSessionName(FSessionName);
  if (inMemory) {
    table->SetInMemory(true);
  } else {
    table->SetDatabaseName(databaseName.empty() ? FDatabaseName : Utf16ToUtf8(databaseName));
  }
  table->SetTableName(UnicodeToAnsi(tableName));
  // Created with no indexes and kept, so the table outlives the exec table unless DeleteWhenFreed
  // is called.
  return MakeTable(std::move(table), columns, {}, inMemory, false, true);
}

std::unique_ptr<TVZExecTable> TVZTableExecEnvironment::MakeTable(
    std::unique_ptr<TVZTable> table, const std::vector<TVZExecColumn>& columns,
    const std::vector<TVZExecOrder>& indexes, bool inMemory, bool temporary, bool keep) {
  // Columns become field definitions under the same rule as schema columns: BLOBBlockSize is set
  // only when positive.
  for (const TVZExecColumn& column : columns) {
    TVZAdvFieldDef def;
    def.Name = Utf16ToUtf8(column.FieldName);
    def.DataType = column.FieldType;
    def.Size = column.FieldSize;
    def.BLOBCompressionAlgorithm = column.BLOBCompressionAlgorithm;
    def.BLOBCompressionMode = column.BLOBCompressionMode;
    if (column.BLOBBlockSize > 0) def.BLOBBlockSize = column.BLOBBlockSize;
    table->AdvFieldDefs().push_back(std::move(def));
  }
  // Each order becomes an index with a fresh GUID name. Unique orders make unique indexes, which
  // is why Post can return false on a repeated key.
  for (const TVZExecOrder& order : indexes) {
    TVZAdvIndexDef index;
    index.Name = "TEMPORARY_INDEX_" + NewGuidText();
    for (const std::u16string& name : order.FieldNames) {
      TVZIndexColumn column;
      column.FFieldName = Utf16ToUtf8(name);
      column.FDescending = Listed(order.DescFields, name);
      column.FCaseInsensitive = Listed(order.CaseInsFields, name);
      index.Columns.push_back(std::move(column));
    }
    index.Unique = order.Unique;
    table->AdvIndexDefs().push_back(std::move(index));
  }
  table->CreateTable();
  // The table name goes through UTF-16 into the 8-bit code page, the form the cursor opens.
  const std::string tableName = UnicodeToAnsi(Utf8ToUtf16(table->GetTableName()));
  // The database name is read from the component after CreateTable, and the exec table opens in
  // that database.
  const std::string database = table->GetDatabaseName();
  try {
    auto result = std::make_unique<TVZTableExecTable>(
        std::make_unique<TDatabaseHold>(FSessionName, database, LOwner), tableName, inMemory,
        temporary);
    // Until this line the table component is owned here. If opening throws, the catch deletes the
    // table just created.
    result->AdoptResultTable(std::move(table), keep);
    return result;
  } catch (...) {
    // The open error is the one to report.
    RunQuietly([&table] { table->DeleteTable(); });
    throw;
  }
}

std::unique_ptr<TVZExecSchemaTable> TVZTableExecEnvironment::OpenSchemaTable(
    const TVZSchemaTableName& name) {
  // The same transaction rule as CreateTable, applied to schema statements.
  if ((name.InMemory || !name.DatabaseName.empty()) && InTransaction())
    RaiseOutsideTransaction(name.DatabaseName, name.TableName, name.InMemory);
  return OpenTableSchema(FSessionName, FDatabaseName, name, LOwner);
}

void TVZTableExecEnvironment::StartTransaction() {
  // A temporary hold opens the query's database for this one call and closes it again at the end
  // of the statement.
  TDatabaseHold(FSessionName, FDatabaseName, LOwner).Database().StartTransaction();
}

bool TVZTableExecEnvironment::InTransaction() {
  // Looks the database up without opening it. A database the session does not have is never in a
  // transaction.
  const TVZDatabase* database =
      Sessions().GetSessionByName(FSessionName).FindDatabase(FDatabaseName);
  return database != nullptr && database->GetInTransaction();
}

void TVZTableExecEnvironment::Commit(bool flush) {
  // The same open, call and close pattern as StartTransaction.
  TDatabaseHold(FSessionName, FDatabaseName, LOwner).Database().Commit(flush);
}

void TVZTableExecEnvironment::Rollback() {
  // The same open, call and close pattern as StartTransaction.
  TDatabaseHold(FSessionName, FDatabaseName, LOwner).Database().Rollback();
}

}  // namespace vz
