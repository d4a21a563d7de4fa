/*
 * Builds the SQL text that recreates a stored table. CreateTableText turns each field definition
 * into a column line through ColumnText, which adds the length, the auto-increment options, NOT
 * NULL and MINVALUE/MAXVALUE taken from the constraints whose column name matches, then DEFAULT
 * and the BLOB options; the primary key indexes follow the columns. CreateIndexTexts writes the
 * indexes that are neither primary nor temporary, and TableSchemaText puts the table first and the
 * indexes after it. Every stored name goes through Name, which turns the ANSI text into UTF-8 and
 * hands it to SqlName.
 */
#include "schema_text.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/code_page.h"
#include "sql/lexer/reserved_word.h"
#include "tables/meta/constraint_def.h"

namespace vz {

namespace {

using enum TVZAdvancedFieldType;

// Stored names are ANSI, and SqlName and the reserved-word lookup take UTF-8, so Name converts
// first (ANSI to UTF-16 to UTF-8).
std::string Utf8(const std::string& ansi) { return Utf16ToUtf8(AnsiToUnicode(ansi)); }
std::string Name(const std::string& ansi) { return SqlName(Utf8(ansi)); }

// Byte-by-byte comparison through std::toupper, so "id" matches "ID"; names of different lengths
// never match.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::toupper(x) != std::toupper(y)) return false;
  }
  return true;
}

// Only these six types get a "(size)" after the type name.
bool HasLength(TVZAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
         type == aftBytes || type == aftVarBytes;
}

// Single quotes inside are doubled: it's becomes 'it''s'.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// The whole text must parse as a double: "12" and "-1e5" pass, while "12abc", " 12", "+5" and the
// empty text fail and end up quoted.
bool IsNumberText(std::string_view text) {
  if (text.empty()) return false;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// A value as the dialect writes it after DEFAULT, MINVALUE or MAXVALUE.
std::string ValueText(const TVZVariant& value) {
  // A bound that parses as a number is written bare (5), anything else quoted ('abc').
  std::string text = Utf16ToUtf8(value.GetAsWideString());
  if (IsNumberText(text)) return text;
  return Quoted(text);
}

// A stored default: a date-time word computed when a record is made, a string literal kept
// in double quotes, or the text of a value.
std::string DefaultText(const TVZVariant& value) {
  // The five date-time words are matched ignoring case and written back in upper case, so a stored
  // "now" becomes NOW.
  std::string text = Utf16ToUtf8(value.GetAsWideString());
  for (const char* word : {"NOW", "CURRENT_TIMESTAMP", "CURRENT_TIME", "CURRENT_DATE", "SYSDATE"}) {
    if (SameName(text, word)) return word;
  }
  // A default stored as "a""b" (outer double quotes included) walks i over a, ", skips the second
  // ", then b, giving a"b and so 'a"b'; the text "" gives ''.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    // A string literal: its inner double quotes are doubled.
    std::string literal;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      literal += text[i];
      if (text[i] == '"' && text[i + 1] == '"') ++i;
    }
    return Quoted(literal);
  }
  // TRUE and FALSE read back as the same truth value, a quoted one as text.
  const bool logical = value.GetDataType() == TVZBaseFieldType::bftLogical;
  // A logical default stays bare, so TRUE is not turned into the text 'TRUE'.
  return logical || IsNumberText(text) ? text : Quoted(text);
}

// Any algorithm not listed here is named NONE.
const char* CompressionName(TVZCompressionAlgorithm algorithm) {
  switch (algorithm) {
    case TVZCompressionAlgorithm::acaZLIB:
      return "ZLIB";
    case TVZCompressionAlgorithm::acaBZIP:
      return "BZIP";
    case TVZCompressionAlgorithm::acaPPM:
      return "PPM";
    default:
      return "NONE";
  }
}

// Each option is written only when it differs from 1, 0, 0, the int64 maximum or not cycled;
// increment 2 with last value 10 gives "(INCREMENT 2, INITIALVALUE 10)", and all defaults give
// nothing at all.
std::string AutoincOptions(const TVZFieldDef& field, int64_t lastValue) {
  std::string options;
  auto add = [&](const std::string& option) { options += (options.empty() ? "" : ", ") + option; };
  if (field.FAutoincIncrement != 1) add("INCREMENT " + std::to_string(field.FAutoincIncrement));
  if (lastValue != 0) add("INITIALVALUE " + std::to_string(lastValue));
  if (field.FAutoincMinValue != 0) add("MINVALUE " + std::to_string(field.FAutoincMinValue));
  if (field.FAutoincMaxValue != std::numeric_limits<int64_t>::max())
    add("MAXVALUE " + std::to_string(field.FAutoincMaxValue));
  if (field.FAutoincCycled) add("CYCLED");
  return options.empty() ? "" : "(" + options + ")";
}

