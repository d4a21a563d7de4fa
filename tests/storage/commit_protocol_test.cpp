// A commit stopped at each of its steps, by a killed process or by a failing write or
// flush, leaves the old pages, the new ones, or a file that opens as needing repair, and
// free-space maps that still hand out only free pages. A failed commit can be retried or
// rolled back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "storage/database_fixture.h"
#include "storage/disk_page_manager.h"
#include "storage/faulty_file.h"
#include "storage/fetched_page.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using namespace vz::test;

constexpr TVZPageType kRecord = TVZPageType::ptTableRecord;
constexpr int kNewSeed = 1;

enum class TOutcome { Old, New, RepairNeeded };

const char* Name(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Old:
      return "old";
    case TOutcome::New:
      return "new";
    case TOutcome::RepairNeeded:
      return "repair needed";
  }
  return "?";
}

// Six committed pages; the transaction changes the first four, removes the last and
// adds two.
class CommitProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { FPages = CreateTestDatabase(FPath, 1024, 6); }

  // Runs the transaction up to (not including) its commit; returns the added pages.
  std::vector<int32_t> Prepare(TVZDiskPageManager& manager) {
    for (int i = 0; i < 4; ++i) {
      TVZFetchedPage page(manager, 0, FPages[i], kRecord);
      FillPageData(page.Get(), kNewSeed);
      page.MarkDirty();
    }
    manager.RemovePage(0, FPages[5]);
    std::vector<int32_t> added;
    for (int i = 0; i < 2; ++i) {
      TVZFetchedPage page(manager, manager.AddPage(0, kRecord));
      FillPageData(page.Get(), kNewSeed);
      added.push_back(page->GetPageNo());
    }
    return added;
  }

  bool Matches(TVZDiskPageManager& manager, int32_t pageNo, int seed) {
    TVZFetchedPage page(manager, 0, pageNo, kRecord);
    return PageDataMatches(page.Get(), seed);
  }

  // Opens the file as the next user would and tells what it holds. Checks on the way
  // that the pages in use are marked so and that new pages never land on them.
  TOutcome Outcome(const std::vector<int32_t>& added) {
    TVZDiskPageManager manager;
    bool readOnly = false, repairNeeded = false, multiUser = false;
    manager.OpenDatabase(FPath, {}, readOnly, repairNeeded, false, multiUser);
    TVZDatabaseFreeSpaceManager& map = manager.GetFreeSpaceManager();
    int oldPages = 0, newPages = 0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(map.GetPageUsageFromPFS(FPages[i])) << FPages[i];
      oldPages += Matches(manager, FPages[i], 0);
      newPages += Matches(manager, FPages[i], kNewSeed);
    }
    EXPECT_TRUE(Matches(manager, FPages[4], 0));
    std::optional<TOutcome> outcome;
    if (repairNeeded) {
      outcome = TOutcome::RepairNeeded;
    } else if (oldPages == 4) {
      outcome = TOutcome::Old;
      EXPECT_TRUE(map.GetPageUsageFromPFS(FPages[5]));
      EXPECT_TRUE(Matches(manager, FPages[5], 0));
    } else if (newPages == 4) {
      outcome = TOutcome::New;
      EXPECT_FALSE(map.GetPageUsageFromPFS(FPages[5]));
      for (const int32_t pageNo : added) {
        EXPECT_TRUE(map.GetPageUsageFromPFS(pageNo));
        EXPECT_TRUE(Matches(manager, pageNo, kNewSeed));
      }
    }
    EXPECT_TRUE(outcome.has_value())
        << "mixed pages without the repair mark: " << oldPages << " old, " << newPages << " new";
    // New pages go to free numbers only, and the pages in use keep their contents.
    for (int i = 0; i < 8; ++i) {
      TVZFetchedPage page(manager, manager.AddPage(7, kRecord));
      EXPECT_TRUE(std::find(FPages.begin(), FPages.begin() + 5, page->GetPageNo()) ==
                  FPages.begin() + 5)
          << page->GetPageNo();
      FillPageData(page.Get(), 9);
    }
    manager.ApplyChanges(7);
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(Matches(manager, FPages[i], 0) || Matches(manager, FPages[i], kNewSeed));
    EXPECT_TRUE(Matches(manager, FPages[4], 0));
    manager.CloseDatabase();
    return outcome.value_or(TOutcome::RepairNeeded);
  }

  TTempFolder FFolder;
  std::string FPath = FFolder / "commit.db";
  std::vector<int32_t> FPages;
};

struct TCrashCase {
  TVZCommitStep Step;
  int Occurrence;  // the n-th time the step is reached
  TOutcome Expected;
};

