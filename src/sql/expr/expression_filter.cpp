#include "sql/expr/expression_filter.h"

namespace vz {

bool TVZExpressionFilter::Matches(std::span<const uint8_t> recordBuffer) {
  if (LExpression.IsEmpty()) return true;
  LExpression.AssignCursorBuffer(recordBuffer.data(), false);
  return LExpression.GetResult();
}

}  // namespace vz
