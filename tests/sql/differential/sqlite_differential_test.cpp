// Random SELECTs over random tables with NULLs, run in this engine and in SQLite, results
// compared as multisets (as sequences where ORDER BY fixes the order). The number of
// queries comes from QL_DIFF_QUERIES (default 2000) and the first seed from QL_DIFF_SEED;
// every failure names the seed, the tables and the statement, so that it can be replayed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "access/components/components.h"
#include "access/query/query.h"
#include "sql/differential/query_generator.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

using TRows = std::vector<std::string>;

// Numbers compare by value (whole numbers and averages print alike); NULL as NULL.
std::string Normalized(bool isNull, const std::string& text) {
  // A real NULL becomes the bare word NULL, while a text value is quoted below, so the two never
  // compare equal.
  if (isNull) return "NULL";
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // Only text that parses fully as a number is treated as one. %.6g prints 2 and 2.0 both as "2"
  // and 2.5 as "2.5", and the zero test turns -0 into "0".
  if (!text.empty() && end != nullptr && *end == '\0') {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", number == 0 ? 0.0 : number);
    return buffer;
  }
  return "'" + text + "'";
}

class TSqliteDatabase {
 public:
  // Each instance opens its own in-memory database, which disappears when it is closed.
  TSqliteDatabase() { sqlite3_open(":memory:", &FDatabase); }
  ~TSqliteDatabase() { sqlite3_close(FDatabase); }
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  void Execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDatabase, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      // The error message is copied before sqlite3_free releases it, and the thrown text includes
      // the failing statement.
      throw std::runtime_error("sqlite: " + message + " in " + sql);
    }
  }

  // Rows as TAB-joined normalized cells; false with `error` when SQLite refuses.
  bool Query(const std::string& sql, TRows& rows, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDatabase, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(FDatabase);
      return false;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // The type is checked apart from the text because NULL comes back as a null text pointer,
        // which is then passed on as an empty string.
        const bool isNull = sqlite3_column_type(statement, i) == SQLITE_NULL;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        row += (i > 0 ? "\t" : "") + Normalized(isNull, text != nullptr ? text : "");
      }
      rows.push_back(row);
    }
    // Any ending other than SQLITE_DONE is an error; rows already collected stay in rows, but
    // false is returned.
    if (step != SQLITE_DONE) error = sqlite3_errmsg(FDatabase);
    sqlite3_finalize(statement);
    return step == SQLITE_DONE;
  }

 private:
  sqlite3* FDatabase = nullptr;
};

class SqliteDifferential : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so connections are dropped while
  // FFolder and its files still exist.
  ~SqliteDifferential() override { Sessions().GetSessionByName("Default").DropConnections(); }

  // Both databases get the same tables; the engine's in a new file.
  void CreateTables(const std::vector<TRandomTable>& tables, TSqliteDatabase& sqlite,
                    const std::string& path) {
    // The database is created under the name "diff" and closed at the end; queries later open the
    // same file under the separate name "diffq".
    TVZDatabase database;
    database.SetDatabaseName("diff");
    database.SetDatabaseFileName(path);
    database.SetSilentMode(true);
    database.CreateDatabase();
    database.Open();
    for (const TRandomTable& random : tables) {
      sqlite.Execute("CREATE TABLE " + random.Name + " (k INTEGER, v INTEGER, s TEXT)");
      TVZTable table;
      table.SetDatabaseName("diff");
      table.SetTableName(random.Name);
      table.AdvFieldDefs() = {
          {.Name = "k", .DataType = TVZAdvancedFieldType::aftInteger},
          {.Name = "v", .DataType = TVZAdvancedFieldType::aftInteger},
          {.Name = "s", .DataType = TVZAdvancedFieldType::aftString, .Size = 4}};
      table.CreateTable();
      table.Open();
      for (const std::vector<TCell>& row : random.Rows) {
        sqlite.Execute("INSERT INTO " + random.Name + " VALUES (" + row[0].Sql() + ", " +
                       row[1].Sql() + ", " + row[2].Sql() + ")");
        table.Insert();
        static const char* const kNames[] = {"k", "v", "s"};
        for (size_t i = 0; i < row.size(); ++i) {
          // A NULL cell is simply left unassigned on the inserted record.
          if (row[i].IsNull) continue;
          TField& field = table.FieldByName(kNames[i]);
          if (row[i].IsText) {
            field.SetAsString(row[i].Text);
          } else {
            // The generated numbers lie between -3 and 9, so narrowing to int32 loses nothing.
            field.SetAsInteger(static_cast<int32_t>(row[i].Number));
          }
        }
        table.Post();
      }
      table.Close();
    }
    database.Close();
  }

  // Any std::exception becomes false with its message, so an engine failure is reported as a
  // difference instead of ending the test.
  static bool EngineQuery(const std::string& sql, TRows& rows, std::string& error) {
    try {
      TVZQuery query;
      query.SetDatabaseName("diffq");
      query.SetSQL({sql});
      query.Open();
      for (; !query.GetEof(); query.Next()) {
        std::string row;
        for (int32_t i = 0; i < query.GetFieldCount(); ++i) {
          const TField& field = query.GetField(i);
          row += (i > 0 ? "\t" : "") + Normalized(field.IsNull(), field.GetAsString());
        }
        rows.push_back(row);
      }
      query.Close();
      return true;
    } catch (const std::exception& failure) {
      error = failure.what();
      return false;
    }
  }

  TTempFolder FFolder;
};

