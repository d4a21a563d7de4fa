// TVZDataSet: the common base of the table and query components. It adapts the dataset
// protocol programs use (open, close, move through rows, read and write fields by name,
// stream BLOB fields) to an engine cursor, which it owns while open (a cursor handed in by
// a prepared statement is only borrowed).
//
//   inactive --Open--> browse --Edit/Insert--> edit/insert --Post/Cancel--> browse
//   browse --SetKey/SetRangeStart/SetRangeEnd--> setting a key --GotoKey/ApplyRange--> browse
//
// The dataset keeps one current row in its own record buffer (the cursor's layout: field
// values, then the 6-byte record identifier and the bookmark flag). While open it holds
// its database through its session (OpenDatabase / CloseDatabase). A failed Open leaves it
// inactive with the database released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/components/component.h"
#include "access/components/fields.h"
#include "tables/data/cursor.h"
#include "tables/meta/meta_object_defs.h"
#include "tables/records/navigation_info.h"

namespace vz {

class TVZDatabase;

enum class TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey };

// Why a dataset holds its database attached; the database stays attached while any is held.
enum class TVZDatabaseHold : uint8_t {
  dhOpen,       // the dataset is open
  dhStatement,  // a query runs a statement that returns no rows
  dhTable,      // a table operation (create, delete, empty, rename, exists)
  dhIndex,      // an index is added or deleted
};

class TVZDataSet : public TVZComponent, public TVZFieldOwner {
 public:
  explicit TVZDataSet(TVZComponent* owner = nullptr);
  // Closes the dataset; errors are swallowed.
  ~TVZDataSet() override;

  void Open();
  void Close();
  bool GetActive() const { return FState != TDataSetState::dsInactive; }
  void SetActive(bool active);
  TDataSetState GetState() const { return FState; }

  const std::string& GetDatabaseName() const { return FDatabaseName; }
  // "MEMORY" (ignoring case) also makes the dataset an in-memory one.
  void SetDatabaseName(const std::string& databaseName);
  const std::string& GetSessionName() const { return FSessionName; }
  void SetSessionName(const std::string& sessionName);
  bool GetInMemory() const { return FInMemory; }
  // True also sets DatabaseName to "MEMORY".
  void SetInMemory(bool inMemory);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);
  const std::string& GetCurrentVersion() const { return FCurrentVersion; }

  // Navigation. Eof: a Next found no following row, or the dataset is empty.
  void First();
  void Last();
  void Next();
  void Prior();
  bool GetEof() const { return FEof; }
  bool GetBof() const { return FBof; }
  bool IsEmpty() const { return !FHasRow; }
  int64_t GetRecordCount();
  int64_t GetRecNo();
  void SetRecNo(int64_t recNo);
  // Re-reads the current row.
  void Refresh();

  int32_t GetFieldCount() const { return FFields.GetCount(); }
  TField& GetField(int32_t index) const { return FFields.GetField(index); }
  TField* FindField(const std::string& fieldName) const { return FFields.FindField(fieldName); }
  // Ignoring case; "Field '%s' not found" (component error) for a miss.
  TField& FieldByName(const std::string& fieldName) const;

  // Editing. Failed edits raise EVZEngineError with the cursor's code.
  void Insert();
  void Append() { Insert(); }
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  // Streams of BLOB and memo fields; a write mode on a read-only dataset raises 10107, a
  // writing stream outside editing 10111.
  std::unique_ptr<TVZAbstractStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  // Browsing, the cursor reads the value whole without a stream of the dataset's own.
  std::string ReadBlobBytes(TField& field) override;

  // The engine's definitions of the open table or result.
  const TVZFieldDefs& GetVZFieldDefs() const { return FVZFieldDefs; }
  const TVZIndexDefs& GetVZIndexDefs() const { return FVZIndexDefs; }
  const TVZConstraintDefs& GetVZConstraintDefs() const { return FVZConstraintDefs; }
  TVZCursor* GetHandle() const { return FHandle.get(); }
  TVZDatabase* GetDatabase() const { return FDatabase; }

  // TVZFieldOwner.
  std::span<const uint8_t> GetReadBuffer() const override;
  std::span<uint8_t> GetWriteBuffer(const TField& field) override;
  void FieldChanged(TField& field) override;

 protected:
  // The cursor of an opening dataset, open on its table or result; the dataset owns it until
  // it closes. Null when none can be made; the base class makes none.
  virtual std::unique_ptr<TVZCursor> CreateCursor();
  // Runs after the fields are built, before the first row is read.
  virtual void AfterCursorOpened() {}
  virtual void BeforeCursorClosed() {}

  // Attaches the database with the first reason held and releases it with the last.
  void HoldDatabase(TVZDatabaseHold reason, bool held);
  // The database must be attached.
  TVZDatabase& RequireDatabase();
  void CheckInactive() const;
  void CheckBrowseMode();
  // Raises EVZEngineError for the cursor's error code, when it is not 0.
  void CheckCursorError() const;
  // Reads a row into the current record buffer; true when one was there.
  bool FetchRecord(TVZGetRecordMode mode);
  // Key buffer (editing a search key or range bound) or nothing.
  uint8_t* GetKeyBuffer() const { return FKeyBuffer; }
  void BeginSetKey(uint8_t* keyBuffer);
  void EndSetKey();
  // Shows the cursor's current record (after a key search moved the cursor); false when
  // it cannot be read.
  bool SyncToCursor();
  // The effective read-only state the cursor reports.
  void TakeReadOnly(bool readOnly) { FReadOnly = readOnly; }
  // The index definitions shown become the cursor's again (after it added or dropped one).
  void RefreshIndexDefs();

 private:
  TVZFieldDefs FVZFieldDefs;
  TVZIndexDefs FVZIndexDefs;
  TVZConstraintDefs FVZConstraintDefs;
  void OpenCursor();
  void BuildFields();
  void FreeBuffers();
  void ReleaseCursor();
  // After an edit that moved or removed the current row: shows a row near it.
  void Resync();

  std::string FCurrentVersion = "7.05 ";
  std::unique_ptr<TVZCursor> FHandle;
  std::string FSessionName;
  std::vector<TVZDatabaseHold> FDatabaseHolds;
  TVZDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  bool FInMemory = false;
  bool FReadOnly = false;
  TDataSetState FState = TDataSetState::dsInactive;
  TVZLentRecordBuffer FActiveBuffer;
  TVZLentRecordBuffer FSavedBuffer;  // the row as it was before Edit or Insert
  uint8_t* FKeyBuffer = nullptr;
  bool FHasRow = false;
  bool FEof = true;
  bool FBof = true;
  TFields FFields;
};

}  // namespace vz