// The order is fixed: name, type, length, auto-increment options, constraints in list order,
// DEFAULT, then BLOB options.
std::string ColumnText(const TVZFieldDef& field, const TVZConstraintDefs& constraints,
                       int64_t lastAutoinc) {
  std::string text = Name(field.FName) + " " + AdvancedTypeName(field.FAdvancedFieldType);
  if (HasLength(field.FAdvancedFieldType)) text += "(" + std::to_string(field.FFieldSize) + ")";
  if (field.IsAutoInc()) text += AutoincOptions(field, lastAutoinc);
  // The whole constraint list is scanned for every column; only NOT NULL and CHECK constraints add
  // to a column, the rest are skipped.
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TVZConstraintDef& constraint = constraints.GetConstraintDef(i);
    if (constraint.FConstraintType != TVZConstraintType::ctNotNull &&
        constraint.FConstraintType != TVZConstraintType::ctCheck) {
      continue;
    }
    const auto& column = static_cast<const TVZConstraintDefNotNull&>(constraint);
    // A constraint belongs to this column when its column name matches ignoring case.
    if (!SameName(column.FColumnName, field.FName)) continue;
    if (constraint.FConstraintType == TVZConstraintType::ctNotNull) {
      text += " NOT NULL";
      continue;
    }
    const auto& check = static_cast<const TVZConstraintDefCheck&>(constraint);
    // A bound that is null is left out; each written bound goes through ValueText.
    if (!check.FMinValue.IsNull()) text += " MINVALUE " + ValueText(check.FMinValue);
    if (!check.FMaxValue.IsNull()) text += " MAXVALUE " + ValueText(check.FMaxValue);
  }
  if (!field.FDefaultValue.IsNull()) text += " DEFAULT " + DefaultText(field.FDefaultValue);
  // BLOB options are written only when they differ from the defaults, so an ordinary BLOB column
  // carries none of them.
  if (field.IsBlob()) {
    if (field.FBLOBBlockSize != TVZFieldDef::kDefaultBLOBBlockSize)
      text += " BLOBBLOCKSIZE " + std::to_string(field.FBLOBBlockSize);
    if (field.FBLOBCompressionMode != 0)
      text += " BLOBCOMPRESSIONMODE " + std::to_string(field.FBLOBCompressionMode);
    if (field.FBLOBCompressionAlgorithm != TVZCompressionAlgorithm::acaNone)
      text += " BLOBCOMPRESSIONALGORITHM " +
              std::string(CompressionName(field.FBLOBCompressionAlgorithm));
  }
  return text;
}

// Gives e.g. "(A DESC NOCASE, B)"; every column name goes through Name.
std::string IndexColumns(const TVZIndexDef& index) {
  std::string text = "(";
  for (int32_t i = 0; i < index.GetColumnCount(); ++i) {
    const TVZIndexColumn& column = index.GetIndexColumn(i);
    if (i > 0) text += ", ";
    text += Name(column.FFieldName);
    if (column.FDescending) text += " DESC";
    if (column.FCaseInsensitive) text += " NOCASE";
  }
  return text + ")";
}

// Bytes of 0x80 and above count as plain, so UTF-8 letters do not force brackets.
bool IsPlainWordCharacter(unsigned char c) {
  return c >= 0x80 || c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

}  // namespace

// A name is written bare only when it is non-empty, does not start with a digit, holds only plain
// characters and is not a reserved word; otherwise it goes in brackets with each ] doubled: "a]b"
// gives [a]]b], "1x" gives [1x], and "" gives [].
std::string SqlName(std::string_view name) {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (const char c : name) plain = plain && IsPlainWordCharacter(static_cast<unsigned char>(c));
  if (plain && FindReservedWord(Utf8ToUtf16(name)) == TReservedWord::rwNone) {
    return std::string(name);
  }
  std::string bracketed = "[";
  for (const char c : name) {
    if (c == ']') bracketed += ']';
    bracketed += c;
  }
  return bracketed + "]";
}

// Column lines sit each on its own line, indented by two spaces, and the statement ends with
// "\n);\n".
std::string CreateTableText(const std::string& tableName, const TVZTableDefinition& definition,
                            std::span<const int64_t> lastAutoincs) {
  const TVZFieldDefs& fields = definition.GetFieldDefs();
  std::string text = "CREATE TABLE " + Name(tableName) + " (";
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TVZFieldDef& field = fields.GetFieldDef(i);
    const auto at = static_cast<size_t>(i);
    // Counters are matched to fields by position; a field beyond the end of lastAutoincs, or every
    // field when the span is empty, uses its declared initial value.
    const int64_t lastAutoinc =
        at < lastAutoincs.size() ? lastAutoincs[at] : field.FAutoincInitialValue;
    text +=
        (i > 0 ? ",\n  " : "\n  ") + ColumnText(field, definition.GetConstraintDefs(), lastAutoinc);
  }
  const TVZIndexDefs& indexes = definition.GetIndexDefs();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TVZIndexDef& index = indexes.GetIndexDef(i);
    // Each primary index becomes a PRIMARY KEY clause carrying the index name, after all columns.
    if (index.FPrimary) text += ",\n  PRIMARY KEY " + Name(index.FName) + " " + IndexColumns(index);
  }
  return text + "\n);\n";
}

std::vector<std::string> CreateIndexTexts(const std::string& tableName,
                                          const TVZTableDefinition& definition) {
  std::vector<std::string> texts;
  const TVZIndexDefs& indexes = definition.GetIndexDefs();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TVZIndexDef& index = indexes.GetIndexDef(i);
    // Primary indexes are already in CREATE TABLE, and temporary ones are not written at all.
    if (index.FPrimary || index.FTemporary) continue;
    texts.push_back(std::string("CREATE ") + (index.FUnique ? "UNIQUE " : "") + "INDEX " +
                    Name(index.FName) + " ON " + Name(tableName) + " " + IndexColumns(index) +
                    ";\n");
  }
  return texts;
}

// The indexes come after the table, since CREATE INDEX names a table that must already exist.
std::string TableSchemaText(const std::string& tableName, const TVZTableDefinition& definition,
                            std::span<const int64_t> lastAutoincs) {
  std::string text = CreateTableText(tableName, definition, lastAutoincs);
  for (const std::string& index : CreateIndexTexts(tableName, definition)) text += index;
  return text;
}

}  // namespace vz
