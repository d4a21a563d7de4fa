// TVZTable: the dataset of one named table of a database. Adds to TVZDataSet the cursor
// opened on the table by name, the current index, search keys and ranges, and the table
// operations: create, delete, empty, rename, rename a column, add and delete indexes,
// import another dataset's rows, and restructure.
//
// Table operations on a closed component make a private cursor for the call and free it
// on every path; the database is held for their duration only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/components/dataset.h"
#include "storage/compression/compression.h"
#include "tables/meta/meta_object_def.h"

namespace vz {

class TVZCursor;

// A column as the table component describes it for creation and restructuring.
struct TVZAdvFieldDef {
  std::string Name;
  TVZAdvancedFieldType DataType = TVZAdvancedFieldType::aftUnknown;
  int32_t Size = 0;
  bool Required = false;
  TVZVariant DefaultValue;
  TVZVariant MinValue;
  TVZVariant MaxValue;
  TVZCompressionAlgorithm BLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = TVZFieldDef::kDefaultBLOBBlockSize;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = INT64_MAX;
  bool AutoincCycled = false;
  // The column's object id in the table it was read from (-1 for a new column); a
  // restructure copies values between columns of the same id.
  int32_t ObjectID = -1;
};

struct TVZAdvIndexDef {
  std::string Name;
  std::vector<TVZIndexColumn> Columns;  // names in UTF-8
  bool Unique = false;
  bool Primary = false;
};

struct TVZIndexOptions {
  bool Primary = false;
  bool Unique = false;
};

class TVZTable : public TVZDataSet {
 public:
  using TVZProgressEvent = std::function<void(TVZTable& sender, int percentDone, bool& doContinue)>;

  explicit TVZTable(TVZComponent* owner = nullptr);
  ~TVZTable() override;

  const std::string& GetTableName() const { return FTableName; }
  void SetTableName(const std::string& tableName);
  // The current index by name; empty for storage order.
  const std::string& GetIndexName() const;
  void SetIndexName(const std::string& indexName);
  // The current index by its columns ("a;b").
  const std::string& GetIndexFieldNames() const;
  void SetIndexFieldNames(const std::string& fieldNames);
  bool GetTemporary() const { return FTemporary; }
  // True also sets DatabaseName to "TEMP".
  void SetTemporary(bool temporary);
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool exclusive);
  bool GetDisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }

  // Definitions for CreateTable; RestructureTable changes the table to the Restructure
  // ones, which are filled with the current definitions whenever the table is opened.
  std::vector<TVZAdvFieldDef>& AdvFieldDefs() { return FAdvFieldDefs; }
  std::vector<TVZAdvIndexDef>& AdvIndexDefs() { return FAdvIndexDefs; }
  std::vector<TVZAdvFieldDef>& RestructureFieldDefs() { return FRestructureFieldDefs; }
  std::vector<TVZAdvIndexDef>& RestructureIndexDefs() { return FRestructureIndexDefs; }

  // True when the table exists; false without a database name or when the database
  // cannot be opened.
  bool Exists();
  void CreateTable();
  // Closes the component first.
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const std::string& newTableName);
  void RenameField(const std::string& fieldName, const std::string& newFieldName);
  // Field lists are names separated by ";".
  void AddIndex(const std::string& name, const std::string& fields,
                const std::string& caseInsFields = {}, const std::string& descFields = {},
                TVZIndexOptions options = {});
  void DeleteIndex(const std::string& name);
  // Names of the table's indexes.
  std::vector<std::string> GetIndexNames();

  // Replaces the definitions by the source's, creates the table and copies every row,
  // matching columns by name. True when nothing was added to `log`.
  bool ImportTable(TVZDataSet& source, std::string& log);
  bool ImportTable(TVZDataSet& source);
  // Changes the table to RestructureFieldDefs and RestructureIndexDefs, keeping the rows of
  // the columns that stay (matched by object id). A restructure that fails leaves the
  // table as it was. True on success.
  bool RestructureTable(std::string& log);

  // Search keys on the current index: SetKey, set the index fields, GotoKey.
  void SetKey();
  bool GotoKey();
  // Ranges on the current index: SetRangeStart/SetRangeEnd, set fields, ApplyRange.
  void SetRangeStart();
  void SetRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetKeyExclusive(bool exclusive);

  void SetOnImportProgress(TVZProgressEvent handler) { FOnImportProgress = std::move(handler); }
  void SetOnRestructureProgress(TVZProgressEvent handler) {
    FOnRestructureProgress = std::move(handler);
  }

 protected:
  std::unique_ptr<TVZCursor> CreateCursor() override;
  void AfterCursorOpened() override;
  void BeforeCursorClosed() override;

 private:
  enum class TKeyKind : uint8_t { kkSearch, kkRangeStart, kkRangeEnd };
  struct TKeyState {
    uint8_t* Buffer = nullptr;
    bool Exclusive = false;
    bool Set = false;
  };

  void CheckTableName() const;
  // A closed cursor for one table operation.
  std::unique_ptr<TVZCursor> NewCursor(bool forCall);
  // "Cannot perform '%s' operation on a database in transaction" with `code`.
  void CheckNotInTransaction(int32_t code, const char* operation);
  void ApplyCurrentIndex(TVZCursor& cursor);
  void BeginKey(TKeyKind kind);
  int32_t KeyFieldCountOf(const uint8_t* keyBuffer) const;
  void FreeKeyBuffers();
  // Copies every row of `source` into this open table; errors go to `errors`.
  bool CopyRecords(TVZDataSet& source, bool byObjectID, bool continueOnErrors, int rangeStart,
                   int rangeEnd, const TVZProgressEvent& progress, std::string& errors);
  // The definitions of the open table, as the component describes them.
  void ReadAdvDefs(std::vector<TVZAdvFieldDef>& fields, std::vector<TVZAdvIndexDef>& indexes);

  std::string FTableName;
  std::string FIndexText;
  bool FIndexByFields = false;
  bool FTemporary = false;
  bool FExclusive = false;
  bool FDisableTempFiles = false;
  std::vector<TVZAdvFieldDef> FAdvFieldDefs;
  std::vector<TVZAdvIndexDef> FAdvIndexDefs;
  std::vector<TVZAdvFieldDef> FRestructureFieldDefs;
  std::vector<TVZAdvIndexDef> FRestructureIndexDefs;
  TKeyState FKeys[3];
  TKeyKind FEditedKey = TKeyKind::kkSearch;
  TVZProgressEvent FOnImportProgress;
  TVZProgressEvent FOnRestructureProgress;
};

}  // namespace vz
