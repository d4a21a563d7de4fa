/*
 * Tests CompareValues and TVZVariant::Compare: null results, an inline shortcut for whole-number
 * and date-time values that must match the general path, ordering within one type and across mixed
 * types, locale collation of strings, partial-key lengths and error reporting. ExpectOrder runs
 * each case in both directions and expects the mirrored answer. Values are built with the helpers
 * from value_builders.h and compared through their Ref().
 */
#include "values/value_compare.h"

#include <gtest/gtest.h>

#include <cmath>

#include "value_builders.h"
#include "values/value_text.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;
using enum TVZCompareResult;
using namespace vz::test;

// The length defaults to -1, which the tests use for comparing whole values.
TVZCompareResult Compare(const TVZVariant& left, const TVZVariant& right,
                         bool caseInsensitive = false, int32_t length = -1) {
  return CompareValues(left.Ref(), right.Ref(), length, caseInsensitive);
}

struct Case {
  const char* name;
  TVZVariant left, right;
  TVZCompareResult expected;
};

void ExpectOrder(const std::vector<Case>& cases, bool caseInsensitive = false) {
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(c.left, c.right, caseInsensitive), c.expected) << c.name;
    // The mirrored comparison must agree.
    const TVZCompareResult mirrored = c.expected == cmprLower     ? cmprGreater
                                      : c.expected == cmprGreater ? cmprLower
                                                                  : c.expected;
    // Swapping the operands flips cmprLower and cmprGreater. Equal and null results stay the same.
    EXPECT_EQ(Compare(c.right, c.left, caseInsensitive), mirrored) << c.name << " (mirrored)";
  }
}

// Null results come back even for a BLOB, a type that throws when two non-null values are
// compared, so nulls are decided before the type is checked.
TEST(CompareValues, NullsAreReportedWithoutLookingAtTheData) {
  const TVZVariant blob = Raw(bftBlob, "x");
  EXPECT_EQ(Compare(Null(bftSignedInt32), Null(bftVarchar)), cmprBothNull);
  EXPECT_EQ(Compare(Null(bftSignedInt32), Int32(1)), cmprLeftNull);
  EXPECT_EQ(Compare(blob, Null(bftSignedInt32)), cmprRightNull);
  // The integer form puts a null before any value and makes two nulls equal.
  EXPECT_EQ(CompareValuesToInt(Null(bftDate).Ref(), Date(1).Ref(), -1, false), -1);
  EXPECT_EQ(CompareValuesToInt(Date(1).Ref(), Null(bftDate).Ref(), -1, false), 1);
  EXPECT_EQ(CompareValuesToInt(Null(bftDate).Ref(), Null(bftDate).Ref(), -1, false), 0);
  EXPECT_EQ(CompareValuesToInt(Date(2).Ref(), Date(1).Ref(), -1, false), 1);
}

// The inline comparison of whole-number and date-time values answers as the general one for
// every pair of a table of edge values, and leaves every other pair to it.
TEST(CompareValues, InlineWholeTypesAgreeWithTheGeneralComparison) {
  // Only pairs from the same table are compared. The date-time rows include milliseconds outside a
  // day, such as -1, INT32_MIN and INT32_MAX, so the inline path must order them the same way the
  // general one does.
  const std::vector<std::vector<TVZVariant>> tables = {
      {Int32(INT32_MIN), Int32(-1), Int32(0), Int32(1), Int32(INT32_MAX)},
      {Int64(INT64_MIN), Int64(-1), Int64(0), Int64(INT64_MAX)},
      {Date(-5), Date(0), Date(738000)},
      {Time(0), Time(1), Time(86399999)},
      {DateTime(-1, 86399999), DateTime(0, 0), DateTime(0, 1), DateTime(0, 86399999),
       DateTime(1, 0), DateTime(INT32_MIN, INT32_MIN), DateTime(INT32_MAX, INT32_MAX),
       DateTime(5, -1), DateTime(5, INT32_MIN), DateTime(5, INT32_MAX)},
  };
  for (size_t t = 0; t < tables.size(); ++t) {
    for (size_t l = 0; l < tables[t].size(); ++l) {
      for (size_t r = 0; r < tables[t].size(); ++r) {
        const TVZVariant& left = tables[t][l];
        const TVZVariant& right = tables[t][r];
        // The result is preset to cmprBothNull, and the assertion demands that the inline path
        // accept every same-table pair.
        TVZCompareResult inlined = cmprBothNull;
        ASSERT_TRUE(CompareSameWholeType(left.Ref(), right.Ref(), inlined));
        EXPECT_EQ(inlined, Compare(left, right)) << "table " << t << ": " << l << " vs " << r;
      }
    }
  }
  const std::pair<TVZVariant, TVZVariant> others[] = {{Int32(1), Int64(1)},
                                                      {UInt32(1), UInt32(2)},
                                                      {Double(1), Double(2)},
                                                      {Ansi("a"), Ansi("b")},
                                                      {Null(bftSignedInt32), Int32(1)},
                                                      {Int32(1), Null(bftSignedInt32)},
                                                      {Logical(true), Logical(false)}};
  for (const auto& [left, right] : others) {
    TVZCompareResult untouched = cmprBothNull;
    EXPECT_FALSE(CompareSameWholeType(left.Ref(), right.Ref(), untouched));
    EXPECT_EQ(untouched, cmprBothNull);
  }
}

