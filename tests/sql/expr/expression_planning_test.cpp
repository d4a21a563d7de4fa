/*
 * Checks how a parsed condition feeds query planning. It offers index conditions for comparisons
 * on indexed columns, extends an equality over further columns of a multi-column index, and takes
 * chosen comparisons out for an index scan before putting them back. It also pushes AND parts down
 * a join tree to the lowest operator that can evaluate them, pulls join equalities out of an ON
 * condition and swaps pseudonym fields for replacement nodes. A fake row supplies the columns for
 * index planning, and a fake operator collects pushed filters for inspection.
 */
#include <gtest/gtest.h>

#include "expr_test_support.h"
#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/expr/expression_parser.h"
#include "storage/exception.h"

namespace vz::test {
namespace {

// Gives column b a blob type, which the planning case then refuses to offer.
TVZVariant Blob() {
  TVZVariant v;
  const uint8_t bytes[] = {1, 2, 3};
  v.SetData(bytes, 3, TVZBaseFieldType::bftBlob, true);
  return v;
}

// Parses text as a condition and binds its field references to row's columns through AssignCursor,
// so index planning can match them by column.
std::unique_ptr<TVZExpression> ParseBound(const std::u16string& text, TVZExprFieldSource* row) {
  TVZLexer lexer(text, nullptr, false);
  lexer.GetNextCommand();
  auto expression = std::make_unique<TVZExpression>();
  expression->ParseForBooleanExpression(nullptr, lexer);
  expression->AssignCursor(row, nullptr, nullptr);
  return expression;
}

// Renders an offer as "id:column condition key"; kConditions is indexed by the numeric value of
// Condition, so its order must follow the enumeration's, and a null key prints as NULL.
std::string DescribeOffer(const TVZIndexConditionOffer& offer) {
  static const char* const kConditions[] = {"none", "=", "<", ">", "<=", ">="};
  return std::to_string(offer.IndexID) + ":" + Utf16ToUtf8(offer.Column->FFieldName) + " " +
         kConditions[static_cast<int>(offer.Condition)] + " " +
         (offer.KeyNode ? DescribeTree(offer.KeyNode) : std::string("NULL"));
}

// Builds an index spec; the cases show a column's second flag marks it descending and its third
// marks it case-insensitive.
TVZIndexSpec Index(int32_t id, std::vector<TVZIndexColumnSpec> columns, bool otherSession = false) {
  return {id, std::move(columns), otherSession};
}

// Only a comparison between a bare column and a constant yields an offer. Reversed operands flip
// the operator (5 > n gives n < 5), and a descending index flips it again. IS NULL offers = NULL
// and IS NOT NULL offers > NULL. An index marked for another session, a blob column and a
// 26-character string get none.
TEST(ExpressionPlanning, ComparisonsOfferIndexConditions) {
  // Columns are declared in an order unrelated to the indexes, and index column "N" still matches
  // n.
  TFakeRow row({{u"n", Int(0)}, {u"name", Str("")}, {u"b", Blob()}, {u"a", Int(0)}});
  const TVZIndexSpec onN = Index(1, {{u"N", false, false}});
  const TVZIndexSpec onNDesc = Index(2, {{u"n", true, false}});
  const TVZIndexSpec onName = Index(3, {{u"name", false, false}});
  const TVZIndexSpec onNameNoCase = Index(4, {{u"name", false, true}});
  const TVZIndexSpec onB = Index(5, {{u"b", false, false}});
  const TVZIndexSpec onNOther = Index(6, {{u"n", false, false}}, true);
  struct Case {
    std::u16string condition;
    TVZIndexSpec index;
    std::vector<std::string> offers;
  } cases[] = {
      {u"n = 5", onN, {"1:n = INTEGER:5"}},
      {u"5 > n", onN, {"1:n < INTEGER:5"}},
      {u"n >= 1 AND n <= 9 AND a = 3", onN, {"1:n >= INTEGER:1", "1:n <= INTEGER:9"}},
      {u"n > 1", onNDesc, {"2:n < INTEGER:1"}},
      {u"n <= 1", onNDesc, {"2:n >= INTEGER:1"}},
      {u"n <> 1", onN, {}},
      {u"n = 1 OR n = 2", onN, {}},
      {u"NOT n = 1", onN, {}},
      {u"n + 0 = 1", onN, {}},
      {u"a = 1", onN, {}},
      {u"n = 1", onNOther, {}},
      {u"name = 'abc'", onName, {"3:name = STRING:abc"}},
      {u"name = 'abc'", onNameNoCase, {}},
      {u"UPPER(name) = 'ABC'", onNameNoCase, {"4:name = STRING:ABC"}},
      {u"UPPER(name) = 'Abc'", onNameNoCase, {}},
      {u"LOWER(name) = 'abc'", onName, {}},
      {u"name LIKE 'ab%'", onName, {}},
      {u"name = 'abcdefghijklmnopqrstuvwxyz'", onName, {}},
      {u"b = 'x'", onB, {}},
      {u"n IS NULL", onN, {"1:n = NULL"}},
      {u"n IS NOT NULL", onN, {"1:n > NULL"}},
      {u"n IS NOT NULL", onNDesc, {"2:n < NULL"}},
  };
  for (const auto& c : cases) {
    auto expression = ParseBound(c.condition, &row);
    std::vector<std::string> offers;
    // Each case offers a single index, so every offer names that index's id.
    for (const auto& offer : expression->CreateIndexScanConditions({c.index}))
      offers.push_back(DescribeOffer(offer));
    EXPECT_EQ(offers, c.offers) << Utf16ToUtf8(c.condition);
  }
}

// After the first column's offer, the next column can extend an equality only through = or IS
// NULL; a range on either column ends the extension.
TEST(ExpressionPlanning, MultiColumnIndexesExtendEqualities) {
  TFakeRow row({{u"a", Int(0)}, {u"n", Int(0)}});
  const TVZIndexSpec index = Index(7, {{u"a", false, false}, {u"n", false, false}});
  struct Case {
    std::u16string condition;
    TVZSearchCondition first;
    std::string extension;
  } cases[] = {
      {u"a = 1 AND n = 2", TVZSearchCondition::scEqual, "7:n = INTEGER:2"},
      {u"a = 1 AND n IS NULL", TVZSearchCondition::scEqual, "7:n = NULL"},
      {u"a = 1 AND n > 2", TVZSearchCondition::scEqual, "none"},
      {u"a = 1 AND n IS NOT NULL", TVZSearchCondition::scEqual, "none"},
      {u"a > 1 AND n = 2", TVZSearchCondition::scGreater, "none"},
  };
  for (const auto& c : cases) {
    auto expression = ParseBound(c.condition, &row);
    const auto offers = expression->CreateIndexScanConditions({index});
    ASSERT_EQ(offers.size(), 1u) << Utf16ToUtf8(c.condition);
    EXPECT_EQ(offers[0].Condition, c.first);
    const auto extension =
        expression->ExtendMultiFieldIndexCondition(1, offers[0].Condition, index);
    EXPECT_EQ(extension ? DescribeOffer(*extension) : "none", c.extension)
        << Utf16ToUtf8(c.condition);
  }
}

TEST(ExpressionPlanning, ChosenConditionsLeaveTheExpressionDuringTheScan) {
  TFakeRow row({{u"n", Int(5)}, {u"a", Int(1)}});
  auto expression = ParseBound(u"n >= 1 AND n <= 9 AND a = 2", &row);
  const auto offers = expression->CreateIndexScanConditions({Index(1, {{u"n", false, false}})});
  ASSERT_EQ(offers.size(), 2u);
  // Removing the two offered comparisons leaves only a = 2 for the scan to check; the row holds a
  // = 1, so the result is false.
  expression->RemoveExtractedNodes({offers[0].SourceNode, offers[1].SourceNode});
  EXPECT_EQ(DescribeTree(expression->GetRoot()), "AND(=(a, INTEGER:2))");
  EXPECT_FALSE(expression->GetResult());
  // Returned nodes go back at the end of the AND, not at their earlier positions.
  expression->ReturnExtractedNodes();
  EXPECT_EQ(DescribeTree(expression->GetRoot()),
            "AND(=(a, INTEGER:2), >=(n, INTEGER:1), <=(n, INTEGER:9))");

  auto single = ParseBound(u"n = 5", &row);
  const auto offer = single->CreateIndexScanConditions({Index(1, {{u"n", false, false}})});
  // Taking out the only comparison leaves the expression empty.
  single->RemoveExtractedNodes({offer.at(0).SourceNode});
  EXPECT_TRUE(single->IsEmpty());
  single->ReturnExtractedNodes();
  // Once n = 5 is back, it is true for the row's n of 5.
  EXPECT_TRUE(single->GetResult());
}

// An operator over named columns of one table, or a join of two.
class TFakeOperator : public TVZExprOperator {
 public:
  // Leaf operator over the named columns of one table.
  TFakeOperator(std::u16string table, std::vector<std::u16string> columns)
      : FTable(std::move(table)), FColumns(std::move(columns)) {}
  // Join operator over two children; outer marks an outer join.
  TFakeOperator(TFakeOperator* left, TFakeOperator* right, bool outer)
      : FLeft(left), FRight(right), FOuter(outer) {}

