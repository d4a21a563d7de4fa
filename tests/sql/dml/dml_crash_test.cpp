// A process killed while one statement writes many rows: on reopening, the file shows the
// rows as they were before the statement or after it, or says that it needs repair; never
// a part of the statement's rows in a file reported sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "access/components/session.h"
#include "database_check.h"
#include "sql/dml/dml_fixture.h"
#include "storage/disk_page_manager.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"
#include "tables/maintenance/database_rewrite.h"

namespace vz::test {
namespace {

constexpr int kRows = 2048;

void CloseEngine() { Sessions().GetSessionByName("Default").DropConnections(); }

// kRows rows (id, v), v = 'old' for all, and an index on id.
void CreateBase(const std::string& path) {
  {
    TDmlDatabase database(path, "base");
    using enum TVZAdvancedFieldType;
    database.CreateTable(
        "t",
        {{.Name = "id", .DataType = aftInteger}, {.Name = "v", .DataType = aftString, .Size = 40}},
        {{.Name = "ix_id", .Columns = {{.FFieldName = "id"}}}});
    database.Exec("insert into t values (0, 'old')");
    for (int rows = 1; rows < kRows; rows *= 2)
      database.Exec("insert into t select id + " + std::to_string(rows) + ", v from t");
  }
  CloseEngine();
}

struct TOutcome {
  bool RepairNeeded = false;
  // What the check found, but for pages past the header's count and pages marked used that
  // nothing owns: a writer grows the file and takes pages before it commits, and one that
  // dies leaves them behind. Such a file is rewritten (as repair does) and checked again.
  std::string Problems;
  std::vector<std::string> Rows;
};

std::string ProblemsOf(const std::string& report, bool* leaked = nullptr) {
  std::istringstream lines(report);
  std::string problems;
  for (std::string line; std::getline(lines, line);) {
    long long counted = 0, held = 0;
    const bool grown = std::sscanf(line.c_str(), "header: page count %lld, the file holds %lld",
                                   &counted, &held) == 2 &&
                       held > counted;
    const bool leak = line.ends_with("(leaked)");
    if (leak && leaked != nullptr) *leaked = true;
    const bool summary = line.ends_with(" found");
    if (!grown && !leak && !summary) problems += line + "\n";
  }
  return problems;
}

TOutcome Inspect(const std::string& path) {
  TOutcome outcome;
  {
    TVZDiskPageManager pages;
    bool readOnly = true, multiUser = false;
    pages.OpenDatabase(path, {}, readOnly, outcome.RepairNeeded, false, multiUser);
    pages.CloseDatabase();
  }
  if (outcome.RepairNeeded) return outcome;
  std::ostringstream report;
  CheckDatabase(path, {}, report);
  bool leaked = false;
  outcome.Problems = ProblemsOf(report.str(), &leaked);
  if (leaked) {
    TVZRewriteOptions options;
    options.Salvage = true;
    EXPECT_EQ(RewriteDatabase(path, {}, options), std::vector<std::string>{});
    std::ostringstream again;
    CheckDatabase(path, {}, again);
    outcome.Problems += ProblemsOf(again.str());
  }
  {
    TDmlDatabase database(path, "inspect");
    outcome.Rows = database.Rows("select v from t");
  }
  CloseEngine();
  return outcome;
}

// Runs `statement` in a child on a copy of `base`, killed `delay` after the child started
// (none: let it finish); answers what the copy shows then, and how long the child took.
TOutcome RunKilled(const std::string& base, const std::string& copy, const std::string& statement,
                   std::optional<std::chrono::milliseconds> delay,
                   std::chrono::milliseconds* duration = nullptr) {
  std::filesystem::copy_file(base, copy, std::filesystem::copy_options::overwrite_existing);
  const auto start = std::chrono::steady_clock::now();
  TForkedChild child([&](TForkedChild& self) {
    TDmlDatabase database(copy, "crash");
    database.Exec(statement);
    self.Turn();
  });
  EXPECT_TRUE(child.Started());
  if (delay) {
    std::this_thread::sleep_for(*delay);
    child.Kill();
  } else {
    EXPECT_TRUE(child.WaitForChild());
    if (duration != nullptr) {
      *duration = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    }
    EXPECT_EQ(child.Wait(), 0);
  }
  return Inspect(copy);
}

// The statement's rows are all there or none: `before` rows of v `old`, or `after` rows with
// only `newValue` where it applies.
void ExpectWholeStatement(const std::string& statement, int64_t rowsAfter,
                          const std::set<std::string>& valuesAfter) {
  TTempFolder folder;
  const std::string base = folder / "base.db";
  CreateBase(base);
  std::chrono::milliseconds duration{};
  const TOutcome finished = RunKilled(base, folder / "copy.db", statement, std::nullopt, &duration);
  ASSERT_FALSE(finished.RepairNeeded);
  ASSERT_EQ(static_cast<int64_t>(finished.Rows.size()), rowsAfter);
  int repairs = 0, before = 0, after = 0;
  // Spread over the statement, and densely near its end, where its changes are written.
  for (int percent : {20, 40, 60, 80, 84, 88, 90, 92, 94, 96, 98, 100, 102, 105}) {
    const auto delay = duration * percent / 100;
    SCOPED_TRACE(statement + ", killed after " + std::to_string(delay.count()) + " ms");
    const TOutcome outcome = RunKilled(base, folder / "copy.db", statement, delay);
    if (outcome.RepairNeeded) {
      ++repairs;
      continue;
    }
    EXPECT_EQ(outcome.Problems, "");
    const std::set<std::string> values(outcome.Rows.begin(), outcome.Rows.end());
    if (outcome.Rows.size() == static_cast<size_t>(kRows) &&
        values == std::set<std::string>{"old"}) {
      ++before;
    } else {
      EXPECT_EQ(static_cast<int64_t>(outcome.Rows.size()), rowsAfter);
      EXPECT_EQ(values, valuesAfter);
      ++after;
    }
  }
  std::cout << statement << ": " << before << " before, " << after << " after, " << repairs
            << " repair needed\n";
}

TEST(DmlCrash, KilledInsertSelectLeavesTheOldRowsTheNewOnesOrARepairNeeded) {
  ExpectWholeStatement("insert into t select id + 100000, 'new' from t", 2 * kRows, {"old", "new"});
}

TEST(DmlCrash, KilledUpdateLeavesTheOldRowsTheNewOnesOrARepairNeeded) {
  ExpectWholeStatement("update t set v = 'new, and longer than it was' where id >= 0", kRows,
                       {"new, and longer than it was"});
}

}  // namespace
}  // namespace vz::test
