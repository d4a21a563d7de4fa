// Where the SQL shell's input is cut into statements, and when a statement is unfinished.
#include "statement_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vz {
namespace {

// Feeds the pieces in order, then ends the input; answers every statement taken.
std::vector<std::string> Split(const std::vector<std::string>& pieces) {
  // NextStatement is drained after each piece, so statements finished within a piece come out
  // before the next piece is fed; Finish then yields what is left, including an unfinished last
  // statement.
  TVzdbStatementSplitter splitter;
  std::vector<std::string> statements;
  for (const std::string& piece : pieces) {
    splitter.Feed(piece);
    while (auto statement = splitter.NextStatement()) statements.push_back(*statement);
  }
  while (auto statement = splitter.Finish()) statements.push_back(*statement);
  return statements;
}

struct TSplitCase {
  const char* Name;
  std::vector<std::string> Pieces;
  std::vector<std::string> Statements;
};

// Each case's Name becomes its test name, so names must be unique and usable as identifiers.
class StatementSplitting : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(StatementSplitting, CutsWhereTheLexerEndsACommand) {
  EXPECT_EQ(Split(GetParam().Pieces), GetParam().Statements);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatementSplitting,
    ::testing::Values(
        TSplitCase{"plain", {"select 1; select 2;"}, {"select 1", "select 2"}},
        TSplitCase{"quotes", {"a 'x;y' \"u;v\" b; c;"}, {"a 'x;y' \"u;v\" b", "c"}},
        TSplitCase{"doubled_quote", {"a 'it''s;' b;"}, {"a 'it''s;' b"}},
        TSplitCase{"brackets", {"a [x]];y] b;"}, {"a [x]];y] b"}},
        TSplitCase{"backquotes", {"a `x``;y` b;"}, {"a `x``;y` b"}},
        TSplitCase{"backslash_escapes_nothing", {"a `x\\`;y` b;"}, {"a `x\\`", "y` b"}},
        TSplitCase{"quoted_parameter", {"a :'p;q' :[r;s] b;"}, {"a :'p;q' :[r;s] b"}},
        TSplitCase{"quote_inside_word", {"it's; x 'y;z';"}, {"it's", "x 'y;z'"}},
        TSplitCase{"quote_after_sign", {"a-'x;y';"}, {"a-'x;y'"}},
        TSplitCase{"quote_after_dot", {".'x;y';"}, {".'x;y'"}},
        TSplitCase{"line_comment", {"a -- x;\n b;"}, {"a -- x;\n b"}},
        TSplitCase{"block_comment", {"a /* ; */ b;"}, {"a /* ; */ b"}},
        TSplitCase{
            "leading_blanks_and_comments_dropped", {"  -- c;\n /* d; */ select 1 ;"}, {"select 1"}},
        TSplitCase{"empty_statements_skipped", {"; ;; -- c\n /* d */ ;"}, {}},
        TSplitCase{"unfinished_last", {"select 1; select 2"}, {"select 1", "select 2"}},
        TSplitCase{"open_string_at_end", {"select 'abc;"}, {"select 'abc;"}},
        TSplitCase{"open_comment_at_end", {"select 1 /* x;"}, {"select 1 /* x;"}},
        TSplitCase{"comment_only_at_end", {"select 1; /* x;"}, {"select 1"}},
        TSplitCase{"string_across_pieces", {"select 'a", ";b'", ";"}, {"select 'a;b'"}},
        TSplitCase{
            "comment_start_across_pieces", {"select 1 -", "- x;\n", ";"}, {"select 1 -- x;"}},
        TSplitCase{"block_end_across_pieces", {"a /", "* ; *", "/ b;"}, {"a /* ; */ b"}},
        TSplitCase{"doubled_quote_across_pieces", {"'a'", "';'", ";"}, {"'a'';'"}},
        TSplitCase{"parameter_quote_across_pieces", {"a :", "'x;y';"}, {"a :'x;y'"}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TPendingCase {
  const char* Text;
  bool Pending;
};

TEST(StatementSplitter, PendingTextIsAnUnfinishedStatementOrAnOpenComment) {
  const TPendingCase cases[] = {
      {"", false},
      {"   \n", false},
      {"select 1\n", true},
      {"select 1;\n", false},
      {"select 1; x\n", true},
      {"-- comment\n", false},
      {"/* open\n", true},
      {"/* closed */\n", false},
      {"'open;\n", true},
  };
  // Each case uses a fresh splitter. After draining, pending text is an unfinished statement, an
  // open comment or an open string, but not blanks or a closed comment.
  for (const TPendingCase& c : cases) {
    TVzdbStatementSplitter splitter;
    splitter.Feed(c.Text);
    while (splitter.NextStatement()) {
    }
    EXPECT_EQ(splitter.HasPendingText(), c.Pending) << c.Text;
  }
}

// Taken text is dropped from time to time while lines keep coming; nothing may get lost.
TEST(StatementSplitter, ManyStatementsComeOutWholeAndInOrder) {
  std::string script;
  std::vector<std::string> lines, expected;
  // 5000 statements, each with a ";" inside its quoted string; every third one ends with "; "
  // instead of a newline.
  for (int i = 0; i < 5000; ++i) {
    expected.push_back("select '" + std::to_string(i) + ";' from t");
    lines.push_back(expected.back() + (i % 3 == 0 ? "; " : ";\n"));
    script += lines.back();
  }
  // The script is split line by line and then as one piece; both must give every statement whole
  // and in order.
  EXPECT_EQ(Split(lines), expected);
  EXPECT_EQ(Split({script}), expected);
}

}  // namespace
}  // namespace vz
