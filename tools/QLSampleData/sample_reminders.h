// Made-up reminders for demonstrations and benchmarks: ids 1, 2, 3, ... with date-times
// spread at random over a span of days (never at midnight, so every one shows its time),
// and memos of 30 to 200 characters mixing plain words with accents, double quotes,
// semicolons and line breaks. The same seed always gives the same rows.
#pragma once

#include <cstdint>
#include <string>

#include "values/date_time.h"

namespace vz {

struct TSampleReminder {
  int32_t Id = 0;
  TVZDateTime DagsTimi;
  std::string Texti;  // UTF-8
};

class TSampleReminders {
 public:
  // Date-times fall within `days` days starting with day number `firstDay`, at random; or,
  // with `orderedRows` rows to come, in that order as a file that grows over time holds
  // them: row k's day is k * days / orderedRows, a few days either way.
  TSampleReminders(int32_t firstDay, int32_t days, uint64_t seed, int64_t orderedRows = 0);

  const TSampleReminder& Next();

 private:
  uint64_t Random();

  int32_t FFirstDay;
  int32_t FDays;
  int64_t FOrderedRows;
  uint64_t FState;
  TSampleReminder FRow;
};

}  // namespace vz
