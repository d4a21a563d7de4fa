// The rows both sides of the benchmark store: ids 1..n in order, date-times a few minutes
// apart, memos of 30 to 200 characters. Lookups probe ids spread over the whole table.
#pragma once

#include <cstdint>
#include <string>

namespace vz::bench {

struct TReminderRow {
  int32_t Id = 0;
  int32_t DayNumber = 0;
  int32_t Milliseconds = 0;
  std::string Text;
};

class TReminderRows {
 public:
  const TReminderRow& Next() {
    ++FRow.Id;
    FState = FState * 6364136223846793005ULL + 1442695040888963407ULL;
    const int64_t minutes = int64_t{FRow.Id} * 7;
    FRow.DayNumber = 738000 + static_cast<int32_t>(minutes / 1440);
    FRow.Milliseconds = static_cast<int32_t>(minutes % 1440) * 60000;
    const size_t length = 30 + (FState >> 33) % 171;
    FRow.Text.assign(length, ' ');
    static constexpr char kWords[] = "call the dentist at noon, buy milk, water the plants ";
    for (size_t i = 0; i < length; ++i)
      FRow.Text[i] = kWords[(i + (FState >> 40)) % (sizeof kWords - 1)];
    return FRow;
  }

 private:
  TReminderRow FRow;
  uint64_t FState = 0x2545F4914F6CDD1DULL;
};

inline int32_t LookupId(int i, int rowCount) {
  return static_cast<int32_t>((int64_t{i} * 7919 * 127) % rowCount) + 1;
}

}  // namespace vz::bench
