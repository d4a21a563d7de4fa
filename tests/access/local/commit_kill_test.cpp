// A process killed at a chosen step of committing a transaction of inserts, updates and
// deletes: the next connection finds the rows as they were, the rows as committed, or the
// file marked as needing repair; never a mixture it reports as good.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>

#include "cursor_table.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"
#include "tables/maintenance/database_rewrite.h"

namespace vz::test {
namespace {

enum class TOutcome { Old, New, RepairNeeded, Mixed };

const char* Name(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Old:
      return "old rows";
    case TOutcome::New:
      return "new rows";
    case TOutcome::RepairNeeded:
      return "repair needed";
    case TOutcome::Mixed:
      break;
  }
  return "a mixture reported as good";
}

TModelRow Row(int32_t id, int version) {
  TModelRow row;
  row.Id = id;
  row.Group = id % 3;
  row.Name = std::string(1 + id % 5, static_cast<char>('a' + version));
  row.Memo = std::string(static_cast<size_t>(100 + 37 * id * (version + 1)), 'x');
  return row;
}

class CommitKillTest : public ::testing::Test {
 protected:
  std::unique_ptr<TVZLocalSession> Connect(TVZDatabaseDataList& databases) {
    auto session = std::make_unique<TVZLocalSession>(databases);
    session->FDatabaseName = "QL";
    session->FDatabaseFileName = FPath;
    session->SetConnected(true);
    return session;
  }
  void CreateOldRows() {
    std::filesystem::remove(FPath);
    TVZDatabaseDataList databases;
    TVZLocalSession creator(databases);
    creator.FDatabaseName = "QL";
    creator.FDatabaseFileName = FPath;
    creator.CreateDatabase();
    auto session = Connect(databases);
    TCursorTable::Create(*session, "rows");
    TCursorTable table(*session, "rows");
    for (int32_t id = 1; id <= 30; ++id) {
      table.Insert(Row(id, 0));
      FOld.Rows[id] = Row(id, 0);
    }
  }
  // The transaction the child commits: new rows, changed rows, deleted rows.
  template <typename TInsert, typename TUpdate, typename TDelete>
  static void ForEachChange(TInsert insert, TUpdate update, TDelete remove) {
    for (int32_t id = 31; id <= 60; ++id) insert(Row(id, 1));
    for (int32_t id = 2; id <= 30; id += 3) update(id, Row(id, 2));
    for (int32_t id = 1; id <= 30; id += 4) remove(id);
  }
  static void Change(TCursorTable& table) {
    ForEachChange([&](const TModelRow& row) { table.Insert(row); },
                  [&](int32_t id, const TModelRow& row) { table.Update(id, row); },
                  [&](int32_t id) { table.Delete(id); });
  }
  static void ChangeModel(TModelTable& model) {
    ForEachChange([&](const TModelRow& row) { model.Rows[row.Id] = row; },
                  [&](int32_t id, const TModelRow& row) { model.Rows[id] = row; },
                  [&](int32_t id) { model.Rows.erase(id); });
  }
  // Makes the old rows, then lets a child commit the change and kills it at the
  // `occurrence`-th time the commit reaches `step`; answers the child's wait status (-1 when
  // it could not be started).
  int CommitKilledAt(TVZCommitStep step, int occurrence) {
    FOld = {};
    CreateOldRows();
    FNew = FOld;
    ChangeModel(FNew);
    TForkedChild child([&](TForkedChild&) {
      TVZDatabaseDataList databases;
      auto session = Connect(databases);
      TCursorTable table(*session, "rows");
      session->StartTransaction();
      Change(table);
      int reached = 0;
      session->GetDiskDatabaseData()->GetPageManager()->SetCommitHook([&](TVZCommitStep at) {
        if (at == step && ++reached == occurrence) kill(getpid(), SIGKILL);
      });
      session->Commit(true);
      _exit(3);  // the step was never reached
    });
    return child.Started() ? child.Wait() : -1;
  }
  TOutcome Outcome() {
    TVZDatabaseDataList databases;
    auto session = Connect(databases);
    if (session->FRepairNeeded) return TOutcome::RepairNeeded;
    TCursorTable table(*session, "rows");
    std::vector<TModelRow> rows = table.Rows();
    std::sort(rows.begin(), rows.end());
    const bool indexesAgree = [&] {
      for (TModelIndex index : kModelIndexes) {
        std::vector<std::string> keys = table.Keys(index);
        TModelTable seen;
        for (const TModelRow& row : rows) seen.Rows[row.Id] = row;
        if (keys != seen.KeysInOrder(index)) return false;
      }
      return true;
    }();
    if (indexesAgree && rows == FOld.SortedRows()) return TOutcome::Old;
    if (indexesAgree && rows == FNew.SortedRows()) return TOutcome::New;
    return TOutcome::Mixed;
  }

