#include "sql/expr/expression_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "expr_test_support.h"
#include "storage/coding.h"
#include "support/engine_error.h"

namespace vz::test {
namespace {

// A cursor over records of two integer columns, a and b: byte 0 holds the null flags
// (bit n for column n), the values follow as 4 bytes each. The filter hands each record
// in through SetRecordBuffer, as the table data will.
class TFakeCursor : public TFakeRow {
 public:
  TFakeCursor() : TFakeRow({{u"a", Int(0)}, {u"b", Int(0)}}) {}
  void SetRecordBuffer(const uint8_t* buffer) override {
    for (size_t i = 0; i < FColumns.size(); ++i) {
      const bool isNull = (buffer[0] >> i) & 1;
      FColumns[i].Value = isNull ? Null(TVZBaseFieldType::bftSignedInt32)
                                 : Int(static_cast<int32_t>(DecodeFixed32(buffer + 1 + 4 * i)));
    }
  }
};

using TRecord = std::array<uint8_t, 9>;

TRecord Record(int32_t a, int32_t b, uint8_t nullFlags = 0) {
  TRecord record{nullFlags};
  EncodeFixed32(std::span<uint8_t>(record).subspan(1), static_cast<uint32_t>(a));
  EncodeFixed32(std::span<uint8_t>(record).subspan(5), static_cast<uint32_t>(b));
  return record;
}

TEST(ExpressionFilterTest, EvaluatesTheBoundConditionOnEachRecordHandedIn) {
  TFakeCursor cursor;
  TVZExpression expression;
  expression.ParseForFilter(&cursor, u"a > 5 AND b <= a", false, false);
  TVZExpressionFilter filter(expression);
  TVZSQLFilter& asTheTableDataSeesIt = filter;
  EXPECT_FALSE(asTheTableDataSeesIt.IsEmpty());
  struct Case {
    TRecord record;
    bool passes;
  };
  const std::vector<Case> cases = {
      {Record(6, 6), true},   {Record(5, 1), false},
      {Record(9, 10), false}, {Record(9, 1, 0b10), false},  // b is NULL: the condition is not true
      {Record(7, 7), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(asTheTableDataSeesIt.Matches(c.record), c.passes) << int(c.record[1]);
}

TEST(ExpressionFilterTest, AnEmptyExpressionPassesEveryRecord) {
  TVZExpression expression;
  TVZExpressionFilter filter(expression);
  EXPECT_TRUE(filter.IsEmpty());
  EXPECT_EQ(ErrorCodeOf([&] { EXPECT_TRUE(filter.Matches(Record(0, 0))); }), 0);
}

}  // namespace
}  // namespace vz::test
