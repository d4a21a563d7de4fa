/*
 * Turns TVZDateTime values into the texts the writers use: TDateTimeTextForm applies the user's
 * short date and long time patterns for CSV, and FormatXmlDateTime gives a fixed form for XML.
 * Both split a value with TimePartsOf and SetDateParts. AppendText works out the date parts only
 * when a pattern needs them, and when the date pattern shows no time parts it keeps the formatted
 * date per day in a fixed table of slots.
 */
#include "export/export_text.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "export/command_line.h"
#include "platform/date_time_format.h"
#include "platform/locale_formats.h"

namespace vz {
namespace {

// The time of day only, the date left at its default.
TDateTimeParts TimePartsOf(const TVZDateTime& value) {
  // A time stored negative (a value before 1899-12-30) stands for its time of day.
  const auto milliseconds = static_cast<int>(std::llabs(value.Time) % kMillisecondsPerDay);
  TDateTimeParts parts;
  // For example, 45296789 milliseconds gives Hour 12, Minute 754 % 60 = 34, Second 45296 % 60 = 56
  // and Millisecond 789.
  parts.Hour = milliseconds / 3600000;
  parts.Minute = milliseconds / 60000 % 60;
  parts.Second = milliseconds / 1000 % 60;
  parts.Millisecond = milliseconds % 1000;
  return parts;
}

void SetDateParts(TDateTimeParts& parts, int32_t dayNumber) {
  const TCalendarDate date = CivilFromDayNumber(dayNumber);
  parts.Year = date.Year;
  parts.Month = date.Month;
  parts.Day = date.Day;
}

TDateTimeParts PartsOf(const TVZDateTime& value) {
  TDateTimeParts parts = TimePartsOf(value);
  SetDateParts(parts, value.Date);
  return parts;
}

// True when no letter of the pattern stands for a part of the time of day.
bool IsDateOnlyPattern(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // Quoted text is literal, so its letters are skipped up to the matching quote; an unclosed
    // quote ends the scan and the pattern counts as date-only.
    if (c == '\'' || c == '"') {
      const size_t close = pattern.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    // Any of these letters, in either case, marks the pattern as showing a time part.
    switch (std::tolower(static_cast<unsigned char>(c))) {
      case 'h':
      case 'n':
      case 's':
      case 'z':
      case 't':
      case 'a':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string TwoDigits(int number) { return PadLeft(std::to_string(number), 2, '0'); }

}  // namespace

TDateTimeTextForm::TDateTimeTextForm(std::string shortDateFormat, std::string longTimeFormat,
                                     std::string localeId)
    : FShortDateFormat(std::move(shortDateFormat)),
      FLongTimeFormat(std::move(longTimeFormat)),
      FLocaleId(std::move(localeId)),
      FDateOnlyFormat(IsDateOnlyPattern(FShortDateFormat)),
      FTimePattern(TTimeOfDayPattern::Compile(FLongTimeFormat)) {}

TDateTimeTextForm TDateTimeTextForm::User() {
  return TDateTimeTextForm(ShortDateFormat(), LongTimeFormat(), EnvironmentLocale("LC_TIME"));
}

std::string TDateTimeTextForm::Text(const TVZDateTime& value) const {
  std::string text;
  AppendText(text, value);
  return text;
}

void TDateTimeTextForm::AppendText(std::string& text, const TVZDateTime& value) const {
  // The calendar date is worked out only where a text needs it: the time pattern does not,
  // and the text of a kept day is there.
  TDateTimeParts parts = TimePartsOf(value);
  bool dated = false;
  // Fills the date parts at most once per call, even when both the date and the time pattern ask
  // for them.
  const auto withDate = [&]() -> const TDateTimeParts& {
    if (!dated) SetDateParts(parts, value.Date);
    dated = true;
    return parts;
  };
  // A date pattern with time parts depends on more than the day, so its text is not kept per day.
  if (!FDateOnlyFormat) {
    text += FormatDateTimePattern(FShortDateFormat, withDate(), FLocaleId);
  } else {
    // The slots are allocated on first use only.
    if (FDaySlots.empty()) FDaySlots.resize(kDaySlots);
    // The unsigned cast also maps negative day numbers into 0..1023; day 45000 lands in slot 968,
    // and two days 1024 apart share a slot, the later overwriting the earlier text.
    TDaySlot& slot = FDaySlots[static_cast<uint32_t>(value.Date) % kDaySlots];
    // Day starts empty, so the first lookup of each slot always formats.
    if (slot.Day != value.Date) {
      slot.Text = FormatDateTimePattern(FShortDateFormat, withDate(), FLocaleId);
      slot.Day = value.Date;
    }
    text += slot.Text;
  }
  // A time of exactly midnight writes the date alone.
  if (value.Time != 0) {
    text += ' ';
    // The compiled pattern needs only the time parts; without one, the full pattern is formatted
    // with the date parts as well.
    if (FTimePattern) {
      FTimePattern->AppendTo(text, parts);
    } else {
      text += FormatDateTimePattern(FLongTimeFormat, withDate(), FLocaleId);
    }
  }
}

std::string FormatXmlDateTime(const TVZDateTime& value) {
  // All parts are always computed here; the milliseconds are dropped.
  const TDateTimeParts parts = PartsOf(value);
  return std::to_string(parts.Year) + "-" + TwoDigits(parts.Month) + "-" + TwoDigits(parts.Day) +
         "T" + TwoDigits(parts.Hour) + ":" + TwoDigits(parts.Minute) + ":" +
         TwoDigits(parts.Second);
}

std::string XmlOutputFileName(const std::string& destFile) {
  const size_t dot = destFile.rfind('.');
  const size_t slash = destFile.rfind('/');
  // A dot before the last slash belongs to a folder, so "a.b/out" gives "a.b/out.xml", while
  // "out.csv" gives "out.xml".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return destFile + ".xml";
  return destFile.substr(0, dot) + ".xml";
}

}  // namespace vz
