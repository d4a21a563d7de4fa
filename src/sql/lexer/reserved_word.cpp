/*
 * Maps keyword codes to their SQL spelling and back. kKeywords is indexed by code, so turning a
 * code into text is one array read. kSortedKeywords pairs each word with its code in word order,
 * and FindReservedWord upper-cases an ASCII word and binary-searches for it. Both tables are built
 * when compiling, so a lookup needs no setup at run time.
 */
#include "sql/lexer/reserved_word.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/ascii_text.h"

namespace vz {
namespace {

// clang-format off
constexpr std::array<std::string_view, kReservedWordCount> kKeywords = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER",
    "AND", "ANY", "ARE", "AS", "ASC", "ASSERTION",
    "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT",
    "BIT_LENGTH", "BOTH", "BY", "CASCADE", "CASCADED", "CASE",
    "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH", "CHARACTER_LENGTH",
    "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN",
    "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE",
    "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT",
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE",
    "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR",
    "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP",
    "ELSE", "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION",
    "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE",
    "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND",
    "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO",
    "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE",
    "IN", "INDICATOR", "INITIALLY", "INNER", "INPUT", "INSENSITIVE",
    "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO",
    "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST",
    "LEADING", "LEFT", "LEVEL", "LIKE", "LOCAL", "LOWER",
    "MATCH", "MAX", "MEMORY", "MIN", "MINUS", "MINUTE",
    "MODULE", "MONTH", "NAMES", "NATIONAL", "NATURAL", "NCHAR",
    "NEXT", "NO", "NOT", "NULL", "NULLIF", "NUMERIC",
    "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION",
    "OR", "ORDER", "OUTER", "OUTPUT", "OVERLAPS", "PAD",
    "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY",
    "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL",
    "REFERENCES", "RELATIVE", "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK",
    "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION", "SELECT",
    "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME",
    "SPACE", "SQL", "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING",
    "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY", "THEN", "TIME",
    "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING",
    "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION",
    "UNIQUE", "UNKNOWN", "UPDATE", "UPPER", "USAGE", "USER",
    "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW",
    "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "WRITE",
    "YEAR", "ZONE", "PASSWORD", "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE", "BLOBCOMPRESSIONALGORITHM",
    "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE", "LTRIM",
    "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE",
    "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES", "INCREMENT", "LASTVALUE", "MAXVALUE",
    "MINVALUE", "CYCLED", "NOMAXVALUE", "NOMINVALUE", "NOCYCLED", "INITIALVALUE",
    "STARTVALUE", "RENAME", "START", "FLUSH", "AUTOINC", "MIMETOBIN",
    "ROWNUM", "IF", "TRUNCATE", "VOR", "ACOS", "ASIN",
    "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG",
    "POWER", "RAND", "ROUND", "SIGN", "SIN", "SQR",
    "SQRT", "HALFEVEN", "HALFPOS", "HALFNEG", "HALFDOWN", "HALFUP",
    "RNDNEG", "RNDPOS", "RNDDOWN", "RNDUP",
};
// clang-format on

// The keywords in text order, sorted when compiling: a process that runs one statement
// would otherwise spend more on building a hash index than on all its lookups.
struct TKeywordEntry {
  std::string_view Word;
  TReservedWord Value;
};
// Each entry's Value is its index in kKeywords, so this table stays correct only while kKeywords
// follows the enumerator order; the sort reorders the pairs but never changes them.
constexpr auto kSortedKeywords = [] {
  std::array<TKeywordEntry, kKeywords.size()> sorted{};
  for (size_t i = 0; i < kKeywords.size(); ++i)
    sorted[i] = {kKeywords[i], static_cast<TReservedWord>(i)};
  // A word listed twice is found as its first entry.
  std::sort(sorted.begin(), sorted.end(), [](const TKeywordEntry& a, const TKeywordEntry& b) {
    // Equal words are ordered by lower code, which is why lower_bound, landing on the first of
    // equals, gives the smallest code.
    return a.Word != b.Word ? a.Word < b.Word : a.Value < b.Value;
  });
  return sorted;
}();

// The longest keyword: longer words need no lookup.
constexpr size_t kLongestKeyword = 24;

}  // namespace

std::string_view ReservedWordText(TReservedWord word) {
  // rwNone's value equals kKeywords.size(), so it, like any cast value past the table, gives an
  // empty view.
  const auto index = static_cast<size_t>(word);
  return index < kKeywords.size() ? kKeywords[index] : std::string_view();
}

TReservedWord FindReservedWord(std::u16string_view word) {
  // Empty words and words over 24 characters skip the copy and the search; kLongestKeyword must
  // stay at least the length of the longest entry, here "BLOBCOMPRESSIONALGORITHM", or that
  // keyword could never be found.
  if (word.empty() || word.size() > kLongestKeyword) return TReservedWord::rwNone;
  std::string upper(word.size(), '\0');
  for (size_t i = 0; i < word.size(); ++i) {
    const char16_t ch = word[i];
    // Every keyword is ASCII, so any character from 0x80 up means no match, and upper-casing never
    // has to go beyond ASCII; "séléct" gives rwNone.
    if (ch >= 0x80) return TReservedWord::rwNone;
    upper[i] = static_cast<char>(AsciiUpper(ch));
  }
  const std::string_view text(upper);
  // The search compares plain upper-case bytes, the same order the table was sorted in, and yields
  // the first entry not less than the word.
  const auto found = std::lower_bound(
      kSortedKeywords.begin(), kSortedKeywords.end(), text,
      [](const TKeywordEntry& entry, std::string_view wanted) { return entry.Word < wanted; });
  // For example, "select" becomes "SELECT", the search stops on that entry and answers rwSELECT;
  // "selectx" stops on "SESSION", which differs, so the answer is rwNone.
  return found != kSortedKeywords.end() && found->Word == text ? found->Value
                                                               : TReservedWord::rwNone;
}

}  // namespace vz
