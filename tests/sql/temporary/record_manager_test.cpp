// Record managers of temporary and in-memory tables: numbering in insertion order,
// navigation, record numbers, spilling past the memory budget, and the in-memory
// manager's deletes and updates against a model.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sql/temporary/memory_record_manager.h"
#include "sql/temporary/private_tmpdir.h"
#include "sql/temporary/record_id_number.h"
#include "sql/temporary/temporary_record_manager.h"
#include "storage/memory_manager.h"
#include "support/engine_error.h"

namespace vz::test {
namespace {

using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

// Session number 0, used for every call on the managers.
constexpr int32_t kSession = 0;
// Record length in bytes; memory budgets below are multiples of it.
constexpr int32_t kRecordSize = 24;

// Builds 24 deterministic bytes from a seed: byte i = seed * 31 + 7i + (seed >> 8), truncated to 8
// bits. Seed 1 gives 31, 38, 45 and so on; seed 256 gives 1, 8, 15 and so on.
std::vector<uint8_t> MakeRecord(int64_t seed) {
  std::vector<uint8_t> record(kRecordSize);
  for (int32_t i = 0; i < kRecordSize; ++i)
    record[static_cast<size_t>(i)] = static_cast<uint8_t>(seed * 31 + i * 7 + (seed >> 8));
  return record;
}

// Walks the manager from one end to the other and answers the records met and how it ended.
template <typename TManager>
std::vector<std::vector<uint8_t>> Walk(TManager& manager, bool forward, TVZGetRecordResult& end) {
  std::vector<std::vector<uint8_t>> seen;
  std::vector<uint8_t> buffer(kRecordSize);
  TVZNavigationInfo info;
  info.RecordBuffer = buffer.data();
  // The mode and end flags are set once; the same info is handed back each round. Forward starts
  // from the first position with grmNext, backward from the last with grmPrior.
  info.FirstPosition = forward;
  info.LastPosition = !forward;
  info.GetRecordMode = forward ? grmNext : grmPrior;
  for (;;) {
    manager.GetRecordBuffer(kSession, info);
    // The first result other than grrOK ends the walk; the caller sees it through end (grrEOF or
    // grrBOF).
    if (info.GetRecordResult != grrOK) break;
    seen.push_back(buffer);
  }
  end = info.GetRecordResult;
  return seen;
}

// The low 32 bits become PageNo and the next 16 PageItemNo: 0xBEEF12345678 gives page 0x12345678,
// item 0xBEEF. Number 0x1'0000'0000 (page 0, item 1) compares above 5 (page 5, item 0), so the
// comparison follows the whole number.
TEST(RecordIDNumber, LowFortyEightBitsInPageNoAndItemNo) {
  const TVZPageItemID id = RecordIDFromNumber(0x0000BEEF12345678);
  EXPECT_EQ(id.PageNo, 0x12345678);
  EXPECT_EQ(id.PageItemNo, 0xBEEF);
  EXPECT_EQ(NumberFromRecordID(id), 0x0000BEEF12345678);
  EXPECT_EQ(NumberFromRecordID(RecordIDFromNumber(0xFFFFFFFF)), 0xFFFFFFFF);
  EXPECT_EQ(CompareRecordNumbers(RecordIDFromNumber(0x1'0000'0000), RecordIDFromNumber(5)), 1);
}

// One memory budget: bytes allowed in memory, whether temporary files are disabled, records per
// page (0 in one case), and whether a spill file is expected.
struct TBudgetCase {
  const char* Name;
  int64_t CacheBytes;
  bool DisableTempFiles;
  int32_t RecordsPerPage;
  bool Spills;
};

class TemporaryRecords : public ::testing::TestWithParam<TBudgetCase> {
 protected:
  TPrivateTmpDir FTmp;
};

TEST_P(TemporaryRecords, ReadBackInInsertionOrderWhereverTheyLive) {
  const TBudgetCase& budget = GetParam();
  constexpr int kCount = 2345;
  // Arguments: record size, the files-disabled flag, the memory budget in bytes, 100, and records
  // per page.
  TVZTemporaryRecordManager manager(kRecordSize, budget.DisableTempFiles, budget.CacheBytes, 100,
                                    budget.RecordsPerPage);
  std::vector<std::vector<uint8_t>> records;
  for (int64_t i = 0; i < kCount; ++i) {
    records.push_back(MakeRecord(i));
    TVZPageItemID id;
    ASSERT_TRUE(manager.AddRecord(kSession, records.back(), id));
    // Each record's number is its zero-based insertion index.
    ASSERT_EQ(NumberFromRecordID(id), i);
  }
  EXPECT_EQ(manager.GetRecordCount(), kCount);
  // A file exists exactly when the case expects a spill; with files disabled, even the 3-record
  // budget makes none.
  EXPECT_EQ(manager.GetTempPageFile().IsCreated(), budget.Spills);

  TVZGetRecordResult end;
  EXPECT_EQ(Walk(manager, true, end), records);
  EXPECT_EQ(end, grrEOF);
  const auto backwards = Walk(manager, false, end);
  EXPECT_EQ(end, grrBOF);
  // The backward walk, reversed, gives the insertion order again.
  EXPECT_EQ(std::vector(backwards.rbegin(), backwards.rend()), records);

  // Record numbers and random access, the latest records (still waiting in memory) too.
  for (const int64_t recNo : {1, 2, 1000, 2000, 2344, 2345, 9999}) {
    TVZPageItemID id;
    manager.SetRecNo(kSession, id, recNo);
    // Record numbers start at 1, and requests past the count land on the last record: 9999 gives
    // 2345, which is records[2344].
    const int64_t expected = std::min<int64_t>(recNo, kCount);
    EXPECT_EQ(manager.GetRecNo(kSession, id), expected);
    std::vector<uint8_t> buffer(kRecordSize);
    TVZNavigationInfo info;
    info.RecordID = id;
    info.RecordBuffer = buffer.data();
    manager.GetRecordBuffer(kSession, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(buffer, records[static_cast<size_t>(expected - 1)]) << recNo;
  }
  // 2345 is one past the last number, 2344, and gets -1.
  EXPECT_EQ(manager.GetApproximateRecNo(RecordIDFromNumber(kCount)), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, TemporaryRecords,
    ::testing::Values(TBudgetCase{"AllInMemory", 1 << 20, false, 10, false},
                      TBudgetCase{"NoMemoryAtAll", 0, false, 10, true},
                      TBudgetCase{"ThreeRecordsInMemory", 3 * kRecordSize, false, 10, true},
                      TBudgetCase{"OneRecordPerPage", 500 * kRecordSize, false, 0, true},
                      TBudgetCase{"TempFilesDisabled", 3 * kRecordSize, true, 10, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TemporaryRecordManager, EmptyTableEditsAndBadRequests) {
  TPrivateTmpDir tmp;
  // A record size of 0 is refused with 10124.
  EXPECT_EQ(ErrorCodeOf([] { TVZTemporaryRecordManager(0, false, 100); }), 10124);
  // The memory budget holds a single record.
  TVZTemporaryRecordManager manager(kRecordSize, false, kRecordSize);
  TVZGetRecordResult end;
  EXPECT_TRUE(Walk(manager, true, end).empty());
  EXPECT_EQ(end, grrEOF);
  // Setting record number 1 on an empty table fails with 20113.
  EXPECT_EQ(ErrorCodeOf([&] {
              TVZPageItemID id;
              manager.SetRecNo(kSession, id, 1);
            }),
            20113);

  TVZPageItemID id;
  // Thirty records, numbered 0 to 29; id keeps the last one.
  for (int i = 0; i < 30; ++i) manager.AddRecord(kSession, MakeRecord(i), id);
  // This manager refuses updates and deletes with false, and the count stays 30.
  EXPECT_FALSE(manager.UpdateRecord(kSession, MakeRecord(99), id));
  EXPECT_FALSE(manager.DeleteRecord(kSession, id));
  // One navigation request: mode, current record number, end flags and the expected result.
  struct TRequest {
    TVZGetRecordMode Mode;
    int64_t Current;
    bool First, Last;
    TVZGetRecordResult Expected;
  };
  // With records 0 to 29: Current at 30 is an error, Next from 29 is EOF and Prior from 0 is BOF.
  // Current with either end flag is an error, and a stepping mode from an end runs off that end.
  const TRequest requests[] = {
      {grmCurrent, 30, false, false, grrError}, {grmCurrent, 29, false, false, grrOK},
      {grmNext, 29, false, false, grrEOF},      {grmPrior, 0, false, false, grrBOF},
      {grmCurrent, 0, true, false, grrError},   {grmPrior, 5, true, false, grrBOF},
      {grmNext, 5, false, true, grrEOF},        {grmCurrent, 5, false, true, grrError},
  };
  for (const TRequest& request : requests) {
    TVZNavigationInfo info;
    info.GetRecordMode = request.Mode;
    info.RecordID = RecordIDFromNumber(request.Current);
    info.FirstPosition = request.First;
    info.LastPosition = request.Last;
    manager.GetRecordBuffer(kSession, info);
    EXPECT_EQ(info.GetRecordResult, request.Expected)
        << static_cast<int>(request.Mode) << " from " << request.Current;
  }
  // A 3-byte record against a 24-byte size is refused, with native error 30624 in the last error
  // text.
  EXPECT_FALSE(manager.AddRecord(kSession, std::vector<uint8_t>(3), id));
  EXPECT_NE(manager.GetLastError().find("Native error: 30624"), std::string::npos);
  EXPECT_EQ(manager.GetRecordCount(), 30);

  // Emptying drops every record and leaves no VOR handle open.
  manager.Empty(kSession);
  EXPECT_EQ(manager.GetRecordCount(), 0);
  EXPECT_EQ(tmp.OpenVorFiles(), 0);
  manager.AddRecord(kSession, MakeRecord(5), id);
  // Numbering restarts at 0 after Empty.
  EXPECT_EQ(NumberFromRecordID(id), 0);
}

// The in-memory manager against a model under random adds, updates and deletes.
TEST(MemoryRecordManager, FollowsAModelThroughRandomChanges) {
  // A record size of 0 is refused here with 10011.
  EXPECT_EQ(ErrorCodeOf([] { TVZMemoryRecordManager(0); }), 10011);
  TVZMemoryRecordManager manager(kRecordSize, 16);
  std::map<int64_t, std::vector<uint8_t>> model;
  std::mt19937 random(11);
  int64_t seed = 0;
  // Checks the count and both walks. It then checks that the k-th surviving number in ascending
  // order has record number k both ways, so deleted records are left out of the numbering.
  auto check = [&] {
    ASSERT_EQ(manager.GetRecordCount(), static_cast<int64_t>(model.size()));
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& [id, record] : model) expected.push_back(record);
    TVZGetRecordResult end;
    ASSERT_EQ(Walk(manager, true, end), expected);
    const auto backwards = Walk(manager, false, end);
    ASSERT_EQ(std::vector(backwards.rbegin(), backwards.rend()), expected);
    int64_t recNo = 0;
    for (const auto& [id, record] : model) {
      ++recNo;
      ASSERT_EQ(manager.GetRecNo(kSession, RecordIDFromNumber(id)), recNo);
      TVZPageItemID found;
      manager.SetRecNo(kSession, found, recNo);
      ASSERT_EQ(NumberFromRecordID(found), id);
    }
  };
  for (int round = 0; round < 3000; ++round) {
    // Actions 0 to 4 add (as does any round with an empty model), 5 to 7 delete and 8 to 9 update.
    const unsigned action = random() % 10;
    if (action < 5 || model.empty()) {
      TVZPageItemID id;
      ASSERT_TRUE(manager.AddRecord(kSession, MakeRecord(++seed), id));
      const int64_t number = NumberFromRecordID(id);
      // A new number is above every kept one, so numbers freed by deletes are never handed out
      // again.
      ASSERT_TRUE(model.empty() || number > model.rbegin()->first);
      model[number] = MakeRecord(seed);
    } else {
      // Draws a number from 0 to the largest kept one; lower_bound takes the first kept number at
      // or above it.
      auto victim = model.lower_bound(static_cast<int64_t>(random() % (model.rbegin()->first + 1)));
      if (victim == model.end()) victim = model.begin();
      const TVZPageItemID id = RecordIDFromNumber(victim->first);
      if (action < 8) {
        ASSERT_TRUE(manager.DeleteRecord(kSession, id));
        model.erase(victim);
        // Deleting or updating a deleted record is refused and changes nothing.
        EXPECT_FALSE(manager.DeleteRecord(kSession, id));
        EXPECT_FALSE(manager.UpdateRecord(kSession, MakeRecord(-1), id));
      } else {
        ASSERT_TRUE(manager.UpdateRecord(kSession, MakeRecord(++seed), id));
        victim->second = MakeRecord(seed);
      }
    }
    // Checks run in rounds 0, 250, 500 and so on, and once more after the loop.
    if (round % 250 == 0) check();
  }
  check();
  // Emptied by deletes, then refilled: the records read back like new.
  while (!model.empty()) {
    // Deletes from the lowest number up until the manager is empty.
    ASSERT_TRUE(manager.DeleteRecord(kSession, RecordIDFromNumber(model.begin()->first)));
    model.erase(model.begin());
  }
  TVZGetRecordResult end;
  EXPECT_TRUE(Walk(manager, true, end).empty());
  EXPECT_EQ(end, grrEOF);
  TVZPageItemID id;
  // The new records' numbers come from the manager, so the model follows whatever it hands out.
  manager.AddRecord(kSession, MakeRecord(1), id);
  model[NumberFromRecordID(id)] = MakeRecord(1);
  manager.AddRecord(kSession, MakeRecord(2), id);
  model[NumberFromRecordID(id)] = MakeRecord(2);
  check();
}

// Growing the record block a fixed number of records at a time would copy it once per step,
// quadratic in the row count; the block grows geometrically instead.
TEST(RecordManagers, RecordBlocksGrowGeometrically) {
  // 200000 four-byte records.
  constexpr int kCount = 200000;
  const std::vector<uint8_t> record(4, 7);
  TVZPageItemID id;
  auto reallocationsFor = [&](TVZBaseRecordManager& manager) {
    // Counts the engine memory manager's realloc calls over the adds only.
    const int64_t before = VZMemoryManager().ReallocMemCallCount();
    for (int i = 0; i < kCount; ++i) manager.AddRecord(kSession, record, id);
    EXPECT_EQ(manager.GetRecordCount(), kCount);
    return VZMemoryManager().ReallocMemCallCount() - before;
  };
  // Files are disabled and the budget is 0, so the record blocks must grow in memory.
  TVZTemporaryRecordManager temporary(4, true, 0);
  // Doubling from one record reaches 200000 in about 18 steps, while growth by a fixed step would
  // take one step for every few records.
  EXPECT_LT(reallocationsFor(temporary), 40);
  TVZMemoryRecordManager memory(4);
  // Two blocks grow here, so twice the temporary manager's limit.
  EXPECT_LT(reallocationsFor(memory), 80);  // records and delete flags
}

// A first block of a thousand records costs a thousand times the record size: a table
// holding one record of a megabyte took a gigabyte. The first block is kept near a megabyte.
TEST(RecordManagers, OneLargeRecordCostsAboutItsSize) {
  // One record of 1 MiB.
  constexpr int32_t kLarge = 1 << 20;
  const std::vector<uint8_t> record(kLarge, 7);
  TVZPageItemID id;
  const auto bytesFor = [&](TVZBaseRecordManager& manager) {
    // Measures the bytes allocated by this single add.
    const int64_t before = VZMemoryManager().TotalMemAllocated();
    EXPECT_TRUE(manager.AddRecord(kSession, record, id));
    return VZMemoryManager().TotalMemAllocated() - before;
  };
  // A 4 GiB budget keeps the record in memory instead of spilling it.
  TVZTemporaryRecordManager temporary(kLarge, false, int64_t{1} << 32);
  // Under 3 MiB for one 1 MiB record, where a first block of 1000 records would need about 1000
  // MiB.
  EXPECT_LT(bytesFor(temporary), 3 * kLarge);
  TVZMemoryRecordManager memory(kLarge);
  EXPECT_LT(bytesFor(memory), 3 * kLarge);
}

}  // namespace
}  // namespace vz::test
