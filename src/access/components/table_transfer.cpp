/*
 * Copies rows into a table component, either from any dataset imported as a new table or from the
 * table's own old copy when it is restructured. ImportTable creates the table from the source's
 * definitions and copies by column name, going on past errors. RestructureTable sets the table
 * aside under a new name, creates the new one under the former name and copies by column object
 * id, stopping at the first error. Both copy through CopyRecords into an open table, which moves
 * along the source with StepSource.
 */
#include "access/components/table_transfer.h"

#include <algorithm>
#include <vector>

#include "access/components/table.h"
#include "access/components/table_text.h"
#include "platform/guid.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"

namespace vz {
namespace {

using table_text::Ansi;
using table_text::Utf8;

// Each put replaces the first remaining marker of its kind, so values go in left to right; with an
// empty field the field's "%s" is left for the reason.
std::string FormatCopyError(const char* format, const std::string& table, int64_t recordNo,
                            const std::string& field, const std::string& reason) {
  std::string text = format;
  auto put = [&text](const std::string& marker, const std::string& value) {
    const size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), value);
  };
  put("%s", table);
  put("%d", std::to_string(recordNo));
  if (!field.empty()) put("%s", field);
  put("%s", reason);
  return text;
}

}  // namespace

bool TVZTableTransfer::CopyRecords(TVZDataSet& source, bool byObjectID, bool continueOnErrors,
                                   int rangeStart, int rangeEnd,
                                   const TVZTableProgressEvent& progress, std::string& errors) {
  const std::vector<TVZAdvFieldDef>& advFieldDefs = FTable.AdvFieldDefs();
  struct TPair {
    TField* Source;
    TField* Destination;
  };
  std::vector<TPair> pairs;
  for (int32_t i = 0; i < FTable.GetFieldCount(); ++i) {
    TField& destination = FTable.GetField(i);
    TField* found = nullptr;
    // By object id, the destination's name finds its definition, and the source field whose
    // definition carries that id is taken, the last one if several do; an id of -1, a new column,
    // matches nothing.
    if (byObjectID) {
      const auto adv =
          std::find_if(advFieldDefs.begin(), advFieldDefs.end(), [&](const TVZAdvFieldDef& def) {
            return SameObjectName(Ansi(def.Name), Ansi(destination.GetFieldName()));
          });
      for (int32_t s = 0; adv != advFieldDefs.end() && adv->ObjectID != -1 &&
                          s < source.GetVZFieldDefs().GetCount();
           ++s) {
        if (source.GetVZFieldDefs().GetFieldDef(s).FObjectID == adv->ObjectID) {
          found = &source.GetField(s);
        }
      }
    } else {
      found = source.FindField(destination.GetFieldName());
    }
    // A destination field without a matching source field is never written.
    if (found != nullptr) pairs.push_back({found, &destination});
  }
  const int64_t count = source.GetRecordCount();
  const int width = rangeEnd - rangeStart;
  // Progress is raised every `every` rows: count / width + 1, kept between 1 and 30. For 1000 rows
  // over 0..99 that is 1000 / 99 + 1 = 11; for 100000 rows over 0..100 it is capped at 30.
  const int64_t step = width <= 0 ? 1 : count / width + 1;
  const int64_t every = std::max<int64_t>(1, std::min<int64_t>(step, 30));
  int64_t recordNo = 0;
  for (bool hasRow = StepSource(source, true, continueOnErrors, recordNo, errors); hasRow;
       hasRow = StepSource(source, false, continueOnErrors, recordNo, errors)) {
    recordNo++;
    FTable.Insert();
    for (const TPair& pair : pairs) {
      try {
        if (pair.Source->IsBlob() && pair.Destination->IsBlob()) {
          static_cast<TBlobField*>(pair.Destination)
              ->SetBlobBytes(static_cast<TBlobField*>(pair.Source)->GetBlobBytes());
        } else {
          pair.Destination->SetValue(pair.Source->GetValue());
        }
      } catch (const std::exception& error) {
        // When going on, the failing field is cleared, so the row is still posted with that field
        // null.
        if (!continueOnErrors) throw;
        pair.Destination->Clear();
        errors += FormatCopyError(
            "Error copying table \"%s\". Record #%d, field '%s' was copied with Null value due "
            "to error: %s\r\n",
            FTable.GetTableName(), recordNo, pair.Destination->GetFieldName(), error.what());
      }
    }
    try {
      FTable.Post();
    } catch (const std::exception& error) {
      FTable.Cancel();
      if (!continueOnErrors) throw;
      errors += FormatCopyError(
          "Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n",
          FTable.GetTableName(), recordNo, {}, error.what());
    }
    if (progress && recordNo % every == 0 && count > 0) {
      bool doContinue = true;
      // Rounded to the nearest and shifted into the range: row 500 of 1000 over 0..99 gives (49500
      // + 500) / 1000 + 0 = 50.
      const int percent = static_cast<int>((recordNo * width + count / 2) / count) + rangeStart;
      progress(FTable, percent, doContinue);
      if (!doContinue) {
        errors += "Terminated by User.\r\n";
        return false;
      }
    }
  }
  return true;
}

bool TVZTableTransfer::StepSource(TVZDataSet& source, bool first, bool continueOnErrors,
                                  int64_t& recordNo, std::string& errors) {
  try {
    first ? source.First() : source.Next();
    return !source.GetEof();
  } catch (const std::exception&) {
    if (!continueOnErrors) throw;
  }
  // The row after `recordNo` cannot be read: it is noted, and the rows after it are
  // reached by their numbers, so one damaged row costs only itself.
  const int64_t count = source.GetRecordCount();
  // Each pass counts one unreadable row and tries to stand on the next by its 1-based number. With
  // rows 1 and 2 read, a failing Next notes row 3 and moves to row 4; the caller's increment then
  // makes recordNo 4. Past the last row the copy ends.
  for (;;) {
    ++recordNo;
    errors += "Record #" + std::to_string(recordNo) + " corrupted and skipped.\r\n";
    if (recordNo >= count) return false;
    try {
      source.SetRecNo(recordNo + 1);
      if (source.GetRecNo() == recordNo + 1) return true;
    } catch (const std::exception&) {
    }
  }
}