  // A join sums the matches of both children; a leaf matches the table name ignoring ASCII case,
  // with an empty name matching any table. It then appends the position of each matching column,
  // so a count above one signals an ambiguous name.
  int FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                 std::vector<int>& numbers) override {
    if (FLeft != nullptr)
      return FLeft->FindFields(tableName, fieldName, numbers) +
             FRight->FindFields(tableName, fieldName, numbers);
    if (!tableName.empty() && !EqualsIgnoreAsciiCase(tableName, FTable)) return 0;
    int found = 0;
    for (size_t i = 0; i < FColumns.size(); ++i) {
      if (EqualsIgnoreAsciiCase(FColumns[i], fieldName))
        numbers.push_back(static_cast<int>(i)), found++;
    }
    return found;
  }
  // Every column reports default info and the value 0.
  TVZExprFieldInfo GetFieldInfo(int) const override { return {}; }
  void GetFieldValue(int, TVZVariant& value) override { value.SetAsInteger(0); }
  TVZExprOperator* GetLeftOperator() override { return FLeft; }
  TVZExprOperator* GetRightOperator() override { return FRight; }
  bool IsOuterJoin() const override { return FOuter; }
  // Each pushed condition is appended to Filter, which the tests read back.
  void AddFilter(TVZExprNodePtr condition) override { Filter.AddNode(std::move(condition)); }

