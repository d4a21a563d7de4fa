/*
 * Tests how a boolean expression parses and evaluates subquery operands: IN, NOT IN, EXISTS, the
 * quantified ALL, ANY and SOME comparisons, and scalar and row subqueries. A fake builder turns
 * the tokens up to ")" into a list of integer rows. EvaluateWithSubqueries attaches that builder,
 * parses the text, binds a one-field row named x, and evaluates one or more times. It returns the
 * tree text and the last result, or the error code and message. One TSubqueryCounts is shared by
 * the builder and by every subquery it creates, so a test can check how often Run and
 * LocateFirstColumn were called.
 */
#include <gtest/gtest.h>

#include "expr_test_support.h"
#include "platform/code_page.h"
#include "sql/expr/logic_nodes.h"
#include "storage/exception.h"

namespace vz::test {
namespace {

// A stand-in for the statement parser's subqueries: "SELECT [twocols] n, n, ..." yields
// one row per integer (one column, or two with "twocols"); the lexer stops before ")".
struct TSubqueryCounts {
  // Runs counts calls to Run and Locates counts calls to LocateFirstColumn, summed over every
  // subquery made by one builder.
  int Runs = 0;
  int Locates = 0;
};

// Reports itself as uncorrelated and only counts calls to Run. Its result is the integer list in
// Rows, with FieldCount columns claimed.
class TFakeSubquery : public TVZExprSubquery {
 public:
  explicit TFakeSubquery(TSubqueryCounts& counts) : FCounts(counts) {}
  bool IsCorrelated() const override { return false; }
  void Run(TVZExprFieldSource*, TVZExprFieldSource*) override { FCounts.Runs++; }
  int32_t GetFieldCount() const override { return FieldCount; }
  // Clamps the count at two, so three rows report 2. The caller only has to tell no row, one row
  // and more than one row apart.
  int32_t GetRowCountUpToTwo() const override {
    return static_cast<int32_t>(std::min<size_t>(Rows.size(), 2));
  }
  // The column index is ignored. With no rows the value is cleared but keeps the signed 32-bit
  // integer type; otherwise it holds the first row.
  void GetFirstRowValue(int32_t, TVZVariant& value) const override {
    if (Rows.empty()) {
      value.Clear(TVZBaseFieldType::bftSignedInt32);
    } else {
      value.SetAsInteger(Rows.front());
    }
  }
  // Counts the lookup, then reuses AnyRowMatches with equality. For rows {1, 2} and value 2 it
  // returns true.
  bool LocateFirstColumn(const TVZVariant& value) override {
    FCounts.Locates++;
    return AnyRowMatches(TVZDataOperator::doEQ, value);
  }
  // Each row is compared against the given value, in that order, and the loop stops at the first
  // row the operator accepts. An empty Rows gives false.
  bool AnyRowMatches(TVZDataOperator op, const TVZVariant& value) override {
    for (const int32_t row : Rows) {
      TVZVariant rowValue;
      rowValue.SetAsInteger(row);
      if (TVZExprNodeComparison::Satisfies(op, rowValue.Compare(value, false, false, false), false))
        return true;
    }
    return false;
  }
  TVZBaseFieldType GetDataType() override { return TVZBaseFieldType::bftSignedInt32; }
  int32_t GetDataSize() override { return 0; }

  std::vector<int32_t> Rows;
  int32_t FieldCount = 1;