TEST_F(CommitProtocolTest, ProcessKilledAtEachStepLeavesOldNewOrRepairNeeded) {
  const TCrashCase cases[] = {
      {TVZCommitStep::csBeforeMark, 1, TOutcome::Old},
      {TVZCommitStep::csMarkWritten, 1, TOutcome::RepairNeeded},
      {TVZCommitStep::csPageWritten, 1, TOutcome::RepairNeeded},
      {TVZCommitStep::csPageWritten, 4, TOutcome::RepairNeeded},
      {TVZCommitStep::csPagesWritten, 1, TOutcome::RepairNeeded},
      {TVZCommitStep::csMarkCleared, 1, TOutcome::New},
  };
  const std::string pristine = ReadWholeFile(FPath);
  for (const TCrashCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(c.Step) << " #" << c.Occurrence);
    WriteWholeFile(FPath, pristine);
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(toParent[0]);
      TVZDiskPageManager manager;
      OpenForTest(manager, FPath);
      const std::vector<int32_t> added = Prepare(manager);
      const int32_t numbers[2] = {added[0], added[1]};
      if (write(toParent[1], numbers, sizeof numbers) != sizeof numbers) _exit(2);
      int reached = 0;
      manager.SetCommitHook([&](TVZCommitStep step) {
        if (step == c.Step && ++reached == c.Occurrence) kill(getpid(), SIGKILL);
      });
      manager.ApplyChanges(0);
      _exit(3);  // the step was never reached
    }
    close(toParent[1]);
    int32_t numbers[2] = {-1, -1};
    EXPECT_EQ(read(toParent[0], numbers, sizeof numbers), static_cast<ssize_t>(sizeof numbers));
    close(toParent[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_STREQ(Name(Outcome({numbers[0], numbers[1]})), Name(c.Expected));
  }
}

// What happens after the failure: the file is closed as it is, the commit is tried
// again, or the transaction is rolled back.
enum class TAfterFailure { Close, Retry, Rollback };

TEST_F(CommitProtocolTest, WriteFailingAtEachStepLeavesOldNewOrRepairNeeded) {
  const std::string pristine = ReadWholeFile(FPath);
  for (const TAfterFailure after :
       {TAfterFailure::Close, TAfterFailure::Retry, TAfterFailure::Rollback}) {
    bool committed = false;
    for (int writes = 0; !committed && writes < 40; ++writes) {
      SCOPED_TRACE(testing::Message()
                   << "after " << static_cast<int>(after) << ", failing write #" << writes);
      WriteWholeFile(FPath, pristine);
      TFaultyOpener opener;
      TVZDiskPageManager manager(opener);
      OpenForTest(manager, FPath);
      const std::vector<int32_t> added = Prepare(manager);
      opener.Faults.WritesBeforeFailure = writes;
      const int32_t error = ErrorCodeOf([&] { manager.ApplyChanges(0); });
      opener.Faults.WritesBeforeFailure = -1;
      committed = error == 0;
      std::optional<TOutcome> expected;
      if (committed) {
        expected = TOutcome::New;
      } else if (after == TAfterFailure::Retry) {
        manager.ApplyChanges(0);
        expected = TOutcome::New;
      } else if (after == TAfterFailure::Rollback) {
        manager.CancelChanges(0);
        // Given back, unless only the closing header write failed (10462 after the mark):
        // then every page is written and the added ones belong to what the file holds.
        for (const int32_t pageNo : added) {
          EXPECT_EQ(manager.GetFreeSpaceManager().GetPageUsageFromPFS(pageNo),
                    writes > 0 && error == 10462)
              << pageNo;
        }
        // Not even the mark got out: the rollback leaves the old state.
        if (writes == 0) expected = TOutcome::Old;
      }
      manager.CloseDatabase();
      const TOutcome outcome = Outcome(added);
      if (expected) {
        EXPECT_STREQ(Name(outcome), Name(*expected));
      } else {
        EXPECT_NE(outcome, TOutcome::New);
      }
    }
    EXPECT_TRUE(committed);
  }
}

