// Random inserts, updates and deletes with random commits and rollbacks, each step checked
// against a model of the rows and of every index's order; then the file is reopened and
// checked again. QL_MODEL_SEED replays a run, QL_MODEL_STEPS makes it longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "cursor_table.h"
#include "storage/database_file.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class TRandomEdits {
 public:
  explicit TRandomEdits(uint64_t seed) : FRandom(seed) {}

  int Below(int bound) { return static_cast<int>(FRandom() % static_cast<uint64_t>(bound)); }
  bool Chance(int percent) { return Below(100) < percent; }

  TModelRow NewRow(int32_t id) {
    TModelRow row;
    row.Id = id;
    row.Group = Below(8);
    row.Name.resize(1 + Below(10));
    for (char& c : row.Name) c = static_cast<char>('a' + Below(4));
    if (!Chance(10)) {
      const int size = Chance(8) ? 1000 + Below(20000) : 1 + Below(300);
      row.Memo = std::string(static_cast<size_t>(size), ' ');
      for (char& c : *row.Memo) c = static_cast<char>(' ' + Below(95));
    }
    row.Day = 730000 + Below(5000);
    row.Milliseconds = Below(86400000);
    return row;
  }
  int32_t UnusedId(const TModelTable& model) {
    int32_t id = 0;
    do id = 1 + Below(100000);
    while (model.Rows.contains(id));
    return id;
  }
  int32_t AnyId(const TModelTable& model) {
    auto it = model.Rows.begin();
    std::advance(it, Below(static_cast<int>(model.Rows.size())));
    return it->first;
  }

 private:
  std::mt19937_64 FRandom;
};

void ExpectTableMatches(TCursorTable& table, const TModelTable& model) {
  ASSERT_EQ(table.Cursor().GetRecordCount(), static_cast<int64_t>(model.Rows.size()));
  std::vector<TModelRow> rows = table.Rows();
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows, model.SortedRows());
  for (TModelIndex index : kModelIndexes) {
    ASSERT_EQ(table.Keys(index), model.KeysInOrder(index)) << IndexName(index);
  }
}

// Run as a file is read by a system call per page until it was read a few thousand times,
// and as it is read through a memory view from its first read on: the view must follow
// every commit written to the file and every page the file loses.
class TableModelTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { TVZDatabaseFile::SetReadsBeforeView(GetParam()); }
  void TearDown() override { TVZDatabaseFile::SetReadsBeforeView(kDefaultReadsBeforeView); }

  std::unique_ptr<TVZLocalSession> Connect() {
    auto session = std::make_unique<TVZLocalSession>(FDatabases);
    session->FDatabaseName = "MODEL";
    session->FDatabaseFileName = FFolder / "model.db";
    session->SetConnected(true);
    return session;
  }

  TTempFolder FFolder;
  TVZDatabaseDataList FDatabases;
};

TEST_P(TableModelTest, RandomEditsMatchTheModelThroughCommitsRollbacksAndReopening) {
  const uint64_t seed = EnvironmentNumber("QL_MODEL_SEED", std::random_device{}());
  const uint64_t steps = EnvironmentNumber("QL_MODEL_STEPS", 1500);
  SCOPED_TRACE("replay with QL_MODEL_SEED=" + std::to_string(seed));
  TRandomEdits random(seed);
  {
    TVZLocalSession creator(FDatabases);
    creator.FDatabaseName = "MODEL";
    creator.FDatabaseFileName = FFolder / "model.db";
    creator.CreateDatabase();
  }
  std::unique_ptr<TVZLocalSession> session = Connect();
  TCursorTable::Create(*session, "items");
  auto table = std::make_unique<TCursorTable>(*session, "items");
  TModelTable committed;
  TModelTable working;

  for (uint64_t step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const bool inTransaction = session->FInTransaction;
    // Long transactions with edits in between that commit on their own: each commit syncs
    // the file, which is what the run's time goes to.
    const int roll = random.Below(100);
    if (!inTransaction && roll < 25) {
      session->StartTransaction();
    } else if (inTransaction && roll < 3) {
      session->Commit(random.Chance(50));
      committed = working;
    } else if (inTransaction && roll < 5) {
      session->Rollback();
      working = committed;
    } else if (!inTransaction && roll < 27) {
      // Reopen: the cursor, the session and the file's database data all go.
      table.reset();
      session.reset();
      session = Connect();
      table = std::make_unique<TCursorTable>(*session, "items");
    } else {
      const bool crowded = working.Rows.size() > 30;
      const int kind =
          working.Rows.empty() ? 0 : random.Below(crowded ? 60 : 100) + (crowded ? 40 : 0);
      if (kind < 45) {
        const bool duplicate = !working.Rows.empty() && random.Chance(5);
        const TModelRow row =
            random.NewRow(duplicate ? random.AnyId(working) : random.UnusedId(working));
        if (duplicate) {
          EXPECT_NE(ErrorCodeOf([&] { table->Insert(row); }), 0) << "second row with id " << row.Id;
        } else {
          ASSERT_TRUE(table->Insert(row)) << table->Cursor().FErrorCode;
          working.Rows[row.Id] = row;
        }
      } else if (kind < 75) {
        const int32_t id = random.AnyId(working);
        TModelRow row = random.NewRow(random.Chance(20) ? random.UnusedId(working) : id);
        ASSERT_TRUE(table->Update(id, row)) << table->Cursor().FErrorCode;
        working.Rows.erase(id);
        working.Rows[row.Id] = row;
      } else {
        const int32_t id = random.AnyId(working);
        ASSERT_TRUE(table->Delete(id)) << table->Cursor().FErrorCode;
        working.Rows.erase(id);
      }
      if (!inTransaction) committed = working;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTableMatches(*table, working));
  }
  if (session->FInTransaction) {
    session->Commit(true);
    committed = working;
  }
  table.reset();
  session.reset();
  session = Connect();
  TCursorTable reopened(*session, "items");
  ExpectTableMatches(reopened, committed);
}

INSTANTIATE_TEST_SUITE_P(ReadsBeforeView, TableModelTest,
                         ::testing::Values(kDefaultReadsBeforeView, 1));

}  // namespace
}  // namespace vz::test
