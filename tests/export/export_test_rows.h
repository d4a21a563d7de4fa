// Row sources for the export tests: given rows, generated rows, and rows that fail.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/export_row_source.h"
#include "values/date_time.h"

namespace vz::test {

// The engine's date-time of a calendar date and time of day.
inline TVZDateTime DateTimeOf(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0, int millisecond = 0) {
  return {static_cast<int32_t>(DayNumberFromCivil({year, month, day})),
          ((hour * 60 + minute) * 60 + second) * 1000 + millisecond};
}

inline TExportRow Row(std::optional<TVZDateTime> dagsTimi, std::optional<std::u16string> texti) {
  return {1, dagsTimi, std::move(texti)};
}

// Calls `onRow` with the number of each row (from 1) before handing it out: a place to
// fail, stall or die mid-way.
class TRowsSource final : public TExportRowSource {
 public:
  explicit TRowsSource(std::vector<TExportRow> rows, std::function<void(int64_t)> onRow = {})
      : FRows(std::move(rows)), FOnRow(std::move(onRow)) {}
  bool Next(TExportRow& row) override {
    if (FNext == FRows.size()) return false;
    if (FOnRow) FOnRow(static_cast<int64_t>(FNext) + 1);
    row = FRows[FNext++];
    return true;
  }

 private:
  std::vector<TExportRow> FRows;
  std::function<void(int64_t)> FOnRow;
  size_t FNext = 0;
};

// `count` rows made on the fly, so any number of them costs no memory.
class TGeneratedSource final : public TExportRowSource {
 public:
  explicit TGeneratedSource(int64_t count, std::function<void(int64_t)> onRow = {})
      : FCount(count), FOnRow(std::move(onRow)) {}
  bool Next(TExportRow& row) override {
    if (FDone == FCount) return false;
    ++FDone;
    if (FOnRow) FOnRow(FDone);
    row.Id = static_cast<int32_t>(FDone);
    row.DagsTimi = TVZDateTime{735000 + static_cast<int32_t>(FDone / 1000),
                               static_cast<int32_t>(FDone % 86400) * 1000};
    if (!row.Texti) row.Texti.emplace();
    row.Texti->assign(u"Reminder \"");
    for (const char c : std::to_string(FDone)) row.Texti->push_back(static_cast<char16_t>(c));
    row.Texti->append(u"\"; call the bank");
    return true;
  }

 private:
  int64_t FCount;
  std::function<void(int64_t)> FOnRow;
  int64_t FDone = 0;
};

}  // namespace vz::test