bool TVZTableTransfer::ImportTable(TVZDataSet& source, std::string& log) {
  // The log as it came in: the import succeeds only if nothing is appended to it.
  const std::string startLog = log;
  FTable.CheckInactive();
  std::vector<TVZAdvFieldDef>& fields = FTable.AdvFieldDefs();
  std::vector<TVZAdvIndexDef>& indexes = FTable.AdvIndexDefs();
  fields.clear();
  indexes.clear();
  const bool sourceWasActive = source.GetActive();
  if (!sourceWasActive) source.Open();
  // Closes the source only if it was opened here; the guard declared later closes the new table
  // first.
  TScopeGuard closeSource(Quietly([&] {
    if (!sourceWasActive) source.Close();
  }));
  // A table component source gives its full definitions, indexes included; any other dataset gives
  // only names, types and sizes, and no indexes.
  if (auto* table = dynamic_cast<TVZTable*>(&source)) {
    table->FStructure.ReadOpenTable(fields, indexes);
  } else {
    for (int32_t i = 0; i < source.GetVZFieldDefs().GetCount(); ++i) {
      const TVZFieldDef& def = source.GetVZFieldDefs().GetFieldDef(i);
      TVZAdvFieldDef field;
      field.Name = Utf8(def.FName);
      field.DataType = def.FAdvancedFieldType;
      field.Size = def.FFieldSize;
      fields.push_back(std::move(field));
    }
  }
  for (TVZAdvFieldDef& field : fields) field.ObjectID = -1;
  try {
    FTable.CreateTable();
  } catch (const std::exception& error) {
    log += std::string("Error importing table. Cannot create table due to error: ") + error.what() +
           "\r\n";
    return false;
  }
  FTable.Open();
  TScopeGuard closeThis(Quietly([this] { FTable.Close(); }));
  std::string errors;
  // The result is not needed: a stop by the handler also leaves "Terminated by User." in `errors`,
  // so the log changes and false comes back.
  CopyRecords(source, false, true, 0, 100, FOnImportProgress, errors);
  if (!errors.empty()) {
    log += "Error importing table. Cannot copy data due to error: " + errors + "\r\n";
  }
  return log == startLog;
}

bool TVZTableTransfer::RestructureTable(std::string& log) {
  FTable.CheckInactive();
  FTable.CheckTableName();
  const std::string formerName = FTable.GetTableName();
  // The set-aside name joins the former name with a new GUID text, e.g. a table PARTS becomes
  // OLD_PARTS_ followed by that text.
  const std::string oldName = "OLD_" + formerName + "_" + NewGuidText();
  FTable.RenameTable(oldName);
  // Puts the table back under its former name, dropping a half-made new one.
  auto undoRename = [&] {
    if (FTable.GetTableName() == formerName) return;
    TVZTable partial;
    partial.SetDatabaseName(FTable.GetDatabaseName());
    partial.SetSessionName(FTable.GetSessionName());
    partial.SetTableName(formerName);
    if (partial.Exists()) partial.DeleteTable();
    FTable.RenameTable(formerName);
  };
  try {
    TVZTable target;
    target.SetDatabaseName(FTable.GetDatabaseName());
    target.SetSessionName(FTable.GetSessionName());
    target.FTemporary = FTable.FTemporary;
    target.SetTableName(formerName);
    target.AdvFieldDefs() = FTable.RestructureFieldDefs();
    target.AdvIndexDefs() = FTable.RestructureIndexDefs();
    try {
      target.CreateTable();
    } catch (const std::exception& error) {
      log += std::string("Error restructuring table. Cannot create table due to error: ") +
             error.what() + "\r\n";
      const auto* engineError = dynamic_cast<const EVZException*>(&error);
      // Engine error 20182 during creation becomes, once the rename is undone, error 20180 naming
      // this operation; any other failure only logs and returns false.
      const bool inTransaction = engineError != nullptr && engineError->NativeError() == 20182;
      undoRename();
      if (inTransaction) {
        throw EVZException(20180, "Cannot perform '%s' operation on a database in transaction",
                           {"RestructureTable"});
      }
      return false;
    }
    FTable.Open();
    target.Open();
    std::string errors;
    bool copied = false;
    // A throw is kept as text in `errors` with `copied` still false, so both tables are closed
    // before the failure is handled.
    try {
      copied =
          target.FTransfer.CopyRecords(FTable, true, false, 0, 99, FOnRestructureProgress, errors);
    } catch (const std::exception& error) {
      errors += error.what();
    }
    target.Close();
    FTable.Close();
    if (!copied) {
      log += "Error restructuring table. Cannot copy data due to error: " + errors + "\r\n";
      target.DeleteTable();
      FTable.RenameTable(formerName);
      return false;
    }
    bool result = true;
    try {
      // If the old table cannot be deleted it stays under its set-aside name, while the component
      // is pointed at the new table.
      FTable.DeleteTable();
    } catch (const std::exception& error) {
      log += std::string("Error restructuring table. Cannot delete table due to error: ") +
             error.what() + "\r\n";
      result = false;
    }
    // Set directly: the new table already has this name, so nothing is renamed.
    FTable.FTableName = formerName;
    return result;
  } catch (...) {
    FTable.Close();
    undoRename();
    throw;
  }
}

}  // namespace vz
