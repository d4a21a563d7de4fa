/*
 * Checks what the expression engine computes, both through Evaluate's "TYPE:value" strings and
 * directly through TVZExpression: arithmetic and rounding, string and date functions, three-valued
 * conditions, parameters, filters, locate conditions, aggregates and the result types and sizes an
 * expression reports. Most tests bind a TFakeRow whose columns the expressions name, and pass a
 * table of texts and expected answers to ExpectValues. Direct tests follow the engine's order:
 * parse, AssignCursor to the row, then either Init and Accumulate for aggregates or GetValue,
 * GetResult or GetDataType for single values. Engine errors are caught as EVZException and checked
 * by their native code.
 */
#include <gtest/gtest.h>

#include "expr_test_support.h"
#include "platform/code_page.h"
#include "storage/exception.h"

namespace vz::test {
namespace {

struct Case {
  std::u16string text;
  std::string value;
};

// Runs every case with the same parameters, row and case mode; `condition` chooses boolean or
// value parsing, and the expression text is printed on failure.
void ExpectValues(const std::vector<Case>& cases, bool condition,
                  const std::vector<TNamedValue>& params = {}, TFakeRow* row = nullptr,
                  bool caseInsensitive = false) {
  for (const auto& c : cases) {
    EXPECT_EQ(Evaluate(c.text, params, row, condition, caseInsensitive), c.value)
        << Utf16ToUtf8(c.text);
  }
}

TEST(ExpressionEval, Arithmetic) {
  // a, b, c and x hold 10, 3, 2 and 4, and n is a NULL integer, so any arithmetic with n is a NULL
  // of the integer type.
  TFakeRow row({{u"a", Int(10)},
                {u"b", Int(3)},
                {u"c", Int(2)},
                {u"x", Int(4)},
                {u"n", Null(TVZBaseFieldType::bftSignedInt32)}});
  // a - b - c groups to the left: 10 - 3 - 2 = 5. a / b on integers truncates 10 / 3 to 3,
  // 3000000000 does not fit an INTEGER so the sum widens to LARGEINT, and CEIL(1e300) is clamped
  // to 2147483647. ROUND without a mode sends ties to the even neighbour (2.5 → 2, 3.5 → 4). With
  // a mode, HALFUP and HALFNEG take -2.5 to -3, HALFPOS takes it to -2, HALFDOWN takes 2.5 to 2,
  // RNDNEG takes -2.1 to -3 and RNDUP takes 2.1 to 3.
  ExpectValues(
      {
          {u"a - b - c", "INTEGER:5"},
          {u"2 * 3 + 4", "INTEGER:10"},
          {u"2 + 3 * 4", "INTEGER:14"},
          {u"(2 + 3) * 4", "INTEGER:20"},
          {u"-x", "INTEGER:-4"},
          {u"- x * 2", "INTEGER:-8"},
          {u"a / b", "INTEGER:3"},
          {u"7.0 / 2", "FLOAT:3.5"},
          {u"1 + 2.5", "FLOAT:3.5"},
          {u"a + n", "NULL:INTEGER"},
          {u"n * 2", "NULL:INTEGER"},
          {u"2147483646 + 0", "INTEGER:2147483646"},
          {u"3000000000 + 1", "LARGEINT:3000000001"},
          {u"SQR(x)", "INTEGER:16"},
          {u"VOR(-x)", "INTEGER:4"},
          {u"CEIL(2.1) + FLOOR(-2.1)", "INTEGER:0"},
          {u"SIGN(-7)", "INTEGER:-1"},
          {u"POWER(2, 10)", "FLOAT:1024"},
          {u"SQRT(16)", "FLOAT:4"},
          {u"ROUND(2.5)", "INTEGER:2"},
          {u"ROUND(3.5)", "INTEGER:4"},
          {u"ROUND(2.675, 2)", "FLOAT:2.68"},
          {u"ROUND(-2.5, 0, HALFUP)", "FLOAT:-3"},
          {u"ROUND(-2.5, 0, HALFPOS)", "FLOAT:-2"},
          {u"ROUND(-2.5, 0, HALFNEG)", "FLOAT:-3"},
          {u"ROUND(2.5, 0, HALFDOWN)", "FLOAT:2"},
          {u"ROUND(-2.1, 0, RNDNEG)", "FLOAT:-3"},
          {u"ROUND(2.1, 0, RNDUP)", "FLOAT:3"},
          {u"ROUND(1234, -2)", "FLOAT:1200"},
          {u"CEIL(1e300)", "INTEGER:2147483647"},
          {u"1 / 0", "E30128: Division error: Division by zero - Native error: 30128"},
      },
      false, {}, &row);
}

TEST(ExpressionEval, StringsAndFunctions) {
  // s is an ANSI string, w a wide string (so s || w is wide) and n a NULL varchar.
  TFakeRow row({{u"s", Str("abc")},
                {u"w", WideStr(u"\u20ac1")},
                {u"n", Null(TVZBaseFieldType::bftVarchar)}});
  // NULL acts as an empty string in || and as 0 in LENGTH and POS. SUBSTRING from 0 acts like from
  // 1, and a start past the end yields NULL. CASE 'a' WHEN 'A' matches even though '=' is
  // case-sensitive by default. Date arithmetic counts whole days: 2020-02-28 is day 737483, so + 1
  // gives 737484, and - 1 from 23:00 gives 737482 with 82800000 ms (23 × 3600000). TODATE('14:07')
  // gives (14 × 60 + 7) × 60000 = 50820000 ms.
  ExpectValues(
      {
          {u"'abc' || 'def'", "STRING:abcdef"},
          {u"'abc' + 'def'", "STRING:abcdef"},
          {u"s || 1", "STRING:abc1"},
          {u"'x' || n || 'y'", "STRING:xy"},
          {u"n || 'y'", "STRING:y"},
          {u"s || w", "WIDESTRING:abc\u20ac1"},
          {u"LENGTH(NULL)", "INTEGER:0"},
          {u"LENGTH(s)", "INTEGER:3"},
          {u"POS('b', 'abc')", "INTEGER:2"},
          {u"POS(NULL, 'abc')", "INTEGER:0"},
          {u"POSITION('z' IN s)", "INTEGER:0"},
          {u"SUBSTRING('abcdef' FROM 3)", "STRING:cdef"},
          {u"SUBSTRING('abc', 0, 2)", "STRING:ab"},
          {u"SUBSTRING('abc', 5)", "NULL:STRING"},
          {u"SUBSTRING(n, 1, 2)", "NULL:STRING"},
          {u"TRIM('  a b ')", "STRING:a b"},
          {u"LTRIM('  a ') || '|'", "STRING:a |"},
          {u"RTRIM('  a ') || '|'", "STRING:  a|"},
          {u"CAST(12345 AS VARCHAR(3))", "STRING:123"},
          {u"CAST('42' AS INTEGER) + 1", "INTEGER:43"},
          {u"CASE 'a' WHEN 'A' THEN 1 ELSE 0 END", "INTEGER:1"},
          {u"CASE WHEN 1 = 2 THEN 'x' WHEN 2 = 2 THEN 'y' END", "STRING:y"},
          {u"CASE WHEN 1 = 2 THEN 'x' END", "NULL:STRING"},
          {u"CASE n WHEN NULL THEN 'null matches' END", "STRING:null matches"},
          {u"COALESCE(n, NULL, 'z', 'w')", "STRING:z"},
          {u"EXTRACT(YEAR FROM DATE '2020-03-04')", "WORD:2020"},
          {u"EXTRACT(DAY FROM TIMESTAMP '2020-03-04 05:06:07')", "WORD:4"},
          {u"EXTRACT(MINUTE FROM TIMESTAMP '2020-03-04 05:06:07')", "WORD:6"},
          {u"DATE '2020-02-28' + 1", "DATE:day 737484"},
          {u"TIMESTAMP '2020-02-28 23:00:00' - 1", "DATETIME:day 737482 ms 82800000"},
          {u"ROWNUM", "INTEGER:1"},
          {u"UPPER(s) || LOWER('\u00c4B')", "STRING:ABC\u00e4b"},
          {u"UPPER(w)", "WIDESTRING:\u20ac1"},
          {u"UPPER(n)", "NULL:STRING"},
          {u"TOSTRING(TIMESTAMP '2024-03-05 14:07:00', 'DD.MM.YYYY HH24:NN')",
           "STRING:05.03.2024 14:07"},
          {u"TOSTRING(NULL, 'YYYY')", "NULL:STRING"},
          {u"TODATE('05.03.2024', 'DD.MM.YYYY')", "DATE:day 738950"},
          {u"TODATE('14:07', 'HH24:NN')", "TIME:ms 50820000"},
          {u"TODATE('05.03.2024 14:07', 'DD.MM.YYYY HH24:NN')", "DATETIME:day 738950 ms 50820000"},
          {u"TODATE(n, 'YYYY')", "NULL:DATETIME"},
      },
      false, {}, &row);
  // Values that depend on the clock are checked only as relations, parsed as conditions.
  ExpectValues(
      {
          {u"EXTRACT(YEAR FROM SYSDATE) > 2000", "LOGICAL:TRUE"},
          {u"CURRENT_DATE <= NOW", "LOGICAL:TRUE"},
          {u"CURRENT_TIME >= TIME '00:00:00'", "LOGICAL:TRUE"},
      },
      true);

  TVZExpression blob;
  // The text is parsed without a row or parameters, and the boolean result of the parse is
  // asserted.
  ASSERT_TRUE(blob.ParseForDefaultValueExpression(u"MIMETOBIN('QUJD\r\nRA==')"));
  const TVZVariant& bytes = blob.GetValue(true);
  EXPECT_EQ(bytes.GetDataType(), TVZBaseFieldType::bftBlob);
  // The blob's raw bytes are compared as text, using its data pointer and size.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetDataSize()),
            "ABCD");
}

TEST(ExpressionEval, ConditionsAndNullLogic) {
  // b holds a logical TRUE built in place, since there is no helper for booleans.
  TFakeRow row({{u"x", Int(2)},
                {u"n", Null(TVZBaseFieldType::bftSignedInt32)},
                {u"s", Str("abc")},
                {u"ns", Null(TVZBaseFieldType::bftVarchar)},
                {u"b", [] {
                   TVZVariant v;
                   v.SetAsBoolean(true);
                   return v;
                 }()}});
  // x IN (1, NULL) is FALSE yet NOT IN is TRUE: the NULL element counts as a non-match, while a
  // NULL left side keeps the result unknown. BETWEEN does not swap reversed bounds, so 3 AND 1 is
  // FALSE. 'ABC' IN ('x', 'abc') matches across case even though 'abc' = 'ABC' is FALSE.
  ExpectValues(
      {
          {u"1 < 2 AND 2 < 3", "LOGICAL:TRUE"},
          {u"1 < 2 AND NOT 2 < 3", "LOGICAL:FALSE"},
          {u"x = 1 OR x = 2", "LOGICAL:TRUE"},
          // AND: false wins over unknown; OR: true wins over unknown.
          {u"n AND 1 = 0", "LOGICAL:FALSE"},
          {u"n AND 1 = 1", "NULL:LOGICAL"},
          {u"n OR 1 = 1", "LOGICAL:TRUE"},
          {u"n OR 1 = 0", "NULL:LOGICAL"},
          {u"NOT n", "NULL:LOGICAL"},
          // A comparison is never unknown: with three-valued logic a NULL side makes it false.
          {u"n = 1", "LOGICAL:FALSE"},
          {u"n <> 1", "LOGICAL:FALSE"},
          {u"x = NULL", "LOGICAL:FALSE"},
          {u"n = NULL", "LOGICAL:FALSE"},
          {u"n IS NULL", "LOGICAL:TRUE"},
          {u"x IS NOT NULL", "LOGICAL:TRUE"},
          {u"n = 1 IS UNKNOWN", "LOGICAL:FALSE"},
          {u"(n AND TRUE) IS UNKNOWN", "LOGICAL:TRUE"},
          {u"(x = 2) IS FALSE", "LOGICAL:FALSE"},
          // BETWEEN and IN.
          {u"x BETWEEN 1 AND 3", "LOGICAL:TRUE"},
          {u"x BETWEEN 3 AND 1", "LOGICAL:FALSE"},
          {u"x NOT BETWEEN 3 AND 4", "LOGICAL:TRUE"},
          {u"x BETWEEN n AND 3", "NULL:LOGICAL"},
          {u"'B' BETWEEN 'a' AND 'c'", "LOGICAL:TRUE"},
          {u"x IN (1, NULL)", "LOGICAL:FALSE"},
          {u"x NOT IN (1, NULL)", "LOGICAL:TRUE"},
          {u"x IN (1, 2)", "LOGICAL:TRUE"},
          {u"NULL IN (1)", "NULL:LOGICAL"},
          {u"n NOT IN (1)", "NULL:LOGICAL"},
          {u"'ABC' IN ('x', 'abc')", "LOGICAL:TRUE"},
          // LIKE with "%", "_" and an escape character.
          {u"s LIKE 'a%c'", "LOGICAL:TRUE"},
          {u"s LIKE 'a_c'", "LOGICAL:TRUE"},
          {u"s LIKE '%c'", "LOGICAL:TRUE"},
          {u"s LIKE 'abc%%'", "LOGICAL:FALSE"},
          {u"s NOT LIKE 'b%'", "LOGICAL:TRUE"},
          {u"s LIKE 'ab%'", "LOGICAL:TRUE"},
          {u"'a%c' LIKE 'a!%c' ESCAPE '!'", "LOGICAL:TRUE"},
          {u"'abc' LIKE 'a!%c' ESCAPE '!'", "LOGICAL:FALSE"},
          {u"s LIKE ns", "NULL:LOGICAL"},
          {u"x LIKE 2", "E30120: Not string argument in function 'LIKE' - Native error: 30120"},
          // Mixed types meet in their common type.
          {u"'10' = 10", "LOGICAL:TRUE"},
          {u"1 = 1.0", "LOGICAL:TRUE"},
          {u"'2024-03-05' = DATE '2024-03-05'", "LOGICAL:TRUE"},
          {u"'2024-03-05 14:30:00' = TIMESTAMP '2024-03-05 14:30:00'", "LOGICAL:TRUE"},
          {u"'abc' = 'ABC'", "LOGICAL:FALSE"},
          {u"'abc' < 'abd'", "LOGICAL:TRUE"},
          {u"b > FALSE", "LOGICAL:TRUE"},
      },
      true, {}, &row);
  // With caseInsensitive on, both '=' and LIKE ignore letter case.
  ExpectValues({{u"'abc' = 'ABC'", "LOGICAL:TRUE"}, {u"s LIKE 'A%C'", "LOGICAL:TRUE"}}, true, {},
               &row, true);
}

TEST(ExpressionEval, ExportConditionOverParameters) {
  // The window runs from 2020-01-02 at midnight to the last millisecond of 2020-01-31. The rows
  // sit on each bound, one millisecond outside each bound, inside the window, and NULL.
  const std::vector<TNamedValue> params = {{u"dagsfra", DateTime(2020, 1, 2, 0)},
                                           {u"dagstil", DateTime(2020, 1, 31, 86399999)}};
  const std::u16string where = u"dagstimi >= :dagsfra and dagstimi <= :dagstil";
  struct Row {
    TVZVariant value;
    std::string result;
  } rows[] = {
      {Null(TVZBaseFieldType::bftDateTime), "LOGICAL:FALSE"},
      {DateTime(2020, 1, 2, 0), "LOGICAL:TRUE"},
      {DateTime(2020, 1, 31, 86399999), "LOGICAL:TRUE"},
      {DateTime(2020, 1, 1, 86399999), "LOGICAL:FALSE"},
      {DateTime(2020, 2, 1, 0), "LOGICAL:FALSE"},
      {DateTime(2020, 1, 15, 43200000), "LOGICAL:TRUE"},
  };
  for (const Row& r : rows) {
    TFakeRow row({{u"DagsTimi", r.value}});
    // The column is named DagsTimi while the condition says dagstimi; FindFields matches them
    // ignoring ASCII case.
    EXPECT_EQ(Evaluate(where, params, &row), r.result) << DescribeValue(r.value);
  }
  // A NULL column is ordered below every value without three-valued logic: it fails >=
  // and passes <=.
  TFakeRow nullRow({{u"DagsTimi", Null(TVZBaseFieldType::bftDateTime)}});
  EXPECT_EQ(Evaluate(u"dagstimi <= :dagstil", params, &nullRow), "LOGICAL:TRUE");
  EXPECT_EQ(Evaluate(u"dagstimi >= :dagsfra", params, &nullRow), "LOGICAL:FALSE");
}

TEST(ExpressionEval, NullParametersCompareAsNullTests) {
  TFakeRow nullRow({{u"x", Null(TVZBaseFieldType::bftVarchar)}});
  TFakeRow valueRow({{u"x", Str("v")}});
  const std::vector<TNamedValue> params = {{u"p", Null(TVZBaseFieldType::bftVarchar)}};
  // With the NULL parameter, = holds only for the NULL row, and <> holds for the non-NULL one.
  EXPECT_EQ(Evaluate(u"x = :p", params, &nullRow), "LOGICAL:TRUE");
  EXPECT_EQ(Evaluate(u"x = :p", params, &valueRow), "LOGICAL:FALSE");
  EXPECT_EQ(Evaluate(u"x <> :p", params, &valueRow), "LOGICAL:TRUE");
}

TEST(ExpressionEval, UnboundAndUnknownColumns) {
  EXPECT_EQ(Evaluate(u"x = 1"), "E30196: Dataset and AO not assigned - Native error: 30196");
  TFakeRow row({{u"y", Int(1)}});
  EXPECT_EQ(Evaluate(u"x = 1", {}, &row), "E30115: Field 'x' not found - Native error: 30115");
  EXPECT_EQ(Evaluate(u"t.y = 1", {}, &row), "LOGICAL:TRUE");
  // TFakeRow answers only to the qualifier t or to none, so u.y is reported as not found.
  EXPECT_EQ(Evaluate(u"u.y = 1", {}, &row), "E30115: Field 'y' not found - Native error: 30115");
}

TEST(ExpressionEval, ExpressionResults) {
  TVZExpression empty;
  // An empty expression yields NULL from GetValue but throws from GetResult.
  EXPECT_TRUE(empty.GetValue(true).IsNull());
  try {
    empty.GetResult();
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_EQ(e.NativeError(), 30110);
  }

  TFakeRow row({{u"name", Str("Bobby")}, {u"n", Null(TVZBaseFieldType::bftSignedInt32)}});
  TVZExpression filter;
  // With these flags, 'Bob*' matches "Bobby", so the trailing * acts as a prefix match here.
  filter.ParseForFilter(&row, u"name = 'Bob*'", true, false);
  EXPECT_TRUE(filter.GetResult());
  TVZExpression unknown;
  unknown.ParseForFilter(&row, u"n > 1 OR n < 1 OR n", false, false);
  // An unknown result counts as false for GetResult, while GetValue still shows NULL.
  EXPECT_FALSE(unknown.GetResult());
  EXPECT_TRUE(unknown.GetValue(true).IsNull());
  TVZExpression blank;
  try {
    // A filter made of nothing but a comment, and a filter that uses a parameter, are each refused
    // with a code of their own.
    blank.ParseForFilter(&row, u" -- nothing", false, false);
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_EQ(e.NativeError(), 30119);
  }
  try {
    blank.ParseForFilter(&row, u":p = 1", false, false);
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_EQ(e.NativeError(), 30358);
  }

  TVZExpression locate;
  // Locate builds an AND with a two-valued = for each non-NULL value and an IS NULL for each NULL
  // value; with these flags "bobby" finds "Bobby".
  locate.ParseForLocate(&row, {u"name", u"n"}, {Str("bobby"), Null(TVZBaseFieldType::bftVarchar)},
                        true, false);
  EXPECT_EQ(DescribeTree(locate.GetRoot()), "AND(=/2VL(name, STRING:bobby), IS NULL(n))");
  EXPECT_TRUE(locate.GetResult());

  TVZExpression match;
  match.ParseForIsAnyRecordMatchCondition(&row, u"n", TVZDataOperator::doLT, Int(0));
  EXPECT_TRUE(match.GetResult());  // NULL orders first without three-valued logic

  std::u16string table, field;
  TVZExpression column;
  ASSERT_TRUE(column.ParseForDefaultValueExpression(u"name"));
  EXPECT_TRUE(column.IsField());
  // GetFieldInfo fills in the field of a bare column expression; on a tree that is not a single
  // field it throws.
  column.GetFieldInfo(table, field);
  EXPECT_EQ(field, u"name");
  try {
    locate.GetFieldInfo(table, field);
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_EQ(e.NativeError(), 30198);
  }
}

TEST(ExpressionEval, Aggregates) {
  TFakeRow row({{u"v", Int(0)}});
  TVZExpression sum;
  // COUNT(*) makes IsAggregatedCountAll true. Init is called before the Accumulate calls, and each
  // of those reads the column's value at that moment.
  ASSERT_TRUE(sum.ParseForDefaultValueExpression(u"SUM(v) + COUNT(v) + COUNT(*)"));
  sum.AssignCursor(&row, nullptr, nullptr);
  EXPECT_TRUE(sum.IsAggregated());
  EXPECT_TRUE(sum.IsAggregatedCountAll());
  sum.Init();
  for (int value : {3, 4, 5}) {
    row.FColumns[0].Value = Int(value);
    sum.Accumulate();
  }
  row.FColumns[0].Value = Null(TVZBaseFieldType::bftSignedInt32);
  // The NULL row adds only to COUNT(*); SUM and COUNT(v) skip it.
  sum.Accumulate();
  // SUM of whole numbers is 64-bit.
  EXPECT_EQ(DescribeValue(sum.GetValue(true)), "LARGEINT:19");  // 12 + 3 + 4

  TVZExpression minMax;
  ASSERT_TRUE(minMax.ParseForDefaultValueExpression(u"MAX(v) - MIN(v) + AVG(v)"));
  minMax.AssignCursor(&row, nullptr, nullptr);
  minMax.Init();
  for (int value : {3, 9, 6}) {
    row.FColumns[0].Value = Int(value);
    minMax.Accumulate();
  }
  // MAX 9 − MIN 3 + AVG (3 + 9 + 6) / 3 = 6 gives 12, a FLOAT because AVG is floating.
  EXPECT_EQ(DescribeValue(minMax.GetValue(true)), "FLOAT:12");

  TVZExpression text;
  ASSERT_TRUE(text.ParseForDefaultValueExpression(u"SUM(v)"));
  row.FColumns[0].Value = Str("x");
  text.AssignCursor(&row, nullptr, nullptr);
  text.Init();
  try {
    // SUM over a string column fails when the value is accumulated, not when the expression is
    // parsed or bound.
    text.Accumulate();
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_EQ(e.NativeError(), 30132);
  }
}

}  // namespace
}  // namespace vz::test

