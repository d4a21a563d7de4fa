// The table layer's SQL filter over an expression bound to a cursor (ParseForFilter or
// AssignCursor): evaluation points the expression's columns at the record to test. The
// expression stays its owner's and must outlive the filter.
#pragma once

#include "sql/expr/expression.h"
#include "tables/sql_filter.h"

namespace vz {

class TVZExpressionFilter : public TVZSQLFilter {
 public:
  explicit TVZExpressionFilter(TVZExpression& expression) : LExpression(expression) {}

  bool IsEmpty() const override { return LExpression.IsEmpty(); }
  bool Matches(std::span<const uint8_t> recordBuffer) override;

 private:
  TVZExpression& LExpression;
};

}  // namespace vz
