/*
 * Checks the in-place arithmetic of TVZVariant: Add, Sub, Mul and Division change the left operand
 * using the right and pick a result type from both. The tests cover result types and bytes, how
 * NULL operands propagate, overflow and division errors with their engine codes and messages, and
 * that a failed operation leaves the left value as it was. They also cover InvertValue's sign
 * change and the type changes it makes.
 */
#include <gtest/gtest.h>

#include "value_builders.h"
#include "values/variant.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;
using namespace vz::test;

enum class Op { Add, Sub, Mul, Div };

// Takes left by value, so each call works on a copy and the case tables stay intact for later
// checks.
TVZVariant Apply(TVZVariant left, Op op, const TVZVariant& right) {
  switch (op) {
    case Op::Add:
      left.Add(right);
      break;
    case Op::Sub:
      left.Sub(right);
      break;
    case Op::Mul:
      left.Mul(right);
      break;
    case Op::Div:
      left.Division(right);
      break;
  }
  return left;
}

struct Case {
  const char* name;
  TVZVariant left;
  Op op;
  TVZVariant right;
  TVZVariant expected;
};

TEST(VariantArithmetic, Results) {
  // Int8 -1 plus UInt16 5 gives UInt16 4, an integer meeting a float gives the float type, and
  // currency minus single gives single. Integer division truncates toward zero, so -7 / 2 is -3.
  // Strings concatenate, a number joins as its text, and ansi widens when joined to wide text.
  // Date-times add both parts and carry a full day of ms into the day: (1, 86000000) + (2,
  // 1000000) is (4, 600000). Subtraction keeps a negative ms part, and logicals OR for +, - and *.
  const Case cases[] = {
      {"int32 +", Int32(2), Op::Add, Int32(3), Int32(5)},
      {"int8 + uint16 meet by value", Int8(-1), Op::Add, UInt16(5), UInt16(4)},
      {"int + double", Int32(1), Op::Add, Double(0.5), Double(1.5)},
      {"currency - single gives single", Currency(2.5), Op::Sub, Single(0.5f), Single(2.0f)},
      {"int64 *", Int64(3000000000), Op::Mul, Int32(3), Int64(9000000000)},
      {"int / truncates", Int32(7), Op::Div, Int32(2), Int32(3)},
      {"negative int / truncates towards zero", Int32(-7), Op::Div, Int32(2), Int32(-3)},
      {"double /", Double(7), Op::Div, Int32(2), Double(3.5)},
      {"extended *", Extended(1.5), Op::Mul, Extended(2), Extended(3)},
      {"ansi + concatenates", Ansi("ab"), Op::Add, Ansi("cd"), Ansi("abcd")},
      {"ansi + number", Ansi("n"), Op::Add, Int32(5), Ansi("n5")},
      {"wide + ansi", Wide(u"\u00e9"), Op::Add, Ansi("t\xe9"), Wide(u"\u00e9t\u00e9")},
      {"date + days", Date(Day(2012, 2, 28)), Op::Add, Int32(1), Date(Day(2012, 2, 29))},
      {"date - date", Date(Day(2013, 4, 1)), Op::Sub, Date(Day(2013, 3, 1)), Date(31)},
      {"time + ms", Time(1000), Op::Add, Int32(500), Time(1500)},
      {"date-time + carries days", DateTime(1, 86000000), Op::Add, DateTime(2, 1000000),
       DateTime(4, 600000)},
      {"date-time + exactly one day of ms", DateTime(1, 43200000), Op::Add, DateTime(0, 43200000),
       DateTime(2, 0)},
      {"date-time -", DateTime(5, 1000), Op::Sub, DateTime(2, 3000), DateTime(3, -2000)},
      {"logical + is OR", Logical(false), Op::Add, Logical(true), Logical(true)},
      {"logical - is OR", Logical(false), Op::Sub, Logical(false), Logical(false)},
      {"logical * is OR", Logical(true), Op::Mul, Logical(false), Logical(true)},
  };
  // Type and bytes are both checked, because types of equal size can share the same bytes.
  for (const Case& c : cases) {
    const TVZVariant result = Apply(c.left, c.op, c.right);
    EXPECT_EQ(result.GetDataType(), c.expected.GetDataType()) << c.name;
    EXPECT_EQ(BytesOf(result), BytesOf(c.expected)) << c.name;
  }
}

// Adding a NULL string to text keeps the non-NULL text from either side. Adding numbers with a
// NULL, and every -, * and / with a NULL, gives NULL.
TEST(VariantArithmetic, NullRules) {
  EXPECT_EQ(Apply(Ansi("keep"), Op::Add, Null(bftVarchar)).GetAsAnsiString(), "keep");
  EXPECT_EQ(Apply(Null(bftVarchar), Op::Add, Ansi("copy")).GetAsAnsiString(), "copy");
  EXPECT_TRUE(Apply(Int32(1), Op::Add, Null(bftSignedInt32)).IsNull());
  EXPECT_TRUE(Apply(Null(bftSignedInt32), Op::Add, Int32(1)).IsNull());
  for (Op op : {Op::Sub, Op::Mul, Op::Div}) {
    EXPECT_TRUE(Apply(Ansi("text"), op, Null(bftVarchar)).IsNull());
    EXPECT_TRUE(Apply(Int32(4), op, Null(bftSignedInt32)).IsNull());
    EXPECT_TRUE(Apply(Null(bftSignedInt32), op, Int32(4)).IsNull());
  }
  // The NULL result keeps the left operand's type even though the right one is a double.
  const TVZVariant nulled = Apply(Int32(1), Op::Mul, Null(bftDouble));
  EXPECT_EQ(nulled.GetDataType(), bftSignedInt32);
}

