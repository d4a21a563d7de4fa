// What the shell needs to know of a statement before the engine sees it: whether it can
// change the database (a missing file is created only for such a statement), and whether
// its rows can be read straight from the table's cursor as they come.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vz {

struct TVzdbStatementKind {
  // Starts with a word of the statements that change data or definitions (INSERT, CREATE,
  // START TRANSACTION, ... or SELECT ... INTO).
  bool Changes = false;
  // SELECT from one table without DISTINCT, ORDER BY, grouping or set operations, and
  // either every column or no WHERE: its rows need no result table of their own.
  bool PlainTableRead = false;
};

TVzdbStatementKind ClassifyStatement(std::string_view statement);

// The words of a statement outside quotes, names in brackets or quotes, and comments,
// upper-cased, with the depth of parentheses around each; single signs are words too.
struct TVzdbWord {
  std::string Text;
  int Depth = 0;
};
std::vector<TVzdbWord> StatementWords(std::string_view statement);

}  // namespace vz