// A NaN sorts after every number and equals any other NaN, including a negated one. A logical
// compares true for any nonzero byte.
TEST(CompareValues, SameTypes) {
  ExpectOrder({
      {"int32", Int32(-5), Int32(3), cmprLower},
      {"int64", Int64(INT64_MAX), Int64(INT64_MAX), cmprEqual},
      {"uint32 above int32", UInt32(4000000000u), UInt32(5), cmprGreater},
      {"uint16", UInt16(65535), UInt16(1), cmprGreater},
      {"double", Double(-0.5), Double(0.25), cmprLower},
      {"extended", Extended(1e300), Extended(1e299), cmprGreater},
      {"currency", Currency(1.5), Currency(1.5), cmprEqual},
      {"NaN after every number", Double(std::nan("")), Double(1e308), cmprGreater},
      {"NaN equals NaN", Extended(std::nan("")), Extended(-std::nan("")), cmprEqual},
      {"NaN single", Single(std::nanf("")), Single(-1), cmprGreater},
      {"date", Date(Day(2013, 4, 1)), Date(Day(2013, 4, 2)), cmprLower},
      {"time", Time(-1000), Time(0), cmprLower},
      {"date-time: days first", DateTime(10, 0), DateTime(9, 86399999), cmprGreater},
      {"date-time: then milliseconds", DateTime(10, 5), DateTime(10, 6), cmprLower},
      {"logical", Logical(false), Logical(true), cmprLower},
      {"any nonzero logical is true", Raw(bftLogical, std::string("\x01\x00", 2)), Logical(true),
       cmprEqual},
  });
}

// "10" against 9 is compared as text, so it sorts lower. 52200000 ms is 14.5 hours, so that
// date-time is 14:30:00 and equals the fixed-form string.
TEST(CompareValues, MixedTypesMeetInTheirCommonType) {
  ExpectOrder({
      {"int8 and uint16 by value", Int8(-1), UInt16(5), cmprLower},
      {"int32 and uint32 by value", Int32(-1), UInt32(4000000000u), cmprLower},
      {"int and double", Int32(3), Double(3.5), cmprLower},
      {"string and number as strings", Ansi("10"), Int32(9), cmprLower},
      {"fixed-form text and date-time", Ansi("2024-03-05 14:30:00"),
       DateTime(Day(2024, 3, 5), 52200000), cmprEqual},
      {"locale-parsed text and date-time", Ansi("2024-3-5"), DateTime(Day(2024, 3, 5), 0),
       cmprEqual},
      {"date and date-time", Date(Day(2024, 3, 5)), DateTime(Day(2024, 3, 5), 1), cmprLower},
      {"logical and int", Logical(true), Int32(1), cmprEqual},
      {"ansi and wide", Ansi("abc"), Wide(u"abd"), cmprLower},
      {"two clobs as strings", Raw(bftClob, "abc"), Raw(bftClob, "abd"), cmprLower},
      {"clob and string", Raw(bftClob, "same"), Ansi("same"), cmprEqual},
      {"wide clobs", Raw(bftWideClob, std::string("b\0", 2)),
       Raw(bftWideClob, std::string("a\0", 2)), cmprGreater},
  });
}

// The first group is case-sensitive: lowercase comes before uppercase, but case weighs less than a
// differing letter. Hyphens and blanks count.
TEST(CompareValues, StringsCollateInTheLocale) {
  ExpectOrder({
      {"case: lower first", Ansi("abc"), Ansi("ABC"), cmprLower},
      {"case is weaker than letters", Ansi("ABC"), Ansi("abd"), cmprLower},
      {"accent after base letter", Ansi("a"), Ansi("\xe1"), cmprLower},
      {"accented letter before next letter", Ansi("\xe1"), Ansi("b"), cmprLower},
      {"accents weigh less than letters", Ansi("c\xf4te"), Ansi("cotf"), cmprLower},
      {"accents compared front to back", Ansi("cot\xe9"), Ansi("c\xf4te"), cmprLower},
      {"hyphen is significant", Ansi("coop"), Ansi("co-op"), cmprGreater},
      {"blank is significant", Ansi("ab"), Ansi("a b"), cmprGreater},
      {"prefix first", Ansi("ab"), Ansi("abc"), cmprLower},
      {"wide accents", Wide(u"\u00e9t\u00e9"), Wide(u"ete"), cmprGreater},
      {"wide beyond Latin-1", Wide(u"\u0161"), Wide(u"t"), cmprLower},
      {"bytes compare as text", Raw(bftBytes, "abc"), Raw(bftBytes, "abd"), cmprLower},
  });
  // With case ignored, case differences compare equal, but an accented letter still sorts after
  // the plain one.
  ExpectOrder(
      {
          {"case ignored", Ansi("abc"), Ansi("ABC"), cmprEqual},
          {"accents are not case", Ansi("\xe9"), Ansi("E"), cmprGreater},
          {"wide case ignored", Wide(u"\u00c9T\u00c9"), Wide(u"\u00e9t\u00e9"), cmprEqual},
      },
      true);
}

