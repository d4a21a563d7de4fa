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

// A row whose memo is short enough to share a BLOB page with the others and tells its row
// and version apart.
TModelRow SharedMemoRow(int32_t id, int version) {
  TModelRow row = Row(id, version);
  row.Memo = "memo " + std::to_string(id) + "." + std::to_string(version);
  return row;
}

// One step of the committed transaction: an insert or update of `Row`, or the delete of
// `Row.Id`.
struct TChange {
  enum TKind { Insert, Update, Delete } Kind;
  TModelRow Row;
};

// What is there before the transaction (rows 1 to OldRows, version 0, then the changes of
// Before, each committed on its own) and what it changes.
struct TScenario {
  int32_t OldRows = 0;
  TModelRow (*MakeRow)(int32_t id, int version) = nullptr;
  std::vector<TChange> Changes;
  std::vector<TChange> Before;
};

// New rows, changed rows, deleted rows; most memos on pages of their own.
TScenario ManyChanges() {
  TScenario scenario{30, Row, {}};
  for (int32_t id = 31; id <= 60; ++id) scenario.Changes.push_back({TChange::Insert, Row(id, 1)});
  for (int32_t id = 2; id <= 30; id += 3) scenario.Changes.push_back({TChange::Update, Row(id, 2)});
  for (int32_t id = 1; id <= 30; id += 4) scenario.Changes.push_back({TChange::Delete, Row(id, 0)});
  return scenario;
}

// Memos on one shared BLOB page, and changes that free a value on it before another is
// stored there: a deleted row's value, then a new row's; a replaced value, then another row's.
TScenario SharedPageChanges() {
  return {8,
          SharedMemoRow,
          {{TChange::Delete, SharedMemoRow(8, 0)},
           {TChange::Insert, SharedMemoRow(9, 1)},
           {TChange::Update, SharedMemoRow(7, 1)},
           {TChange::Insert, SharedMemoRow(10, 1)},
           {TChange::Update, SharedMemoRow(4, 1)},
           {TChange::Delete, SharedMemoRow(2, 0)},
           {TChange::Update, SharedMemoRow(3, 1)}}};
}

// A row with a memo that needs a shared BLOB page of its own (page size 4096).
TModelRow PageFillingMemoRow(int32_t id, int version) {
  TModelRow row = SharedMemoRow(id, version);
  row.Memo = std::string(4000, static_cast<char>('a' + id));
  return row;
}

// A row with a memo on pages of its own.
TModelRow OwnPagesMemoRow(int32_t id, int version) {
  TModelRow row = SharedMemoRow(id, version);
  row.Memo = std::string(9000, static_cast<char>('a' + id));
  return row;
}

