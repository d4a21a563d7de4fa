// TVZTable: the dataset of one named table of a database. Adds to TVZDataSet the cursor
// opened on the table by name, and, through one class per job, the table's definition
// and the operations that change it (TVZTableStructure), the current index
// (TVZTableCurrentIndex), search keys and ranges on it (TVZTableKeys), and importing and
// restructuring (TVZTableTransfer).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/components/dataset.h"
#include "access/components/table_current_index.h"
#include "access/components/table_keys.h"
#include "access/components/table_structure.h"
#include "access/components/table_transfer.h"

namespace vz {

class TVZCursor;

class TVZTable : public TVZDataSet {
 public:
  using TVZProgressEvent = TVZTableProgressEvent;

  explicit TVZTable(TVZComponent* owner = nullptr);
  ~TVZTable() override;

  const std::string& GetTableName() const { return FTableName; }
  void SetTableName(const std::string& tableName);
  // The current index by name; empty for storage order.
  const std::string& GetIndexName() const { return FCurrentIndex.GetIndexName(); }
  void SetIndexName(const std::string& indexName) { FCurrentIndex.SetIndexName(indexName); }
  // The current index by its columns ("a;b").
  const std::string& GetIndexFieldNames() const { return FCurrentIndex.GetIndexFieldNames(); }
  void SetIndexFieldNames(const std::string& fieldNames) {
    FCurrentIndex.SetIndexFieldNames(fieldNames);
  }
  bool GetTemporary() const { return FTemporary; }
  // True also sets DatabaseName to "TEMP".
  void SetTemporary(bool temporary);
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool exclusive);
  bool GetDisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }

  // Definitions for CreateTable; RestructureTable changes the table to the Restructure
  // ones, which are filled with the current definitions whenever the table is opened.
  std::vector<TVZAdvFieldDef>& AdvFieldDefs() { return FStructure.FieldDefs(); }
  std::vector<TVZAdvIndexDef>& AdvIndexDefs() { return FStructure.IndexDefs(); }
  std::vector<TVZAdvFieldDef>& RestructureFieldDefs() { return FStructure.RestructureFieldDefs(); }
  std::vector<TVZAdvIndexDef>& RestructureIndexDefs() { return FStructure.RestructureIndexDefs(); }

  // True when the table exists; false without a database name or when the database
  // cannot be opened.
  bool Exists() { return FStructure.Exists(); }
  void CreateTable() { FStructure.CreateTable(); }
  // Closes the component first.
  void DeleteTable() { FStructure.DeleteTable(); }
  void EmptyTable() { FStructure.EmptyTable(); }
  void RenameTable(const std::string& newTableName) { FStructure.RenameTable(newTableName); }
  // RenameField and DeleteIndex raise "Cannot perform '%s' operation on a database in
  // transaction" (20177, 20176) while the session is in a transaction.
  void RenameField(const std::string& fieldName, const std::string& newFieldName) {
    FStructure.RenameField(fieldName, newFieldName);
  }
  // Field lists are names separated by ";".
  void AddIndex(const std::string& name, const std::string& fields,
                const std::string& caseInsFields = {}, const std::string& descFields = {},
                TVZIndexOptions options = {}) {
    FStructure.AddIndex(name, fields, caseInsFields, descFields, options);
  }
  void DeleteIndex(const std::string& name) { FStructure.DeleteIndex(name); }
  void DeleteAllIndexes() { FStructure.DeleteAllIndexes(); }
  // Names of the table's indexes.
  std::vector<std::string> GetIndexNames() { return FStructure.GetIndexNames(); }

  // For the SQL engine, on the open table (10311, 10514, 10319 "Nil pointer occured" when
  // closed). Field lists name columns; "DESC" and "NO_CASE" words as index definitions
  // take them; empty word lists mean ascending and case-sensitive. FindOrCreateIndex answers an
  // index serving the columns, made as a temporary index when none exists.
  std::string FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& ascDescList, bool& isCreated,
                                const std::vector<std::string>& caseSensitivityList = {}) {
    return FCurrentIndex.FindOrCreateIndex(fieldNames, ascDescList, isCreated, caseSensitivityList);
  }
  bool IndexExists(const std::vector<std::string>& fieldNames,
                   const std::vector<std::string>& ascDescList,
                   const std::vector<std::string>& caseSensitivityList = {}) {
    return FCurrentIndex.IndexExists(fieldNames, ascDescList, caseSensitivityList);
  }
  // Shows one row per distinct value of the columns; the current index becomes the one
  // that orders them.
  void ApplyDistinct(const std::vector<std::string>& fieldNames,
                     const std::vector<std::string>& ascDescList,
                     const std::vector<std::string>& caseSensitivityList = {}) {
    FCurrentIndex.ApplyDistinct(fieldNames, ascDescList, caseSensitivityList);
  }
  // The last value handed out for an auto-increment column (field number from 0).
  int64_t LastAutoincValue(int32_t fieldIndex);
  int64_t LastAutoincValue(const std::string& fieldName);

  // Replaces the definitions by the source's, creates the table and copies every row,
  // matching columns by name. True when nothing was added to `log`.
  bool ImportTable(TVZDataSet& source, std::string& log) {
    return FTransfer.ImportTable(source, log);
  }
  bool ImportTable(TVZDataSet& source);
  // Changes the table to RestructureFieldDefs and RestructureIndexDefs, keeping the rows of
  // the columns that stay (matched by object id). A restructure that fails leaves the
  // table as it was. True on success.
  bool RestructureTable(std::string& log) { return FTransfer.RestructureTable(log); }

  // Search keys on the current index: SetKey (or EditKey to keep the values set before),
  // set the index fields, then GotoKey for the equal row or GotoNearest for the first row
  // at or after the key (the last row when there is none). FindKey and FindNearest do all
  // three with values for the first index fields.
  void SetKey() { FKeys.SetKey(); }
  void EditKey() { FKeys.EditKey(); }
  bool GotoKey() { return FKeys.GotoKey(); }
  void GotoNearest() { FKeys.GotoNearest(); }
  bool FindKey(const std::vector<TVZVariant>& keyValues) { return FKeys.FindKey(keyValues); }
  void FindNearest(const std::vector<TVZVariant>& keyValues) { FKeys.FindNearest(keyValues); }
  // Ranges on the current index: SetRangeStart/SetRangeEnd (or the Edit forms), set fields,
  // ApplyRange. SetRange does it all with values for the first index fields.
  void SetRangeStart() { FKeys.SetRangeStart(); }
  void SetRangeEnd() { FKeys.SetRangeEnd(); }
  void EditRangeStart() { FKeys.EditRangeStart(); }
  void EditRangeEnd() { FKeys.EditRangeEnd(); }
  void SetRange(const std::vector<TVZVariant>& startValues,
                const std::vector<TVZVariant>& endValues) {
    FKeys.SetRange(startValues, endValues);
  }
  void ApplyRange() { FKeys.ApplyRange(); }
  void CancelRange() { FKeys.CancelRange(); }
  // Of the key being set: whether the bound itself is left out of a range, and how many
  // index fields count (0: as many as were given values, left to right).
  bool GetKeyExclusive() const { return FKeys.GetKeyExclusive(); }
  void SetKeyExclusive(bool exclusive) { FKeys.SetKeyExclusive(exclusive); }
  int32_t GetKeyFieldCount() const { return FKeys.GetKeyFieldCount(); }
  void SetKeyFieldCount(int32_t count) { FKeys.SetKeyFieldCount(count); }
  // Whether another session holds a lock on the current row.
  bool IsRecordLocked();

  void SetOnImportProgress(TVZProgressEvent handler) {
    FTransfer.SetOnImportProgress(std::move(handler));
  }
  void SetOnRestructureProgress(TVZProgressEvent handler) {
    FTransfer.SetOnRestructureProgress(std::move(handler));
  }

 protected:
  std::unique_ptr<TVZCursor> CreateCursor() override;
  void AfterCursorOpened() override;
  void BeforeCursorClosed() override;

 private:
  // The job classes work on the component's state and its dataset's protected operations.
  friend class TVZTableStructure;
  friend class TVZTableCurrentIndex;
  friend class TVZTableKeys;
  friend class TVZTableTransfer;

  void CheckTableName() const;
  // A closed cursor for one table operation.
  std::unique_ptr<TVZCursor> NewCursor(bool forCall);
  // "Cannot perform '%s' operation on a database in transaction" with `code`.
  void CheckNotInTransaction(int32_t code, const char* operation);

  std::string FTableName;
  bool FTemporary = false;
  bool FExclusive = false;
  bool FDisableTempFiles = false;
  TVZTableStructure FStructure{*this};
  TVZTableCurrentIndex FCurrentIndex{*this};
  TVZTableKeys FKeys{*this};
  TVZTableTransfer FTransfer{*this};
};

}  // namespace vz
