#include "sql_dump.h"

#include <charconv>
#include <cstdio>

#include "database_schema.h"
#include "platform/code_page.h"
#include "schema_text.h"
#include "storage/interrupt.h"
#include "table_blobs.h"
#include "table_dump.h"
#include "tables/records/disk_table.h"
#include "values/date_time.h"
#include "values/value_codec.h"

namespace vz {

namespace {

constexpr int32_t kReadSession = 0;

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string AnsiLiteral(std::string_view ansi) { return Quoted(Utf16ToUtf8(AnsiToUnicode(ansi))); }

std::string WideLiteral(std::u16string_view text) { return Quoted(Utf16ToUtf8(text)); }

std::string Base64(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    const uint32_t group = (uint32_t{bytes[i]} << 16) |
                           (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

std::string BinaryLiteral(std::span<const uint8_t> bytes) {
  return "MIMETOBIN('" + Base64(bytes) + "')";
}

// Floats in the shortest text that reads back to the same double; a single is widened first,
// so that reading it back as a double and narrowing it gives the same single.
std::string FloatLiteral(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

constexpr int32_t kMillisecondsPerDay = 86'400'000;

// "YYYY-MM-DD", or nothing for a day the literal's four year digits cannot hold.
std::optional<std::string> DateText(int32_t dayNumber) {
  const TCalendarDate date = CivilFromDayNumber(dayNumber);
  if (date.Year < 1 || date.Year > 9999) return std::nullopt;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", static_cast<int>(date.Year), date.Month,
                date.Day);
  return buffer;
}

// "HH:MM:SS", with ".mmm" when the milliseconds are not whole seconds.
std::string TimeText(int32_t milliseconds) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", milliseconds / 3600000,
                                   milliseconds / 60000 % 60, milliseconds / 1000 % 60);
  std::string text(buffer, static_cast<size_t>(length));
  if (milliseconds % 1000 != 0) {
    std::snprintf(buffer, sizeof buffer, ".%03d", milliseconds % 1000);
    text += buffer;
  }
  return text;
}

bool IsTimeOfDay(int32_t milliseconds) {
  return milliseconds >= 0 && milliseconds < kMillisecondsPerDay;
}

// The literals with a keyword take whole seconds only; a time with milliseconds goes as text,
// which the column converts. Values outside the calendar go as the numbers a date or time
// column takes: the day number, the milliseconds.
std::string DateLiteral(int32_t dayNumber) {
  const std::optional<std::string> text = DateText(dayNumber);
  return text ? "DATE '" + *text + "'" : std::to_string(dayNumber);
}

std::string TimeLiteral(int32_t milliseconds) {
  if (!IsTimeOfDay(milliseconds)) return std::to_string(milliseconds);
  const std::string text = TimeText(milliseconds);
  return milliseconds % 1000 == 0 ? "TIME '" + text + "'" : Quoted(text);
}

std::string DateTimeLiteral(const TVZDateTime& value) {
  const std::optional<std::string> date = DateText(value.Date);
  if (!date || !IsTimeOfDay(value.Time)) {
    // Day number and the fraction of the day, half a millisecond further from zero so that
    // the truncation of the conversion lands on the millisecond.
    const double time = value.Time + (value.Time < 0 ? -0.5 : 0.5);
    return FloatLiteral(value.Date + time / kMillisecondsPerDay);
  }
  const std::string text = *date + " " + TimeText(value.Time);
  return value.Time % 1000 == 0 ? "TIMESTAMP '" + text + "'" : Quoted(text);
}

std::string FieldLiteral(const TVZFieldDef& field, std::span<const uint8_t> record) {
  using enum TVZBaseFieldType;
  const TVZBytes data = record.subspan(field.FMemoryOffset, field.FMemoryDataSize);
  switch (field.FBaseFieldType) {
    case bftChar:
    case bftVarchar:
      return AnsiLiteral(AnsiTextOf(data));
    case bftWideChar:
    case bftWideVarchar: {
      const TWideTextOf wide(data);
      return WideLiteral(wide.View());
    }
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency:
      return FloatLiteral(DecodeFloat(field.FBaseFieldType, data));
    case bftDate:
      return DateLiteral(static_cast<int32_t>(DecodeFixed32(data.data())));
    case bftTime:
      return TimeLiteral(static_cast<int32_t>(DecodeFixed32(data.data())));
    case bftDateTime:
      return DateTimeLiteral(DecodeDateTime(data));
    case bftLogical:
      return DecodeLogical(data) ? "TRUE" : "FALSE";
    case bftBytes:
    case bftVarBytes:
      return BinaryLiteral(
          data.first(std::min<size_t>(data.size(), static_cast<size_t>(field.FFieldSize))));
    default:
      if (IsIntegerType(field.FBaseFieldType))
        return std::to_string(DecodeInteger(field.FBaseFieldType, data));
      return BinaryLiteral(data);
  }
}

std::string BlobLiteral(const TVZFieldDef& field, const std::vector<uint8_t>& value) {
  switch (field.FBaseFieldType) {
    case TVZBaseFieldType::bftClob:
      return AnsiLiteral({reinterpret_cast<const char*>(value.data()), value.size()});
    case TVZBaseFieldType::bftWideClob: {
      std::u16string text(value.size() / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(value[2 * i] | (value[2 * i + 1] << 8));
      return WideLiteral(text);
    }
    default:
      return BinaryLiteral(value);
  }
}

void WriteInserts(TVZDiskPageManager& pageManager, TVZDiskTable& table, std::ostream& out) {
  const TVZFieldDefs& fields = table.GetFieldManager().GetFieldDefs();
  TTableBlobs blobs(pageManager, table);
  const std::string prefix =
      "INSERT INTO " + SqlName(Utf16ToUtf8(AnsiToUnicode(table.GetTableName()))) + " VALUES (";
  std::string line;
  ForEachStoredRecord(table, table.GetTableName(), std::nullopt, [&](std::span<uint8_t> record) {
    // Ctrl-C stops a long dump between two rows.
    CheckInterrupt();
    line = prefix;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      if (i > 0) line += ", ";
      const TVZFieldDef& field = fields.GetFieldDef(i);
      if (IsFieldNull(record, i)) {
        line += "NULL";
      } else if (field.IsBlob()) {
        line += BlobLiteral(field, blobs.ReadValue(kReadSession, record, i));
      } else {
        line += FieldLiteral(field, record);
      }
    }
    line += ");\n";
    out << line;
  });
}

}  // namespace

void WriteSqlDump(const std::string& fileName, const TVZPassword& password,
                  const std::optional<std::string>& tableName, std::ostream& out) {
  ForEachTable(fileName, password, tableName,
               [&](TVZDiskPageManager& pageManager, TVZDiskTable& table) {
                 // The counters as they stand: a table read back then hands out the numbers
                 // this one would, not again those of rows deleted since.
                 out << TableSchemaText(table.GetTableName(), table.GetDefinition(),
                                        table.GetFieldManager().GetLastAutoincs());
                 // One transaction: reading the rows back commits once, not once a row.
                 out << "START TRANSACTION;\n";
                 WriteInserts(pageManager, table, out);
                 out << "COMMIT;\n";
               });
}

}  // namespace vz