// BLOB pages freed (their values still on disk) and taken again by the transaction for a new
// row, whose record page comes before them in the file.
TScenario ReusedBlobPages(TModelRow (*memoRow)(int32_t id, int version)) {
  return {2,
          SharedMemoRow,
          {{TChange::Insert, memoRow(4, 1)}},
          {{TChange::Insert, memoRow(3, 0)}, {TChange::Delete, memoRow(3, 0)}}};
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
    for (int32_t id = 1; id <= FScenario.OldRows; ++id) {
      table.Insert(FScenario.MakeRow(id, 0));
      FOld.Rows[id] = FScenario.MakeRow(id, 0);
    }
    Change(table, FScenario.Before);
    ChangeModel(FOld, FScenario.Before);
  }
  static void Change(TCursorTable& table, const std::vector<TChange>& changes) {
    for (const TChange& change : changes) {
      if (change.Kind == TChange::Insert) table.Insert(change.Row);
      if (change.Kind == TChange::Update) table.Update(change.Row.Id, change.Row);
      if (change.Kind == TChange::Delete) table.Delete(change.Row.Id);
    }
  }
  static void ChangeModel(TModelTable& model, const std::vector<TChange>& changes) {
    for (const TChange& change : changes) {
      if (change.Kind == TChange::Delete) {
        model.Rows.erase(change.Row.Id);
      } else {
        model.Rows[change.Row.Id] = change.Row;
      }
    }
  }
  // Makes the old rows, then lets a child commit the change and kills it at the
  // `occurrence`-th time the commit reaches `step`; answers the child's wait status (-1 when
  // it could not be started).
  int CommitKilledAt(TVZCommitStep step, int occurrence) {
    FOld = {};
    CreateOldRows();
    FNew = FOld;
    ChangeModel(FNew, FScenario.Changes);
    TForkedChild child([&](TForkedChild&) {
      TVZDatabaseDataList databases;
      auto session = Connect(databases);
      TCursorTable table(*session, "rows");
      session->StartTransaction();
      Change(table, FScenario.Changes);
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

  // Repairs the file and checks what it then holds: it opens without the mark, its indexes
  // agree with its rows, no id is there twice or made up, every row is the row of its id
  // before or after the commit (memos included), and a row both states share is kept or
  // named in the log.
  void ExpectRepairKeepsRowsOfEitherState() {
    TVZRewriteOptions options;
    options.Salvage = true;
    const std::vector<std::string> log = RewriteDatabase(FPath, {}, options);
    TVZDatabaseDataList databases;
    auto session = Connect(databases);
    EXPECT_FALSE(session->FRepairNeeded);
    TCursorTable table(*session, "rows");
    TModelTable kept;
    for (const TModelRow& row : table.Rows()) {
      const auto old = FOld.Rows.find(row.Id);
      const auto committed = FNew.Rows.find(row.Id);
      EXPECT_TRUE(old != FOld.Rows.end() || committed != FNew.Rows.end())
          << "row " << row.Id << " made up";
      EXPECT_TRUE((old != FOld.Rows.end() && old->second == row) ||
                  (committed != FNew.Rows.end() && committed->second == row))
          << "row " << row.Id << " is of neither state, memo "
          << row.Memo.value_or("NULL").substr(0, 40);
      EXPECT_TRUE(kept.Rows.emplace(row.Id, row).second) << "row " << row.Id << " twice";
    }
    for (TModelIndex index : kModelIndexes) {
      EXPECT_EQ(table.Keys(index), kept.KeysInOrder(index)) << IndexName(index);
    }
    bool lostUnnamed = false;
    for (const auto& [id, row] : FOld.Rows) {
      if (FNew.Rows.contains(id) && !kept.Rows.contains(id) && log.empty()) lostUnnamed = true;
    }
    EXPECT_FALSE(lostUnnamed);
  }

  // Kills the commit after its first page write, its second, ... until it writes no more;
  // each time ExpectRepairKeepsRowsOfEitherState.
  void ExpectRepairAfterAKillAtAnyPageKeepsRowsOfEitherState();

  TTempFolder FFolder;
  std::string FPath = FFolder / "kill.db";
  TScenario FScenario = ManyChanges();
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

// Repairing a file a killed commit left needing repair; where the kill lands decides what the
// file holds: these points were looked at one by one.
TEST_F(CommitKillTest, RepairAfterAKilledCommitKeepsRowsOfEitherState) {
  const std::pair<TVZCommitStep, int> kills[] = {{TVZCommitStep::csMarkWritten, 1},
                                                 {TVZCommitStep::csPageWritten, 1},
                                                 {TVZCommitStep::csPageWritten, 4},
                                                 {TVZCommitStep::csPageWritten, 9},
                                                 {TVZCommitStep::csPagesWritten, 1}};
  for (const auto& [step, occurrence] : kills) {
    SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step) << " #" << occurrence);
    ASSERT_EQ(CommitKilledAt(step, occurrence), 128 + SIGKILL);
    ASSERT_EQ(Outcome(), TOutcome::RepairNeeded);
    ExpectRepairKeepsRowsOfEitherState();
  }
}

// A commit that frees values on a shared BLOB page and stores others there, killed after
// each page it writes in turn: the old record of a row whose value went must never meet
// another value under the number the old one had, nor a new record an old value.
TEST_F(CommitKillTest, RepairAfterAKillAtAnyPageKeepsEveryMemoWithItsRow) {
  FScenario = SharedPageChanges();
  ExpectRepairAfterAKillAtAnyPageKeepsRowsOfEitherState();
}

// A commit that stores a value on a page freed before, killed after each page it writes: a
// new record must not meet the value the page held when it was freed.
TEST_F(CommitKillTest, RepairAfterAKillAtAnyPageKeepsNoValueOfAFreedPage) {
  for (const auto memoRow : {PageFillingMemoRow, OwnPagesMemoRow}) {
    SCOPED_TRACE(memoRow == OwnPagesMemoRow ? "pages of its own" : "shared page");
    FScenario = ReusedBlobPages(memoRow);
    ExpectRepairAfterAKillAtAnyPageKeepsRowsOfEitherState();
  }
}

void CommitKillTest::ExpectRepairAfterAKillAtAnyPageKeepsRowsOfEitherState() {
  for (int occurrence = 1;; ++occurrence) {
    SCOPED_TRACE(testing::Message() << "killed after page write #" << occurrence);
    const int status = CommitKilledAt(TVZCommitStep::csPageWritten, occurrence);
    if (status != 128 + SIGKILL) {
      EXPECT_GT(occurrence, 3) << "the commit wrote too few pages to test";
      EXPECT_EQ(status, 3) << "the commit did not end normally";
      break;
    }
    ASSERT_EQ(Outcome(), TOutcome::RepairNeeded);
    ExpectRepairKeepsRowsOfEitherState();
  }
}

}  // namespace
}  // namespace vz::test