 private:
  TSubqueryCounts& FCounts;
};

// Only SELECT lists are understood: integer tokens become rows and a token "twocols" sets two
// fields.
class TFakeSubqueryBuilder : public TVZSubqueryBuilder {
 public:
  // Skips the SELECT token, then reads until the current token is ")" or the command ends. It
  // leaves the lexer on that ")" so the expression parser can match it. For "SELECT 1, 2, 3" the
  // commas are skipped and Rows is {1, 2, 3}; an empty list gives no rows.
  std::unique_ptr<TVZExprSubquery> ParseSubquery(TVZLexer& lexer) override {
    auto subquery = std::make_unique<TFakeSubquery>(Counts);
    TToken token;
    lexer.GetNextToken(token);  // past SELECT
    while (lexer.GetCurrentToken(token) && token.TokenType != TTokenType::tktRightParenthesis) {
      if (token.TokenType == TTokenType::tktInt)
        subquery->Rows.push_back(std::stoi(Utf16ToUtf8(token.Text)));
      if (token.Text == u"twocols") subquery->FieldCount = 2;
      lexer.GetNextToken(token);
    }
    return subquery;
  }
  // Each subquery holds a reference to these counts, so the builder must outlive every subquery it
  // returns.
  TSubqueryCounts Counts;
};

std::string EvaluateWithSubqueries(const std::u16string& text, int32_t x,
                                   TFakeSubqueryBuilder& builder, int evaluations = 1) {
  try {
    TVZLexer lexer(text, nullptr, false);
    lexer.GetNextCommand();
    TVZExpression expression;
    expression.SetSubqueryBuilder(&builder);
    expression.ParseForBooleanExpression(nullptr, lexer);
    TFakeRow row({{u"x", Int(x)}});
    expression.AssignCursor(&row, nullptr, nullptr);
    std::string result;
    // Repeated GetValue calls let a test see whether the subquery is rerun; only the last result
    // is kept.
    for (int i = 0; i < evaluations; ++i) result = DescribeValue(expression.GetValue(true));
    return DescribeTree(expression.GetRoot()) + " -> " + result;
  } catch (const EVZException& e) {
    return "E" + std::to_string(e.NativeError()) + ": " + e.what();
  }
}

TEST(ExpressionSubquery, PredicatesAndScalarUses) {
  struct Case {
    std::u16string text;
    int32_t x;
    std::string result;
  } cases[] = {
      {u"x IN (SELECT 1, 2, 3)", 2, "IN(x, UNDEFINED()) -> LOGICAL:TRUE"},
      {u"x IN (SELECT 1, 2, 3)", 5, "IN(x, UNDEFINED()) -> LOGICAL:FALSE"},
      {u"x NOT IN (SELECT 1)", 5, "NOT IN(x, UNDEFINED()) -> LOGICAL:TRUE"},
      {u"EXISTS (SELECT)", 0, "EXISTS(UNDEFINED()) -> LOGICAL:FALSE"},
      {u"EXISTS ((SELECT 7))", 0, "EXISTS(UNDEFINED()) -> LOGICAL:TRUE"},
      {u"EXISTS ((SELECT 7) x)", 0,
       "E30492: Missing symbol ')' at line 1, column 20 - Native error: 30492"},
      {u"x > ALL (SELECT 1, 2)", 3, ">/2VL ALL(x, UNDEFINED()) -> LOGICAL:TRUE"},
      {u"x > ALL (SELECT 1, 2)", 2, ">/2VL ALL(x, UNDEFINED()) -> LOGICAL:FALSE"},
      {u"x > ALL (SELECT)", 2, ">/2VL ALL(x, UNDEFINED()) -> LOGICAL:FALSE"},
      {u"x = SOME (SELECT 1, 2)", 2, "=/2VL ANY(x, UNDEFINED()) -> LOGICAL:TRUE"},
      {u"x < ANY (SELECT 1, 2)", 2, "</2VL ANY(x, UNDEFINED()) -> LOGICAL:FALSE"},
      {u"x <> ALL (SELECT 1, 2)", 3, "<>/2VL ALL(x, UNDEFINED()) -> LOGICAL:TRUE"},
      {u"x = (SELECT 4)", 4, "=(x, UNDEFINED()) -> LOGICAL:TRUE"},
      {u"x = ((SELECT 4))", 4, "=(x, UNDEFINED()) -> LOGICAL:TRUE"},
      {u"x = (SELECT 4, 5)", 4, "E20247: Subquery must have only one row - Native error: 20247"},
      {u"x = (SELECT)", 4,
       "E20249: Subquery must have one row, but it contains 0 rows - Native error: 20249"},
      {u"x = 0 + (SELECT)", 0, "=(x, +(INTEGER:0, UNDEFINED())) -> LOGICAL:FALSE"},
      {u"x IN ((SELECT 1, 2))", 1, "E20247: Subquery must have only one row - Native error: 20247"},
      {u"x = (SELECT twocols 4)", 4,
       "E20246: Subquery must have only one result field, but subquery's FieldCount=2 - Native "
       "error: 20246"},
  };
  // A fresh builder for each case keeps call counts from running across cases.
  for (const auto& c : cases) {
    TFakeSubqueryBuilder builder;
    EXPECT_EQ(EvaluateWithSubqueries(c.text, c.x, builder), c.result) << Utf16ToUtf8(c.text);
  }
}

TEST(ExpressionSubquery, UncorrelatedSubqueriesRunOnceAndInRemembersItsLastAnswer) {
  // Three evaluations of the same expression must still give exactly one Run and one
  // LocateFirstColumn.
  TFakeSubqueryBuilder builder;
  EXPECT_EQ(EvaluateWithSubqueries(u"x IN (SELECT 1, 2)", 2, builder, 3),
            "IN(x, UNDEFINED()) -> LOGICAL:TRUE");
  EXPECT_EQ(builder.Counts.Runs, 1);
  EXPECT_EQ(builder.Counts.Locates, 1);
}

TEST(ExpressionSubquery, RowSubqueriesHandOutTheirColumns) {
  TFakeSubqueryBuilder builder;
  TVZLexer lexer(u"(SELECT twocols 8) x", nullptr, false);
  lexer.GetNextCommand();
  TVZExpression row;
  row.SetSubqueryBuilder(&builder);
  // After parsing "(SELECT twocols 8) x", the alias x is left in Token. Field numbers start at 1;
  // field 2 yields null here.
  row.ParseForRowSubqueryExpression(nullptr, lexer);
  ASSERT_FALSE(row.IsEmpty());
  EXPECT_EQ(row.Token.Text, u"x");
  ASSERT_NE(row.GetSubqueryFieldValue(1), nullptr);
  EXPECT_EQ(row.GetSubqueryFieldValue(1)->GetAsInteger(), 8);
  EXPECT_EQ(row.GetSubqueryFieldValue(2), nullptr);
  // Moves past the alias to the end of the command, so the second parse fails with error 30497 at
  // column 20.
  lexer.GetNextToken(row.Token);
  try {
    row.ParseForRowSubqueryExpression(nullptr, lexer);
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_STREQ(e.what(),
                 "Unexpected end of SQL command found at line 1, column 20 - Native error: 30497");
  }
}

TEST(ExpressionSubquery, WithoutABuilderSelectIsNotAnOperand) {
  // The caller then meets the unparsed rest.
  EXPECT_EQ(ParseTree(u"x IN (SELECT 1)"), "x | rest: IN ( SELECT 1 )");
}

}  // namespace
}  // namespace vz::test
