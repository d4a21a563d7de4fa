/*
 * Builds a sample reminder file through the database components. It creates and opens the
 * database, then defines table "verk" with DefineVerk before CreateTable and Open. The field
 * objects are looked up once and filled for every inserted row. TSampleReminders supplies the
 * rows, and they are committed in batches of kRowsPerCommit.
 */
#include "sample_database.h"

#include "access/components/components.h"
#include "sample_reminders.h"

namespace vz {
namespace {

// Rows per transaction: large enough that commits cost little, small enough that the
// transaction's pages stay few.
constexpr int64_t kRowsPerCommit = 20000;

// Clears any field and index definitions the table object already holds, so only these three
// columns and the primary index on id remain; the index on DagsTimi is added only when requested.
void DefineVerk(TVZTable& table, bool dagsTimiIndex) {
  using enum TVZAdvancedFieldType;
  table.SetTableName("verk");
  table.AdvFieldDefs().clear();
  table.AdvFieldDefs().push_back({.Name = "id", .DataType = aftInteger, .Required = true});
  table.AdvFieldDefs().push_back({.Name = "DagsTimi", .DataType = aftDateTime});
  table.AdvFieldDefs().push_back({.Name = "Texti", .DataType = aftMemo});
  table.AdvIndexDefs().clear();
  table.AdvIndexDefs().push_back(
      {.Name = "idxId", .Columns = {{.FFieldName = "id"}}, .Primary = true});
  if (dagsTimiIndex) {
    table.AdvIndexDefs().push_back(
        {.Name = "idxDagsTimi", .Columns = {{.FFieldName = "DagsTimi"}}});
  }
}

}  // namespace

void CreateSampleDatabase(const std::string& path, const TSampleDatabaseOptions& options) {
  TVZDatabase database;
  database.SetDatabaseName("QLSampleData");
  database.SetDatabaseFileName(path);
  database.SetSilentMode(true);
  database.CreateDatabase();
  database.Open();
  TVZTable table;
  table.SetDatabaseName("QLSampleData");
  DefineVerk(table, options.DagsTimiIndex);
  table.CreateTable();
  table.Open();
  TField& id = table.FieldByName("id");
  TField& dagsTimi = table.FieldByName("DagsTimi");
  TField& texti = table.FieldByName("Texti");
  // An ordered row count of 0 makes the generator pick each day at random; passing Rows spreads
  // the days along the row order instead.
  TSampleReminders reminders(options.FirstDay, options.Days, options.Seed,
                             options.DateOrdered ? options.Rows : 0);
  // A transaction starts before the first row and again every kRowsPerCommit rows, after
  // committing the previous one. With 45000 rows, commits happen at rows 20000 and 40000, and the
  // last 5000 rows are committed after the loop.
  for (int64_t done = 0; done < options.Rows; ++done) {
    if (done % kRowsPerCommit == 0) {
      if (database.GetInTransaction()) database.Commit();
      database.StartTransaction();
    }
    const TSampleReminder& row = reminders.Next();
    table.Insert();
    id.SetAsInteger(row.Id);
    dagsTimi.SetAsDateTime(VZDateTimeToDateTime(row.DagsTimi));
    texti.SetAsString(row.Texti);
    table.Post();
  }
  // Commits the last, partial batch; with zero rows no transaction was ever started, hence the
  // check.
  if (database.GetInTransaction()) database.Commit();
}

}  // namespace vz