namespace vz::test {
namespace {

TEST(ExpressionEval, TypesAndSizes) {
  // TFakeRow reports s with size 20, which is where the sizes of 20 and 22 below come from.
  TFakeRow row({{u"s", Str("abcdef")}, {u"i", Int(7)}, {u"d", DateTime(2024, 3, 5, 0)}});
  // Sizes follow from the operands. An INTEGER cast to text takes 11, so 'abc' || 12345 is 3 + 11
  // = 14, and the CASE of 'abc' and 12345 takes the larger size, 11. s || 'xy' is 20 + 2, while
  // numeric, date-part and aggregate types report 0.
  struct Case {
    std::u16string text;
    std::string typeAndSize;
  } cases[] = {
      {u"CAST(12345 AS VARCHAR)", "STRING/11"},
      {u"CAST(i AS VARCHAR(3))", "STRING/3"},
      {u"CAST(1.5 AS CHAR)", "CHAR/26"},
      {u"CAST(d AS WIDESTRING)", "WIDESTRING/26"},
      {u"CAST(s AS VARCHAR)", "STRING/20"},
      {u"CAST(1 AS INTEGER)", "INTEGER/0"},
      {u"'abc' || 12345", "STRING/14"},
      {u"s || 'xy'", "STRING/22"},
      {u"CASE WHEN 1 = 1 THEN 'abc' ELSE 12345 END", "STRING/11"},
      {u"COALESCE(s, 'x')", "STRING/20"},
      {u"SUBSTRING('abc', 2)", "STRING/3"},
      {u"TOSTRING(d, 'DD.MM.YYYY')", "STRING/10"},
      {u"LENGTH(s) + POS('a', s)", "INTEGER/0"},
      {u"i * 2.5", "FLOAT/0"},
      {u"ROUND(i) + CEIL(1.5)", "INTEGER/0"},
      {u"ROUND(i, 1)", "FLOAT/0"},
      {u"EXTRACT(DAY FROM d)", "WORD/0"},
      {u"SUM(i)", "LARGEINT/0"},
      {u"AVG(i)", "FLOAT/0"},
      {u"COUNT(*)", "INTEGER/0"},
  };
  for (const auto& c : cases) {
    TVZExpression expression;
    ASSERT_TRUE(expression.ParseForDefaultValueExpression(c.text)) << Utf16ToUtf8(c.text);
    // Binding to the row is what lets column references report their type and size.
    expression.AssignCursor(&row, nullptr, nullptr);
    EXPECT_EQ(
        BaseTypeName(expression.GetDataType()) + "/" + std::to_string(expression.GetDataSize()),
        c.typeAndSize)
        << Utf16ToUtf8(c.text);
  }
  TVZExpression concat;
  ASSERT_TRUE(concat.ParseForDefaultValueExpression(u"'abc' || 12345"));
  concat.GetDataSize();  // wraps the number in a CAST
  EXPECT_EQ(DescribeTree(concat.GetRoot()), "||(STRING:abc, CAST(INTEGER:12345))");
  EXPECT_EQ(DescribeValue(concat.GetValue(true)), "STRING:abc12345");
  TVZExpression blob;
  ASSERT_TRUE(blob.ParseForDefaultValueExpression(u"CAST(MIMETOBIN('QQ==') AS VARCHAR)"));
  EXPECT_EQ(blob.GetDataSize(), 0);
}

}  // namespace
}  // namespace vz::test