std::string Describe(const std::vector<TRandomTable>& tables) {
  std::ostringstream text;
  for (const TRandomTable& table : tables) {
    text << table.Name << ":";
    for (const auto& row : table.Rows)
      text << " (" << row[0].Sql() << "," << row[1].Sql() << "," << row[2].Sql() << ")";
    text << "\n";
  }
  return text.str();
}

std::string Joined(const TRows& rows) {
  std::string text;
  for (const std::string& row : rows) text += "  " + row + "\n";
  return text;
}

TEST_F(SqliteDifferential, RandomSelectsAgreeWithSqlite) {
  const char* countText = std::getenv("QL_DIFF_QUERIES");
  const char* seedText = std::getenv("QL_DIFF_SEED");
  // atol returns 0 for text that is not a number, which would run no queries.
  const long total = countText != nullptr ? std::atol(countText) : 2000;
  const uint32_t firstSeed = seedText != nullptr ? static_cast<uint32_t>(std::atol(seedText)) : 1;
  // A new set of tables every so many queries.
  constexpr long kQueriesPerTables = 50;
  long run = 0;
  long refused = 0;
  int differences = 0;
  // Each seed builds new tables and a new pair of databases; the run stops after total queries or
  // after 10 differences.
  for (uint32_t seed = firstSeed; run < total && differences < 10; ++seed) {
    TQueryGenerator generator(seed);
    const std::vector<TRandomTable> tables = generator.Tables(3);
    // A separate file per seed keeps each set of tables apart from those of earlier seeds.
    const std::string path = FFolder / ("diff" + std::to_string(seed) + ".db");
    TSqliteDatabase sqlite;
    CreateTables(tables, sqlite, path);
    TVZDatabase database;
    database.SetDatabaseName("diffq");
    database.SetDatabaseFileName(path);
    database.SetSilentMode(true);
    database.Open();
    for (long i = 0; i < kQueriesPerTables && run < total && differences < 10; ++i, ++run) {
      const TRandomQuery query = generator.Query();
      TRows expected;
      TRows actual;
      std::string sqliteError;
      std::string engineError;
      const bool sqliteRan = sqlite.Query(query.Sql, expected, sqliteError);
      // The engine runs even when SQLite has refused, but such queries are then skipped, whatever
      // the engine did.
      const bool engineRan = EngineQuery(query.Sql, actual, engineError);
      if (!sqliteRan) {  // outside what both dialects mean alike
        ++refused;
        continue;
      }
      // Without ORDER BY, sorting both row lists turns the comparison into one of multisets.
      if (!query.Ordered) {
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
      }
      // An engine error on a query that SQLite ran counts as a difference.
      if (engineRan && expected == actual) continue;
      ++differences;
      ADD_FAILURE() << "seed " << seed << " query " << i << "\n"
                    << query.Sql << "\n"
                    << Describe(tables) << "sqlite:\n"
                    << Joined(expected) << "engine:\n"
                    << (engineRan ? Joined(actual) : "  error: " + engineError + "\n");
    }
    database.Close();
    // Dropping the Default session's connections after each seed keeps engine connections from
    // building up from one seed to the next.
    Sessions().GetSessionByName("Default").DropConnections();
  }
  std::printf("%ld queries run, %ld of them refused by SQLite, %d differences\n", run, refused,
              differences);
}

}  // namespace
}  // namespace vz::test