TEST_F(CommitProtocolTest, RollbackAfterAFailedCommitGivesBackTheAddedPages) {
  TFaultyOpener opener;
  TVZDiskPageManager manager(opener);
  OpenForTest(manager, FPath);
  std::vector<int32_t> added;
  for (int i = 0; i < 2; ++i) {
    TVZFetchedPage changed(manager, 0, FPages[i], kRecord);
    changed.MarkDirty();
    TVZFetchedPage page(manager, manager.AddPage(0, kRecord));
    added.push_back(page->GetPageNo());
  }
  opener.Faults.WritesBeforeFailure = 2;  // the mark and the first page get out
  EXPECT_EQ(ErrorCodeOf([&] { manager.ApplyChanges(0); }), 10469);
  opener.Faults.WritesBeforeFailure = -1;
  manager.CancelChanges(0);
  for (const int32_t pageNo : added)
    EXPECT_FALSE(manager.GetFreeSpaceManager().GetPageUsageFromPFS(pageNo)) << pageNo;
  // The numbers go to the next transaction instead of being lost.
  TVZFetchedPage page(manager, manager.AddPage(0, kRecord));
  EXPECT_EQ(page->GetPageNo(), std::min(added[0], added[1]));
}

TEST_F(CommitProtocolTest, MarkIsDurableBeforeThePagesAndThePagesBeforeItIsCleared) {
  TFaultyOpener opener;
  TVZDiskPageManager manager(opener);
  OpenForTest(manager, FPath);
  Prepare(manager);
  auto markOnDisk = [&] { return ReadWholeFile(FPath)[42]; };
  int flushesAtStart = 0;
  std::vector<std::string> seen;
  manager.SetCommitHook([&](TVZCommitStep step) {
    const int flushes = opener.Faults.FlushCount - flushesAtStart;
    switch (step) {
      case TVZCommitStep::csBeforeMark:
        flushesAtStart = opener.Faults.FlushCount;
        EXPECT_EQ(markOnDisk(), 2);
        break;
      case TVZCommitStep::csMarkWritten:
        EXPECT_EQ(markOnDisk(), 1);
        EXPECT_EQ(flushes, 1);
        break;
      case TVZCommitStep::csPageWritten:
        EXPECT_EQ(flushes, 1);
        break;
      case TVZCommitStep::csPagesWritten:
        EXPECT_EQ(markOnDisk(), 1);
        EXPECT_EQ(flushes, 2);
        break;
      case TVZCommitStep::csMarkCleared:
        EXPECT_EQ(markOnDisk(), 2);
        break;
    }
  });
  manager.ApplyChanges(0);
  EXPECT_EQ(opener.Faults.FlushCount - flushesAtStart, 2);
}

TEST_F(CommitProtocolTest, FailedFlushBeforeThePagesWithdrawsTheMark) {
  struct TCase {
    int FlushesBeforeFailure;
    TOutcome Expected;  // when the file is closed right after the failure
  };
  const std::string pristine = ReadWholeFile(FPath);
  for (const TCase c : {TCase{0, TOutcome::Old}, TCase{1, TOutcome::RepairNeeded}}) {
    SCOPED_TRACE(c.FlushesBeforeFailure);
    WriteWholeFile(FPath, pristine);
    TFaultyOpener opener;
    TVZDiskPageManager manager(opener);
    OpenForTest(manager, FPath);
    const std::vector<int32_t> added = Prepare(manager);
    // The first flush of a commit follows the mark, the second the pages.
    const TVZCommitStep armAt =
        c.FlushesBeforeFailure == 0 ? TVZCommitStep::csBeforeMark : TVZCommitStep::csMarkWritten;
    manager.SetCommitHook([&](TVZCommitStep step) {
      if (step == armAt) opener.Faults.FailingFlushes = 1;
    });
    EXPECT_EQ(ErrorCodeOf([&] { manager.ApplyChanges(0); }), 30379);
    manager.CloseDatabase();
    EXPECT_STREQ(Name(Outcome(added)), Name(c.Expected));
  }
}

TEST_F(CommitProtocolTest, RollbackOfAPartlyWrittenCommitKeepsTheFileMarked) {
  TFaultyOpener opener;
  TVZDiskPageManager manager(opener);
  OpenForTest(manager, FPath);
  Prepare(manager);
  opener.Faults.WritesBeforeFailure = 4;  // the mark, the removal, then pages
  EXPECT_NE(ErrorCodeOf([&] { manager.ApplyChanges(0); }), 0);
  opener.Faults.WritesBeforeFailure = -1;
  manager.CancelChanges(0);
  EXPECT_TRUE(manager.GetRepairNeeded());
  // A later commit of another session must not bless the mixed pages.
  {
    TVZFetchedPage page(manager, 1, FPages[4], kRecord);
    FillPageData(page.Get(), 0);
    page.MarkDirty();
  }
  manager.ApplyChanges(1);
  manager.CloseDatabase();
  EXPECT_EQ(Outcome({}), TOutcome::RepairNeeded);
}

}  // namespace
}  // namespace vz
