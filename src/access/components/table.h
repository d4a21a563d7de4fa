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
#include "tables/search_condition.h"

namespace vz {

class TVZCursor;

// A column as the table component describes it for creation and restructuring.
struct TVZAdvFieldDef {
  std::string Name{};
  TVZAdvancedFieldType DataType = TVZAdvancedFieldType::aftUnknown;
  int32_t Size = 0;
  bool Required = false;
  TVZVariant DefaultValue{};
  TVZVariant MinValue{};
  TVZVariant MaxValue{};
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
  std::string Name{};
  std::vector<TVZIndexColumn> Columns{};  // names in UTF-8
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
  // RenameField and DeleteIndex raise "Cannot perform '%s' operation on a database in
  // transaction" (20177, 20176) while the session is in a transaction.
  void RenameField(const std::string& fieldName, const std::string& newFieldName);
  // Field lists are names separated by ";".
  void AddIndex(const std::string& name, const std::string& fields,
                const std::string& caseInsFields = {}, const std::string& descFields = {},
                TVZIndexOptions options = {});
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();
  // Names of the table's indexes.
  std::vector<std::string> GetIndexNames();

  // For the SQL engine, on the open table (10311, 10514, 10319 "Nil pointer occured" when
  // closed). Field lists name columns; "DESC" and "NO_CASE" words as index definitions
  // take them; empty word lists mean ascending and case-sensitive. FindOrCreateIndex answers an
  // index serving the columns, made as a temporary index when none exists.
  std::string FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& ascDescList, bool& isCreated,
                                const std::vector<std::string>& caseSensitivityList = {});
  bool IndexExists(const std::vector<std::string>& fieldNames,
                   const std::vector<std::string>& ascDescList,
                   const std::vector<std::string>& caseSensitivityList = {});
  // Shows one row per distinct value of the columns; the current index becomes the one
  // that orders them.
  void ApplyDistinct(const std::vector<std::string>& fieldNames,
                     const std::vector<std::string>& ascDescList,
                     const std::vector<std::string>& caseSensitivityList = {});
  // The last value handed out for an auto-increment column (field number from 0).
  int64_t LastAutoincValue(int32_t fieldIndex);
  int64_t LastAutoincValue(const std::string& fieldName);

  // Replaces the definitions by the source's, creates the table and copies every row,
  // matching columns by name. True when nothing was added to `log`.
  bool ImportTable(TVZDataSet& source, std::string& log);
  bool ImportTable(TVZDataSet& source);
  // Changes the table to RestructureFieldDefs and RestructureIndexDefs, keeping the rows of
  // the columns that stay (matched by object id). A restructure that fails leaves the
  // table as it was. True on success.
  bool RestructureTable(std::string& log);

  // Search keys on the current index: SetKey (or EditKey to keep the values set before),
  // set the index fields, then GotoKey for the equal row or GotoNearest for the first row
  // at or after the key (the last row when there is none). FindKey and FindNearest do all
  // three with values for the first index fields.
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<TVZVariant>& keyValues);
  void FindNearest(const std::vector<TVZVariant>& keyValues);
  // Ranges on the current index: SetRangeStart/SetRangeEnd (or the Edit forms), set fields,
  // ApplyRange. SetRange does it all with values for the first index fields.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void SetRange(const std::vector<TVZVariant>& startValues,
                const std::vector<TVZVariant>& endValues);
  void ApplyRange();
  void CancelRange();
  // Of the key being set: whether the bound itself is left out of a range, and how many
  // index fields count (0: as many as were given values, left to right).
  bool GetKeyExclusive() const;
  void SetKeyExclusive(bool exclusive);
  int32_t GetKeyFieldCount() const;
  void SetKeyFieldCount(int32_t count);
  // Whether another session holds a lock on the current row.
  bool IsRecordLocked();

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
    int32_t FieldCount = 0;
  };

  void CheckTableName() const;
  // A closed cursor for one table operation.
  std::unique_ptr<TVZCursor> NewCursor(bool forCall);
  // "Cannot perform '%s' operation on a database in transaction" with `code`.
  void CheckNotInTransaction(int32_t code, const char* operation);
  void ApplyCurrentIndex(TVZCursor& cursor);
  void BeginKey(TKeyKind kind, bool clear);
  // Sets the first fields of the current index to `values` in the key being set.
  void SetKeyValues(const std::vector<TVZVariant>& values);
  // The current index's field numbers (from 0), in key order.
  std::vector<int32_t> IndexFieldNos() const;
  int32_t KeyFieldCountOf(const TKeyState& key) const;
  // Hands the search key to the cursor and makes the row it finds current.
  bool SeekKey(TVZSearchCondition condition);
  void FreeKeyBuffers();
  // Copies every row of `source` into this open table; errors go to `errors`.
  bool CopyRecords(TVZDataSet& source, bool byObjectID, bool continueOnErrors, int rangeStart,
                   int rangeEnd, const TVZProgressEvent& progress, std::string& errors);
  // Moves `source` to its first or next row; false after the last. A row that cannot be
  // read raises, or, when the copy goes on past errors, is noted in `errors` and counted
  // in `recordNo`.
  bool StepSource(TVZDataSet& source, bool first, bool continueOnErrors, int64_t& recordNo,
                  std::string& errors);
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