  TVZExpression Filter;

 private:
  std::u16string FTable;
  std::vector<std::u16string> FColumns;
  TFakeOperator* FLeft = nullptr;
  TFakeOperator* FRight = nullptr;
  bool FOuter = false;
};

std::unique_ptr<TVZExpression> Parse(const std::u16string& text) {
  TVZLexer lexer(text, nullptr, false);
  lexer.GetNextCommand();
  auto expression = std::make_unique<TVZExpression>();
  expression->ParseForBooleanExpression(nullptr, lexer);
  return expression;
}

// Under an inner join, each single-table part goes to its table and a = c to the join. Under an
// outer join, every part stays at the join. A part naming an unknown column, x, stays in the WHERE
// expression.
TEST(ExpressionPlanning, FilterPartsGoToTheLowestOperatorThatCanEvaluateThem) {
  for (const bool outer : {false, true}) {
    TFakeOperator t1(u"t1", {u"a", u"b"});
    TFakeOperator t2(u"t2", {u"c", u"d"});
    TFakeOperator join(&t1, &t2, outer);
    auto where = Parse(u"a = 1 AND c = 2 AND b = 3 AND a = c AND x = 4");
    where->ApplyFilterParts(&join, nullptr, nullptr, true, false);
    EXPECT_EQ(DescribeTree(where->GetRoot()), "AND(=(x, INTEGER:4))");
    if (outer) {
      EXPECT_TRUE(t1.Filter.IsEmpty());
      EXPECT_EQ(DescribeTree(join.Filter.GetRoot()),
                "AND(=(a, INTEGER:1), =(c, INTEGER:2), =(b, INTEGER:3), =(a, c))");
    } else {
      EXPECT_EQ(DescribeTree(t1.Filter.GetRoot()), "AND(=(a, INTEGER:1), =(b, INTEGER:3))");
      // A single pushed part is shown as a bare comparison, not wrapped in AND.
      EXPECT_EQ(DescribeTree(t2.Filter.GetRoot()), "=(c, INTEGER:2)");
      EXPECT_EQ(DescribeTree(join.Filter.GetRoot()), "=(a, c)");
    }
  }
  // When every part moves to the table, the WHERE expression ends up empty.
  TFakeOperator t1(u"t1", {u"a"});
  auto all = Parse(u"t1.a = 1");
  all->ApplyFilterParts(&t1, nullptr, nullptr, true, false);
  EXPECT_TRUE(all->IsEmpty());
  EXPECT_EQ(DescribeTree(t1.Filter.GetRoot()), "=(t1.a, INTEGER:1)");
}

// Two equalities between the tables are extracted, each with its t1 column placed in left and its
// t2 column in right whatever side it was written on; a = 1 stays in the ON condition.
TEST(ExpressionPlanning, JoinConditionsAreExtracted) {
  TFakeOperator t1(u"t1", {u"a", u"k"});
  TFakeOperator t2(u"t2", {u"c", u"k"});
  auto on = Parse(u"c = t1.a AND a = 1 AND t1.k = t2.k");
  std::vector<TVZColumnName> left, right;
  EXPECT_EQ(on->ExtractJoinConditions(&t1, &t2, left, right), 2);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].FieldName, u"a");
  EXPECT_EQ(left[0].TableName, u"t1");
  EXPECT_EQ(right[0].FieldName, u"c");
  EXPECT_EQ(left[1].TableName, u"t1");
  EXPECT_EQ(right[1].TableName, u"t2");
  EXPECT_EQ(DescribeTree(on->GetRoot()), "AND(=(a, INTEGER:1))");

  // k exists in both tables; the error is 10404 when the ambiguous name is left of =, 10405 when
  // it is right of it.
  auto ambiguous = Parse(u"k = c");
  try {
    ambiguous->ExtractJoinConditions(&t1, &t2, left, right);
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_STREQ(e.what(), "Ambiguous field reference to 'k' - Native error: 10404");
  }
  auto ambiguousRight = Parse(u"c = k");
  try {
    ambiguousRight->ExtractJoinConditions(&t1, &t2, left, right);
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_EQ(e.NativeError(), 10405);
  }
}

// The callback is asked about field nodes, and a null return keeps a node unchanged; the expected
// tree replaces the bare total but leaves the qualified t.total as written.
TEST(ExpressionPlanning, PseudonymsAreReplaced) {
  auto having = Parse(u"total + 1 > t.total AND n = 1");
  having->ReplacePseudonyms([](const TVZExprNodeField& field) -> TVZExprNodePtr {
    if (!EqualsIgnoreAsciiCase(field.FFieldName, u"TOTAL")) return nullptr;
    return std::make_unique<TVZExprNodeField>(false, false, u"", u"sum_column");
  });
  EXPECT_EQ(DescribeTree(having->GetRoot()),
            "AND(>(+(sum_column, INTEGER:1), t.total), =(n, INTEGER:1))");
}

}  // namespace
}  // namespace vz::test
