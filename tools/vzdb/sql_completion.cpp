/*
 * Collects Tab completions for a begun word: the keywords from a fixed list and the given names
 * that start with it, ignoring ASCII case. Keywords take lower case when the word was begun with a
 * lower-case letter. The matches are then sorted and duplicates dropped.
 */
#include "sql_completion.h"

#include <algorithm>
#include <string_view>

namespace vz {

namespace {

constexpr std::string_view kKeywords[] = {
    "ALL",   "ALTER",       "AND",       "AS",    "ASC",      "AVG",    "BETWEEN",  "BY",
    "CASE",  "CAST",        "COMMIT",    "COUNT", "CREATE",   "DATE",   "DEFAULT",  "DELETE",
    "DESC",  "DISTINCT",    "DROP",      "ELSE",  "END",      "EXISTS", "FALSE",    "FROM",
    "GROUP", "HAVING",      "IN",        "INDEX", "INNER",    "INSERT", "INTO",     "IS",
    "JOIN",  "LEFT",        "LIKE",      "LOWER", "MAX",      "MIN",    "NOT",      "NULL",
    "ON",    "OR",          "ORDER",     "OUTER", "PRIMARY",  "RIGHT",  "ROLLBACK", "SELECT",
    "SET",   "START",       "SUBSTRING", "SUM",   "TABLE",    "THEN",   "TIME",     "TIMESTAMP",
    "TOP",   "TRANSACTION", "TRIM",      "TRUE",  "TRUNCATE", "UNION",  "UNIQUE",   "UPDATE",
    "UPPER", "VALUES",      "WHEN",      "WHERE"};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters fold, through Upper; an empty begun text matches every keyword and name.
bool StartsIgnoringCase(std::string_view text, std::string_view begun) {
  return text.size() >= begun.size() &&
         std::equal(begun.begin(), begun.end(), text.begin(),
                    [](char a, char b) { return Upper(a) == Upper(b); });
}

}  // namespace

std::vector<std::string> CompletionsOf(const std::string& begun,
                                       const std::vector<std::string>& names) {
  std::vector<std::string> matches;
  // The case is chosen from the first character alone: "se" gives "select" and "sEL", while "Se"
  // or "_x" keep keywords in upper case.
  const bool lower = !begun.empty() && begun.front() >= 'a' && begun.front() <= 'z';
  for (std::string_view keyword : kKeywords) {
    if (!StartsIgnoringCase(keyword, begun)) continue;
    std::string word(keyword);
    if (lower) std::transform(word.begin(), word.end(), word.begin(), Lower);
    matches.push_back(std::move(word));
  }
  for (const std::string& name : names) {
    // Names are kept in their own case, whatever the case of the begun word.
    if (StartsIgnoringCase(name, begun)) matches.push_back(name);
  }
  // Sorting is by byte value, so upper-case words come before lower-case ones; std::unique removes
  // only exact duplicates, such as a table named "select" when "se" also produced the keyword
  // "select".
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  return matches;
}

}  // namespace vz