// Integer overflow has a different code for +, - and *, so the table pins each one. Division by
// zero, integer MIN / -1 and 0.0 / 0 share one code with different messages. Non-numeric operands
// get a code that again differs by operator.
TEST(VariantArithmetic, OverflowAndDivisionErrors) {
  struct ErrorCase {
    const char* name;
    TVZVariant left;
    Op op;
    TVZVariant right;
    int32_t code;
    const char* message;
  } cases[] = {
      {"int32 + overflow", Int32(INT32_MAX), Op::Add, Int32(1), 30135,
       "Integer overflow in numeric operator '+'"},
      {"uint8 + overflow", UInt8(200), Op::Add, UInt8(100), 30135,
       "Integer overflow in numeric operator '+'"},
      {"int64 + overflow", Int64(INT64_MAX), Op::Add, Int64(1), 30135,
       "Integer overflow in numeric operator '+'"},
      {"uint32 - below zero", UInt32(1), Op::Sub, UInt32(2), 30139,
       "Integer overflow in numeric operator '-'"},
      {"int64 * overflow", Int64(INT64_MAX / 2), Op::Mul, Int64(3), 30143,
       "Integer overflow in numeric operator '*'"},
      {"date + overflow", Date(INT32_MAX), Op::Add, Date(1), 30135,
       "Integer overflow in numeric operator '+'"},
      {"int / 0", Int32(1), Op::Div, Int32(0), 30128, "Division error: Division by zero"},
      {"int64 min / -1", Int64(INT64_MIN), Op::Div, Int64(-1), 30128,
       "Division error: Integer overflow"},
      {"int32 min / -1", Int32(INT32_MIN), Op::Div, Int32(-1), 30128,
       "Division error: Integer overflow"},
      {"double / 0", Double(1), Op::Div, Double(0), 30128,
       "Division error: Floating point division by zero"},
      {"0.0 / 0", Double(0), Op::Div, Int32(0), 30128,
       "Division error: Invalid floating point operation"},
      {"string -", Ansi("a"), Op::Sub, Ansi("b"), 30125,
       "Not numeric argument in numeric operator '-'"},
      {"string *", Ansi("a"), Op::Mul, Int32(2), 30126,
       "Not numeric argument in numeric operator '*'"},
      {"date /", Date(4), Op::Div, Date(2), 30127, "Not numeric argument in numeric operator '/'"},
      {"logical /", Logical(true), Op::Div, Logical(true), 30127,
       "Not numeric argument in numeric operator '/'"},
      {"blob +", Raw(bftBlob, "a"), Op::Add, Raw(bftBlob, "b"), 30124,
       "Not numeric argument in numeric operator '+'"},
      {"logical + date", Logical(true), Op::Add, Date(1), 30124,
       "Not numeric argument in numeric operator '+'"},
  };
  for (const auto& c : cases) {
    TVZVariant left = c.left;
    // Attaches the case name to any failure raised inside ExpectEngineError.
    SCOPED_TRACE(c.name);
    ExpectEngineError([&] { Apply(left, c.op, c.right); }, c.code, c.message);
  }
}

// Overflow must throw before anything is written, so the int32 keeps INT32_MAX and the date-time
// keeps (1, 0).
TEST(VariantArithmetic, FailedOperationsLeaveTheLeftValueUnchanged) {
  TVZVariant left = Int32(INT32_MAX);
  EXPECT_THROW(left.Add(Int32(1)), EVZException);
  EXPECT_EQ(left.GetAsInteger(), INT32_MAX);
  TVZVariant date = DateTime(1, 0);
  EXPECT_THROW(date.Add(DateTime(INT32_MAX, 0)), EVZException);
  EXPECT_EQ(date.GetAsVZDateTime(), (TVZDateTime{1, 0}));
}

// Unsigned values become the signed type of the same width, so UInt8 100 becomes Int8 -100, and
// 200 no longer fits. Dates negate, logicals flip and NULL stays NULL. Text and time throw with
// their type names, and negating INT32_MIN overflows.
TEST(VariantArithmetic, InvertValue) {
  const struct {
    TVZVariant value;
    TVZVariant expected;
  } cases[] = {
      {Int32(5), Int32(-5)},           {Int64(-7), Int64(7)},          {UInt8(100), Int8(-100)},
      {UInt16(7), Int16(-7)},          {UInt32(70000), Int32(-70000)}, {Double(0.5), Double(-0.5)},
      {Extended(2), Extended(-2)},     {Currency(1), Currency(-1)},    {Date(10), Date(-10)},
      {Logical(true), Logical(false)},
  };
  for (const auto& c : cases) {
    TVZVariant value = c.value;
    value.InvertValue();
    EXPECT_EQ(value.GetDataType(), c.expected.GetDataType());
    EXPECT_EQ(BytesOf(value), BytesOf(c.expected));
  }
  TVZVariant null = Null(bftSignedInt32);
  null.InvertValue();
  EXPECT_TRUE(null.IsNull());
  ExpectEngineError([] { Ansi("a").InvertValue(); }, 30123,
                    "Cannot invert value with not numeric type 'STRING'");
  ExpectEngineError([] { Time(1).InvertValue(); }, 30123,
                    "Cannot invert value with not numeric type 'TIME'");
  ExpectEngineError([] { UInt8(200).InvertValue(); }, 30300,
                    "Value -200 is out of range for type 'SHORTINT'");
  ExpectEngineError([] { Int32(INT32_MIN).InvertValue(); }, 30300,
                    "Value 2147483648 is out of range");
}

}  // namespace
}  // namespace vz
