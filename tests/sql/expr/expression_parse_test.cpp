/*
 * Parses value and condition expressions and compares a text dump of the resulting tree, or of the
 * error the parse raised, with the expected string. The cases cover precedence and flattening of
 * operators, constant typing, the /2VL mark for comparisons that use two-valued logic, rewriting
 * of LIKE prefixes and starred keys into partial equalities, and parameter substitution. They also
 * cover error messages with their positions, the limit on nesting depth and the acceptance rules
 * for default values.
 */
#include <gtest/gtest.h>

#include "expr_test_support.h"
#include "platform/code_page.h"
#include "sql/expr/expression_parser.h"
#include "storage/exception.h"

namespace vz::test {
namespace {

// Each case parses one text and checks the dump; for example a - b - c becomes a single + node
// over a, -(b) and -(c), so long sums stay flat instead of nesting.
TEST(ExpressionParse, TreeShapes) {
  struct Case {
    std::u16string text;
    // True parses the text as a boolean condition, false as a value expression.
    bool condition;
    // Expected dump: operator, then its arguments in parentheses; constants appear as TYPE:value,
    // and any input the parser left unread follows " | rest: ".
    std::string tree;
  } cases[] = {
      // Additions are one node, each subtracted term negated; * and / bind tighter.
      {u"a - b + c", false, "+(a, -(b), c)"},
      {u"a - b - c", false, "+(a, -(b), -(c))"},
      {u"-x", false, "-(x)"},
      {u"2 * 3 + 4", false, "+(*(INTEGER:2, INTEGER:3), INTEGER:4)"},
      {u"a * b / c", false, "/(*(a, b), c)"},
      {u"(a + b) * c", false, "*(+(a, b), c)"},
      {u"t.a + [my col]", false, "+(t.a, my col)"},
      // Concatenation when a string constant is involved; + then concatenates too.
      {u"'abc' || x", false, "||(STRING:abc, x)"},
      {u"'abc' + x", false, "||(STRING:abc, x)"},
      {u"x || 'abc' || y", false, "||(x, STRING:abc, y)"},
      {u"1 + 2", false, "+(INTEGER:1, INTEGER:2)"},
      {u"x + 'abc'", false, "x | rest: + abc"},
      // Integer constants: 32-bit while the magnitude stays below 2147483647.
      {u"2147483646", false, "INTEGER:2147483646"},
      {u"2147483647", false, "LARGEINT:2147483647"},
      {u"3000000000", false, "LARGEINT:3000000000"},
      {u"1.5e3", false, "FLOAT:1500"},
      {u"NULL", false, "NULL:INTEGER"},
      // Conditions: OR is binary and left-associative, AND holds all its factors.
      {u"a = 1 OR b = 2 OR c = 3", true,
       "OR(OR(=(a, INTEGER:1), =(b, INTEGER:2)), =(c, INTEGER:3))"},
      {u"a = 1 AND b = 2 AND c = 3", true,
       "AND(=(a, INTEGER:1), =(b, INTEGER:2), =(c, INTEGER:3))"},
      {u"a = 1 OR b = 2 AND c = 3", true,
       "OR(=(a, INTEGER:1), AND(=(b, INTEGER:2), =(c, INTEGER:3)))"},
      {u"(a = 1 AND b = 2) AND c = 3", true,
       "AND(=(a, INTEGER:1), =(b, INTEGER:2), =(c, INTEGER:3))"},
      {u"NOT a = 1", true, "NOT(=(a, INTEGER:1))"},
      {u"a IS TRUE", true, "a"},
      {u"a IS NOT FALSE", true, "a"},
      {u"a IS FALSE", true, "NOT(a)"},
      {u"a IS NOT TRUE", true, "NOT(a)"},
      {u"a = 1 IS UNKNOWN", true, "IS NULL(=(a, INTEGER:1))"},
      {u"a IS NOT UNKNOWN", true, "IS NOT NULL(a)"},
      {u"a IS NULL", true, "IS NULL(a)"},
      {u"a IS NOT NULL", true, "IS NOT NULL(a)"},
      {u"a BETWEEN 1 AND 2", true, "BETWEEN(a, INTEGER:1, INTEGER:2)"},
      {u"a NOT BETWEEN 1 AND 2 AND b = 1", true,
       "AND(NOT BETWEEN(a, INTEGER:1, INTEGER:2), =(b, INTEGER:1))"},
      {u"a IN (1, 2, NULL)", true, "IN(a, INTEGER:1, INTEGER:2, NULL:INTEGER)"},
      {u"a NOT IN ('x')", true, "NOT IN(a, STRING:x)"},
      {u"TRUE", true, "LOGICAL:TRUE"},
      {u"flag", true, "flag"},
      // LIKE: a constant prefix pattern becomes a partial equality usable by an index.
      {u"name LIKE 'ab%'", true, "=/2VL/partial(name, STRING:ab)"},
      {u"name NOT LIKE 'ab%'", true, "<>/2VL/partial(name, STRING:ab)"},
      {u"name LIKE '%ab'", true, "LIKE(name, STRING:%ab)"},
      {u"name LIKE 'a%b%'", true, "LIKE(name, STRING:a%b%)"},
      {u"name LIKE '%'", true, "LIKE(name, STRING:%)"},
      {u"name LIKE 'ab%' ESCAPE '!'", true, "LIKE/escape !(name, STRING:ab%)"},
      // Three-valued logic stays on for the NULL keyword, goes off for string constants.
      {u"x = NULL", true, "=(x, NULL:INTEGER)"},
      {u"x = 'a'", true, "=/2VL(x, STRING:a)"},
      {u"'a' = 'b'", true, "=(STRING:a, STRING:b)"},
      {u"x = 1", true, "=(x, INTEGER:1)"},
      {u"[date] = DATE '2020-01-02'", true, "=/2VL(date, DATE:day 737426)"},
      {u"TIME '10:20:30' < TIMESTAMP '2020-01-02 00:00:00'", true,
       "<(TIME:ms 37230000, DATETIME:day 737426 ms 0)"},
      // Functions keep their operator and arguments in the order written.
      {u"SUBSTRING(a FROM 2 FOR 3)", false, "SUBSTRING(a, INTEGER:2, INTEGER:3)"},
      {u"POSITION('b' IN a)", false, "POS(STRING:b, a)"},
      {u"ROUND(x, 2, HALFUP)", false, "ROUND(x, INTEGER:2, INTEGER:5)"},
      {u"VOR(x)", false, "ABS(x)"},
      {u"COUNT(*)", false, "COUNT(*)()"},
      {u"SUM(DISTINCT a) + MAX(b)", false, "+(SUM(a), MAX(b))"},
      {u"EXTRACT(MONTH FROM d)", false, "EXTRACT(d)"},
      {u"CAST(a AS VARCHAR(3))", false, "CAST(a, INTEGER:3)"},
      {u"COALESCE(a, b, 1)", false, "UNDEFINED(a, b, INTEGER:1)"},
      {u"ROWNUM + 1", false, "+(ROWNUM(), INTEGER:1)"},
      {u"LASTAUTOINC(MEMORY t, id)", false, "LASTAUTOINC()"},
      {u"SYSDATE + 1", false, "+(SYSDATE(), INTEGER:1)"},
      {u"TOSTRING(d, 'YYYY')", false, "TOSTRING(d)"},
  };
  // The input is converted to UTF-8 for the failure message, so a failing case can be told apart.
  for (const auto& c : cases)
    EXPECT_EQ(ParseTree(c.text, {}, c.condition), c.tree) << Utf16ToUtf8(c.text);
}

// Named parameters are folded into constants, and a parameter's type decides the comparison's
// form; for example :to is 2020-01-31, 29 days after :from, so its day number is 737426 + 29 =
// 737455.
TEST(ExpressionParse, ParametersBecomeConstantsWhereTheirTypeFits) {
  // Each entry pairs a name, written after ':' in the text, with its value; the null entries
  // differ only in their type, which changes the tree built for = and <>.
  const std::vector<TNamedValue> params = {
      {u"from", DateTime(2020, 1, 2, 0)},
      {u"to", DateTime(2020, 1, 31, 86399999)},
      {u"n", Int(5)},
      {u"s", Str("abc")},
      {u"nulls", Null(TVZBaseFieldType::bftVarchar)},
      {u"nulli", Null(TVZBaseFieldType::bftSignedInt32)},
      {u"nullu", Null(TVZBaseFieldType::bftUnknown)},
      {u"flag",
       [] {
         // A lambda lets the boolean variant be set up in place inside the braced list.
         TVZVariant v;
         v.SetAsBoolean(true);
         return v;
       }()},
  };
  // ParseTree gets only text and parameters here, so its other arguments take their defaults; the
  // AND and comparison trees expected below show the texts parse as conditions.
  struct Case {
    std::u16string text;
    std::string tree;
  } cases[] = {
      // The export's condition: one AND, two comparisons without three-valued logic.
      {u"dagstimi >= :from and dagstimi <= :to",
       "AND(>=/2VL(dagstimi, DATETIME:day 737426 ms 0), "
       "<=/2VL(dagstimi, DATETIME:day 737455 ms 86399999))"},
      {u"x = :n + 1", "=(x, +(INTEGER:5, INTEGER:1))"},
      {u"x = :s || 'd'", "=(x, ||(STRING:abc, STRING:d))"},
      // A null string parameter compared by = or <> asks for IS [NOT] NULL.
      {u"x = :nulls", "IS NULL(x)"},
      {u"x <> :nulls", "IS NOT NULL(x)"},
      // A null integer parameter keeps the comparison, with two-valued logic.
      {u"x = :nulli", "=/2VL(x, NULL:INTEGER)"},
      {u"x = :nullu", "=/2VL(x, NULL:INTEGER)"},
      {u":flag", "LOGICAL:TRUE"},
      {u":from + 1 > x", ">(+(DATETIME:day 737426 ms 0, INTEGER:1), x)"},
  };
  // Every case uses the same parameter list, so all names are visible to each text.
  for (const auto& c : cases) EXPECT_EQ(ParseTree(c.text, params), c.tree) << Utf16ToUtf8(c.text);
}

// The fourth argument turns partial keys on: with it, a trailing '*' in a string compared by =
// becomes a partial equality without the star; without it the star stays in the constant, and a
// non-string comparison is never changed.
TEST(ExpressionParse, PartialKeysInFilters) {
  EXPECT_EQ(ParseTree(u"name = 'Bo*'", {}, true, true), "=/2VL/partial(name, STRING:Bo)");
  EXPECT_EQ(ParseTree(u"name = 'Bo*'", {}, true, false), "=/2VL(name, STRING:Bo*)");
  EXPECT_EQ(ParseTree(u"n = 1", {}, true, true), "=(n, INTEGER:1)");
}

// Each message carries its code, text, 1-based line and column, and the native error number; for
// example in "a = 1 AND ," the comma is the 11th character, hence column 11.
TEST(ExpressionParse, Errors) {
  struct Case {
    std::u16string text;
    bool condition;
    // Full text of the exception as ParseTree renders it, including the "E<code>: " prefix it
    // adds.
    std::string error;
  } cases[] = {
      {u",", true,
       "E30066: Boolean expression expected, but ',' found at line 1, column 1 - Native error: "
       "30066"},
      // A parenthesised condition must end with ")", not with whatever token follows.
      {u"(a = 1 b)", true,
       "E30066: Boolean expression expected, but '(' found at line 1, column 1 - Native error: "
       "30066"},
      {u"a = 1 AND ,", true,
       "E30069: Boolean expression expected, but ',' found at line 1, column 11 - Native error: "
       "30069"},
      {u"a = 1 OR ,", true,
       "E30070: Boolean expression expected, but ',' found at line 1, column 10 - Native error: "
       "30070"},
      {u"a = 1 OR", true,
       "E30063: Unexpected end of SQL command found at line 1, column 7 - Native error: 30063"},
      {u"a IS MAYBE", true,
       "E30067: Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 6 - "
       "Native error: 30067"},
      {u"a LIKE 'x' ESCAPE 'ab'", true,
       "E20294: Invalid escape character length (should be a single character) at line 1, column "
       "19 - Native error: "
       "20294"},
      {u"CAST(a AS NOTATYPE)", false,
       "E30077: Cannot convert an expression to specified type: 'NOTATYPE' - Native error: 30077"},
      {u"POWER(2 3)", false,
       "E20267: comma (\",\") expected but not found at line 1, column 9 - Native error: 20267"},
      {u"COALESCE()", false,
       "E20276: COALESCE arguments are missing at line 1, column 10 - Native error: 20276"},
      {u"DATE '2020-1-02'", false,
       "E20283: Date string expected \"YYYY-MM-DD\", but found \"2020-1-02\" at line 1, column 6 - "
       "Native error: 20283"},
      {u"DATE '2020-02-30'", false,
       "E20283: Date string expected \"YYYY-MM-DD\", but found \"2020-02-30\" at line 1, column 6 "
       "- Native error: "
       "20283"},
      {u"TIME '25:00:00'", false,
       "E20285: Time string expected \"HH:MM:SS\", but found \"25:00:00\" at line 1, column 6 - "
       "Native error: 20285"},
      {u"TIMESTAMP '2020-01-02 10:00'", false,
       "E20287: Time string expected \"HH:MM:SS\", but found \"2020-01-02 10:00\" at line 1, "
       "column 11 - Native "
       "error: 20287"},
      {u"TODATE('x', y)", false,
       "E30096: Const DateFormat string expected, but 'y' found at line 1, column 13 - Native "
       "error: 30096"},
      {u"COUNT(* x)", false,
       "E30074: Token ')' expected, but 'x' found at line 1, column 9 - Native error: 30074"},
      {u"SUM(a b)", false,
       "E30075: Token ')' expected, but 'b' found at line 1, column 7 - Native error: 30075"},
      {u"SUM()", false,
       "E30102: Argument expected for function 'SUM' at line 1, column 5 - Native error: 30102"},
      {u"UPPER(1)", false,
       "E30092: String argument expected for function 'UPPER', but '1' found at line 1, column 7 - "
       "Native error: "
       "30092"},
      {u"CASE WHEN THEN 1 END", false,
       "E0: Search Condition for CASE function expected, but 'THEN' found at line 1, column 11 - "
       "Native error:     0"},
      {u"CASE x WHEN 1 THEN 2 ELSE END", false,
       "E0: 'Else Result Expression' for CASE function expected, but 'END' found at line 1, column "
       "27 - Native "
       "error:     0"},
      {u"CASE x WHEN 1 THEN 2", false,
       "E30063: Unexpected end of SQL command found at line 1, column 20 - Native error: 30063"},
      {u"99999999999999999999", false,
       "E30601: Invalid numeric constant '99999999999999999999' at line 1, column 1 - Native "
       "error: 30601"},
      {u"1.2.3", false,
       "E30601: Invalid numeric constant '1.2.3' at line 1, column 1 - Native error: 30601"},
      {u"1e", false,
       "E30601: Invalid numeric constant '1e' at line 1, column 1 - Native error: 30601"},
      {u"EXISTS (SELECT 1)", true,
       "E30064: Unexpected token 'SELECT' found at line 1, column 9 - Native error: 30064"},
  };
  // Parsing as a condition or as a value decides which messages are possible, so the flag comes
  // from each case.
  for (const auto& c : cases)
    EXPECT_EQ(ParseTree(c.text, {}, c.condition), c.error) << Utf16ToUtf8(c.text);
}

// Both parsers start at the end of input here, and they report different codes for it; a value
// parse of a lone comma is not an error but an empty tree that leaves the comma unread.
TEST(ExpressionParse, EmptyInputAndLeftovers) {
  TVZLexer lexer(u"select", nullptr, false);
  // GetNextCommand is called before any token is read, as in every lexer use in these tests.
  lexer.GetNextCommand();
  TToken token;
  // Reading one token consumes "select", so the parse below begins with nothing left.
  lexer.GetNextToken(token);
  TVZExpression condition;
  try {
    condition.ParseForBooleanExpression(nullptr, lexer);
    // Reached only if the parse returns instead of throwing.
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_EQ(e.NativeError(), 30118);
    EXPECT_STREQ(e.what(),
                 "Unexpected end of SQL command found at line 1, column 1 - Native error: 30118");
  }
  // A fresh expression over the same lexer, which is still at the end of input.
  TVZExpression value;
  try {
    value.ParseForValueExpression(nullptr, lexer);
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_EQ(e.NativeError(), 30136);
  }
  EXPECT_EQ(ParseTree(u",", {}, false), "<empty> | rest: ,");
}

// Nesting depth is limited: 5000 parentheses are refused with E30600 in both modes while 60 nested
// levels parse. Flat constructs stay fine at any length, but left-nested OR and * or / chains fail
// once long enough.
TEST(ExpressionParse, DeepOrLongInputIsRefusedOrParsedWithoutCrashing) {
  std::u16string deep(5000, u'(');
  deep += u"1";
  deep += std::u16string(5000, u')');
  EXPECT_EQ(ParseTree(deep, {}, true).substr(0, 7), "E30600:");
  EXPECT_EQ(ParseTree(deep, {}, false).substr(0, 7), "E30600:");

  std::u16string nested = u"1";
  // Each round wraps the previous text in parentheses with one more concatenation, so depth grows
  // by one per round.
  for (int i = 0; i < 60; ++i) nested = u"(" + nested + u" || 'x')";
  EXPECT_EQ(ParseTree(nested, {}, false).substr(0, 3), "||(");

  std::u16string conditions = u"a = 1";
  for (int i = 0; i < 60; ++i) conditions = u"(" + conditions + u" and b = 2)";
  EXPECT_EQ(ParseTree(conditions, {}, true).substr(0, 4), "AND(");

  // Additions, concatenations, AND and IN lists are flat; OR, * and / nest one level each.
  std::u16string sum = u"1";
  // One plus 20000 added ones, so the sum is 20001.
  for (int i = 0; i < 20000; ++i) sum += u" + 1";
  EXPECT_EQ(Evaluate(sum, {}, nullptr, false), "INTEGER:20001");
  std::u16string product = u"1";
  for (int i = 0; i < 1500; ++i) product += u" * 1";
  // 1 multiplied by 1 fifteen hundred times stays 1.
  EXPECT_EQ(Evaluate(product, {}, nullptr, false), "INTEGER:1");
  std::u16string ors = u"1 = 0";
  for (int i = 0; i < 1500; ++i) ors += u" OR 1 = 0";
  // Every comparison is false, so the whole OR is false.
  EXPECT_EQ(Evaluate(ors), "LOGICAL:FALSE");
  // Adding 100000 more ORs makes the chain about 101500 levels deep, past the limit.
  for (int i = 0; i < 100000; ++i) ors += u" OR 1 = 0";
  EXPECT_EQ(Evaluate(ors).substr(0, 7), "E30600:");
  // Each / nests one level over the whole product so far, so 100000 of them exceed the limit.
  for (int i = 0; i < 100000; ++i) product += u" / 1";
  EXPECT_EQ(Evaluate(product, {}, nullptr, false).substr(0, 7), "E30600:");
}

// A default value must be exactly one value expression: empty text, a dangling operator, two
// values, a ';' separator or an unterminated string are refused, while a parameter reference is
// accepted.
TEST(ExpressionParse, DefaultValues) {
  struct Case {
    std::u16string text;
    bool accepted;
  } cases[] = {
      {u"0", true},    {u"'abc'", true}, {u"1 + 2", true}, {u"NULL", true},   {u"", false},
      {u"1 +", false}, {u"1 2", false},  {u"1; 2", false}, {u"'open", false}, {u":p", true},
  };
  for (const auto& c : cases) {
    TVZExpression expression;
    // The return value reports acceptance.
    EXPECT_EQ(expression.ParseForDefaultValueExpression(c.text), c.accepted) << Utf16ToUtf8(c.text);
    // A refused text leaves the expression empty, an accepted one leaves it holding the tree.
    EXPECT_EQ(expression.IsEmpty(), !c.accepted) << Utf16ToUtf8(c.text);
  }
}

}  // namespace
}  // namespace vz::test
