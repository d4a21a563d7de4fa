/*
 * Maps each operator to its SQL spelling by its position in the enumeration, and tells the six
 * comparison operators apart from the rest.
 */
#include "sql/expr/data_operator.h"

namespace vz {

std::string DataOperatorName(TVZDataOperator op) {
  // clang-format off
  static constexpr const char* kNames[] = {
      "UNDEFINED", "=", "<>", ">", "<", ">=", "<=", "NOT", "AND", "OR",
      "IN", "NOT IN", "EXISTS", "BETWEEN", "NOT BETWEEN", "LIKE", "NOT LIKE", "IS NULL", "IS NOT NULL", "TRUE",
      "FALSE", "+", "-", "*", "/", "||", "UPPER", "LOWER", "TRIM", "LTRIM",
      "RTRIM", "LENGTH", "POS", "SUBSTRING", "SUM", "AVG", "MIN", "MAX", "COUNT", "COUNT(*)",
      "SYSDATE", "CURRENT_DATE", "CURRENT_TIME", "TODATE", "TOSTRING", "EXTRACT", "CAST", "LASTAUTOINC", "MIMETOBIN", "ROWNUM",
      "ABS", "ACOS", "ASIN", "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG", "POWER",
      "RAND", "ROUND", "SIGN", "SIN", "SQR", "SQRT",
  };
  // clang-format on
  const auto index = static_cast<size_t>(op);
  // kNames must list one entry per enumerator in declaration order; an out-of-range value falls
  // back to "UNDEFINED".
  return index < std::size(kNames) ? kNames[index] : "UNDEFINED";
}

bool IsComparisonOperator(TVZDataOperator op) {
  // Relies on doEQ through doLE being declared together: =, <>, >, <, >=, <=.
  return op >= TVZDataOperator::doEQ && op <= TVZDataOperator::doLE;
}

}  // namespace vz
