// Helpers for expression tests: parameters by name, a row of named columns to bind to, a
// readable dump of trees and values, and parse-and-evaluate in one call.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sql/expr/expression.h"
#include "sql/lexer/sql_params.h"

namespace vz::test {

struct TNamedValue {
  std::u16string Name;
  TVZVariant Value;
};

TVZVariant Int(int32_t value);
TVZVariant Dbl(double value);
TVZVariant Str(const std::string& value);
TVZVariant WideStr(const std::u16string& value);
TVZVariant Null(TVZBaseFieldType type);
TVZVariant DateTime(int64_t year, int month, int day, int32_t milliseconds);

// A row of columns (all of one table, "t") that column references bind to.
class TFakeRow : public TVZExprFieldSource {
 public:
  explicit TFakeRow(std::vector<TNamedValue> columns) : FColumns(std::move(columns)) {}
  int FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                 std::vector<int>& fieldNumbers) override;
  TVZExprFieldInfo GetFieldInfo(int fieldNo) const override;
  void GetFieldValue(int fieldNo, TVZVariant& value) override;
  std::vector<TNamedValue> FColumns;
};

// "Type:value" ("INTEGER:7", "STRING:abc", "LOGICAL:TRUE", "NULL:LOGICAL").
std::string DescribeValue(const TVZVariant& value);

// The tree as text: operators by their SQL word with their children, columns by name,
// constants by DescribeValue; comparisons carry "/2VL" when three-valued logic is off,
// nodes "/partial" for prefix comparisons.
// `special` may describe nodes of other libraries (it answers "" for the rest).
using TNodeDescriber = std::function<std::string(const TVZExprNode*)>;
std::string DescribeTree(const TVZExprNode* node, const TNodeDescriber& special = {});

// Parses `text` as a condition (or a value expression) with the parameters, binds it to
// the row, and evaluates it with three-valued results; unparsed tokens follow as
// " | rest: ..."; errors come back as "E<code>: <message>".
std::string Evaluate(const std::u16string& text, const std::vector<TNamedValue>& params = {},
                     TFakeRow* row = nullptr, bool condition = true, bool caseInsensitive = false);

// The parsed tree, or the error.
std::string ParseTree(const std::u16string& text, const std::vector<TNamedValue>& params = {},
                      bool condition = true, bool partialKey = false);

}  // namespace vz::test