  TTempFolder FFolder;
  std::string FPath = FFolder / "kill.db";
  TModelTable FOld;
  TModelTable FNew;
};

TEST_F(CommitKillTest, KilledCommitLeavesOldRowsNewRowsOrRepairNeeded) {
  struct TCase {
    TVZCommitStep Step;
    int Occurrence;
    TOutcome Expected;
  } cases[] = {
      {TVZCommitStep::csBeforeMark, 1, TOutcome::Old},
      {TVZCommitStep::csMarkWritten, 1, TOutcome::RepairNeeded},
      {TVZCommitStep::csPageWritten, 1, TOutcome::RepairNeeded},
      {TVZCommitStep::csPageWritten, 5, TOutcome::RepairNeeded},
      {TVZCommitStep::csPagesWritten, 1, TOutcome::RepairNeeded},
      {TVZCommitStep::csMarkCleared, 1, TOutcome::New},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(c.Step) << " #" << c.Occurrence);
    ASSERT_EQ(CommitKilledAt(c.Step, c.Occurrence), 128 + SIGKILL);
    EXPECT_STREQ(Name(Outcome()), Name(c.Expected));
  }
}

// Repairing a file a killed commit left needing repair: it then opens without the mark, its
// indexes agree with its rows, no id is there twice or made up, a row both states share is
// kept or named in the log, and every row is the row of its id before or after the commit.
// That last holds except where the commit stopped between a shared BLOB page and the record
// page of a row whose value it replaced: the page gives a new value the number of the last
// value it lost, so the old row names another row's new value, and nothing in the file tells
// the two apart (`SharedValueCaughtHalfway`).
TEST_F(CommitKillTest, RepairAfterAKilledCommitKeepsRowsOfEitherState) {
  struct TKill {
    TVZCommitStep Step;
    int Occurrence;
    bool SharedValueCaughtHalfway;
  };
  // Where the kill lands decides what the file holds; these points were looked at one by one.
  const TKill kills[] = {{TVZCommitStep::csMarkWritten, 1, false},
                         {TVZCommitStep::csPageWritten, 1, false},
                         {TVZCommitStep::csPageWritten, 4, false},
                         {TVZCommitStep::csPageWritten, 9, true},
                         {TVZCommitStep::csPagesWritten, 1, false}};
  for (const TKill& kill : kills) {
    SCOPED_TRACE(testing::Message()
                 << "step " << static_cast<int>(kill.Step) << " #" << kill.Occurrence);
    ASSERT_EQ(CommitKilledAt(kill.Step, kill.Occurrence), 128 + SIGKILL);
    ASSERT_EQ(Outcome(), TOutcome::RepairNeeded);

    TVZRewriteOptions options;
    options.Salvage = true;
    const std::vector<std::string> log = RewriteDatabase(FPath, {}, options);
    TVZDatabaseDataList databases;
    auto session = Connect(databases);
    EXPECT_FALSE(session->FRepairNeeded);
    TCursorTable table(*session, "rows");
    TModelTable kept;
    int ofNeitherState = 0;
    for (const TModelRow& row : table.Rows()) {
      const auto old = FOld.Rows.find(row.Id);
      const auto committed = FNew.Rows.find(row.Id);
      EXPECT_TRUE(old != FOld.Rows.end() || committed != FNew.Rows.end())
          << "row " << row.Id << " made up";
      if (!(old != FOld.Rows.end() && old->second == row) &&
          !(committed != FNew.Rows.end() && committed->second == row)) {
        ++ofNeitherState;
      }
      EXPECT_TRUE(kept.Rows.emplace(row.Id, row).second) << "row " << row.Id << " twice";
    }
    // Rows caught with a value half-changed are left out (and logged); only the one row whose
    // old reference met a reused item number gets through.
    EXPECT_LE(ofNeitherState, kill.SharedValueCaughtHalfway ? 1 : 0);
    for (TModelIndex index : kModelIndexes) {
      EXPECT_EQ(table.Keys(index), kept.KeysInOrder(index)) << IndexName(index);
    }
    bool lostUnnamed = false;
    for (const auto& [id, row] : FOld.Rows) {
      if (FNew.Rows.contains(id) && !kept.Rows.contains(id) && log.empty()) lostUnnamed = true;
    }
    EXPECT_FALSE(lostUnnamed);
  }
}

}  // namespace
}  // namespace vz::test
