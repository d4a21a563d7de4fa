// QLSampleData: creates a reminder database ("Quillet.db" layout) filled with made-up
// reminders, for trying out QLExportData and for benchmarks.
//
//   QLSampleData FILE [--rows N] [--days N] [--last-day YYYYMMDD] [--seed N] [--index]
//
// The reminders fall within the `--days` days that end with `--last-day` (default: today).
// The file must not exist yet. Exit status 0 when written, 1 on failure, 2 for a usage mistake.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "sample_database.h"
#include "values/date_time.h"

namespace {

constexpr const char* kUsage =
    "usage: QLSampleData FILE [--rows N] [--days N] [--last-day YYYYMMDD] [--seed N] [--index]\n";

std::optional<int64_t> ParseCount(const std::string& text, int64_t minimum) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int64_t value = std::stoll(text);
  return value >= minimum ? std::optional<int64_t>(value) : std::nullopt;
}

std::optional<int32_t> ParseDayNumber(const std::string& text) {
  if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int value = std::stoi(text);
  const vz::TCalendarDate date{value / 10000, value / 100 % 100, value % 100};
  if (!vz::IsValidDate(date.Year, date.Month, date.Day)) return std::nullopt;
  return static_cast<int32_t>(vz::DayNumberFromCivil(date));
}

struct TArguments {
  std::string File;
  vz::TSampleDatabaseOptions Options;
};

std::optional<TArguments> ParseArguments(const std::vector<std::string>& arguments) {
  TArguments parsed;
  std::optional<int32_t> lastDay;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--index") {
      parsed.Options.DagsTimiIndex = true;
    } else if (argument == "--rows" && hasValue) {
      const auto rows = ParseCount(arguments[++i], 0);
      if (!rows) return std::nullopt;
      parsed.Options.Rows = *rows;
    } else if (argument == "--days" && hasValue) {
      const auto days = ParseCount(arguments[++i], 1);
      if (!days || *days > 100000) return std::nullopt;
      parsed.Options.Days = static_cast<int32_t>(*days);
    } else if (argument == "--seed" && hasValue) {
      const auto seed = ParseCount(arguments[++i], 0);
      if (!seed) return std::nullopt;
      parsed.Options.Seed = static_cast<uint64_t>(*seed);
    } else if (argument == "--last-day" && hasValue) {
      lastDay = ParseDayNumber(arguments[++i]);
      if (!lastDay) return std::nullopt;
    } else if (parsed.File.empty() && !argument.starts_with("--")) {
      parsed.File = argument;
    } else {
      return std::nullopt;
    }
  }
  if (parsed.File.empty()) return std::nullopt;
  if (!lastDay) lastDay = static_cast<int32_t>(vz::DayNumberFromCivil(vz::TodayLocal()));
  parsed.Options.FirstDay = *lastDay - parsed.Options.Days + 1;
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<TArguments> arguments =
      ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    // A sample never replaces a file, least of all someone's real reminders.
    if (vz::FileExists(arguments->File)) {
      std::fprintf(stderr, "QLSampleData: %s exists already; not replaced\n",
                   arguments->File.c_str());
      return 1;
    }
    vz::CreateSampleDatabase(arguments->File, arguments->Options);
    std::printf("Created %s: %lld reminders over %d days\n", arguments->File.c_str(),
                static_cast<long long>(arguments->Options.Rows), arguments->Options.Days);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "QLSampleData: %s\n", error.what());
    return 1;
  }
}