// The same byte sorts after "z" with the Swedish collator and before it with the default one.
TEST(CompareValues, EightBitStringsUseTheGivenCollator) {
  const TCollator& swedish = TCollator::ForLocale("sv_SE");
  EXPECT_EQ(CompareValues(Ansi("\xe4").Ref(), Ansi("z").Ref(), -1, false, &swedish), cmprGreater);
  EXPECT_EQ(CompareValues(Ansi("\xe4").Ref(), Ansi("z").Ref(), -1, false), cmprLower);
}

// The length limits how many characters are compared. A shorter operand still sorts lower, and a
// length of 0 makes any pair equal.
TEST(CompareValues, PartialKeysCompareTheGivenLength) {
  EXPECT_EQ(Compare(Ansi("abcdef"), Ansi("abc"), false, 3), cmprEqual);
  EXPECT_EQ(Compare(Ansi("abcdef"), Ansi("abd"), false, 3), cmprLower);
  EXPECT_EQ(Compare(Wide(u"ABCdef"), Wide(u"abc"), true, 3), cmprEqual);
  EXPECT_EQ(Compare(Ansi("ab"), Ansi("abc"), false, 3), cmprLower);
  EXPECT_EQ(Compare(Ansi("abc"), Ansi("abd"), false, 0), cmprEqual);
}

// Mismatched types throw 30044. A same-type pair with no comparison, such as two BLOBs or two
// VARBYTES, throws 30047. A reference without data throws 30140, and data of the wrong size throws
// 30155. Text that cannot be parsed as a date-time throws EConvertError rather than an engine
// error.
TEST(CompareValues, Errors) {
  ExpectEngineError([] { Compare(Raw(bftBlob, "a"), Int32(1)); }, 30044,
                    "Cannot compare Incompatible DataTypes: 'BLOB' and 'INTEGER'");
  ExpectEngineError([] { Compare(Logical(true), Date(1)); }, 30044,
                    "Cannot compare Incompatible DataTypes: 'LOGICAL' and 'DATE'");
  ExpectEngineError([] { Compare(Raw(bftBlob, "a"), Raw(bftBlob, "a")); }, 30047,
                    "Unknown DataType: 'BLOB'");
  ExpectEngineError([] { Compare(Raw(bftVarBytes, "a"), Raw(bftVarBytes, "a")); }, 30047,
                    "Unknown DataType: 'VARBYTES'");
  const TVZValueRef missing{bftSignedInt32, {}, false};
  ExpectEngineError([&] { CompareValues(missing, Int32(1).Ref(), -1, false); }, 30140,
                    "Value is Null");
  ExpectEngineError([&] { CompareValues(Int32(1).Ref(), missing, -1, false); }, 30140,
                    "Value is Null");
  ExpectEngineError([] { Compare(Raw(bftSignedInt32, "ab"), Int32(1)); }, 30155,
                    "Value of 2 bytes does not fit type 'INTEGER'");
  EXPECT_THROW(Compare(Ansi("soon"), DateTime(1, 0)), EConvertError);
}

// With the second argument false, a null sorts below any value and equals another null. With it
// true, the null-specific results are returned.
TEST(VariantCompare, NullLogic) {
  const TVZVariant null = Null(bftSignedInt32);
  const TVZVariant one = Int32(1);
  EXPECT_EQ(null.Compare(one, false, false, false), cmprLower);
  EXPECT_EQ(one.Compare(null, false, false, false), cmprGreater);
  EXPECT_EQ(null.Compare(null, false, false, false), cmprEqual);
  EXPECT_EQ(null.Compare(one, true, false, false), cmprLeftNull);
  EXPECT_EQ(one.Compare(null, true, false, false), cmprRightNull);
  EXPECT_EQ(null.Compare(null, true, false, false), cmprBothNull);
}

// The third argument ignores case. The fourth limits the comparison to the right operand's length,
// so "Quillet.db" equals "QUILL", while "Quill" sorts below "Quilm".
TEST(VariantCompare, CaseAndPartialKey) {
  EXPECT_EQ(Ansi("Quillet").Compare(Ansi("quillet"), false, true, false), cmprEqual);
  EXPECT_EQ(Ansi("Quillet").Compare(Ansi("quillet"), false, false, false), cmprGreater);
  EXPECT_EQ(Ansi("Quillet.db").Compare(Ansi("QUILL"), false, true, true), cmprEqual);
  EXPECT_EQ(Ansi("Quillet.db").Compare(Ansi("QUILL"), false, true, false), cmprGreater);
  EXPECT_EQ(Wide(u"Quillet.db").Compare(Wide(u"Quilm"), false, false, true), cmprLower);
}

}  // namespace
}  // namespace vz
