/*
 * Classifies SQL text for the shell from a light scan of its words. StatementWords drops comments,
 * turns each string into a single ' word and each quoted or bracketed name into NAME, upper-cases
 * words and records the parenthesis depth of each. ClassifyStatement then decides from the first
 * word and from the top-level words after SELECT.
 */
#include "statement_kind.h"

#include <algorithm>
#include <array>

namespace vz {

namespace {

// Bytes from 0x80 up count as word characters, so every byte of a UTF-8 encoded letter stays
// inside its word.
bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
         c == '$' || u >= 0x80;
}

// ASCII letters only; other bytes, UTF-8 included, pass unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Skips a quoted item opened at text[i]; a doubled closing character stands for itself.
size_t SkipQuoted(std::string_view text, size_t i, char closing) {
  for (++i; i < text.size(); ++i) {
    if (text[i] != closing) continue;
    if (i + 1 < text.size() && text[i + 1] == closing) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return text.size();
}

constexpr std::array<std::string_view, 14> kChangingWords = {
    "INSERT",   "UPDATE", "DELETE", "CREATE",   "DROP",   "ALTER",  "RENAME",
    "TRUNCATE", "START",  "COMMIT", "ROLLBACK", "IMPORT", "REPAIR", "OPTIMIZE"};

constexpr std::array<std::string_view, 12> kNotPlainWords = {
    "DISTINCT", "ORDER", "GROUP", "HAVING", "UNION", "INTERSECT",
    "EXCEPT",   "MINUS", "JOIN",  "INTO",   "TOP",   "SELECT"};

bool Contains(const auto& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::vector<TVzdbWord> StatementWords(std::string_view text) {
  std::vector<TVzdbWord> words;
  int depth = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == '\'') {
      i = SkipQuoted(text, i, '\'');
      words.push_back({"'", depth});
    } else if (c == '"' || c == '[' || c == '`') {
      i = SkipQuoted(text, i, c == '[' ? ']' : c);
      words.push_back({"NAME", depth});
    } else if (IsWordChar(c)) {
      std::string word;
      while (i < text.size() && IsWordChar(text[i])) word += Upper(text[i++]);
      words.push_back({std::move(word), depth});
    } else {
      // An unmatched ) keeps the depth at 0 instead of going negative, so later words still count
      // as top-level.
      if (c == ')') depth = std::max(0, depth - 1);
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
        words.push_back({std::string(1, c), depth});
      if (c == '(') ++depth;
      ++i;
    }
  }
  return words;
}

TVzdbStatementKind ClassifyStatement(std::string_view statement) {
  const std::vector<TVzdbWord> words = StatementWords(statement);
  TVzdbStatementKind kind;
  if (words.empty()) return kind;
  if (Contains(kChangingWords, words.front().Text)) {
    kind.Changes = true;
    return kind;
  }
  if (words.front().Text != "SELECT") return kind;
  size_t from = 0, where = 0;
  // Words inside parentheses (subqueries, function arguments) are skipped; only top-level words
  // decide.
  for (size_t i = 1; i < words.size(); ++i) {
    const TVzdbWord& word = words[i];
    if (word.Depth > 0) continue;
    if (word.Text == "INTO") kind.Changes = true;
    // SELECT a, b FROM t passes, since its comma comes before FROM while from is still 0; SELECT *
    // FROM a, b stops here, because a comma after FROM means more than one table. INTO also
    // returns here, with Changes already set.
    if (Contains(kNotPlainWords, word.Text) || (word.Text == "," && from != 0)) return kind;
    if (word.Text == "FROM" && from == 0) from = i;
    if (word.Text == "WHERE" && where == 0) where = i;
  }
  // SELECT * FROM t WHERE x = 1 has FROM as word 2 and * as word 1, so its WHERE is allowed and
  // the read is plain. SELECT a FROM t WHERE x = 1 is not plain, and neither is SELECT * FROM with
  // no word after FROM.
  const bool everyColumn = from == 2 && words[1].Text == "*";
  kind.PlainTableRead = from != 0 && from + 1 < words.size() && (where == 0 || everyColumn);
  return kind;
}

}  // namespace vz
