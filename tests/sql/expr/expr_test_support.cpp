/*
 * Builds test values and a one-table fake row, renders values and expression trees as compact
 * text, and parses and optionally evaluates an SQL expression through the engine's lexer and
 * TVZExpression. Evaluate and ParseTree both go through one internal Run, which reports a tree, a
 * value or an engine error as a string, so tests can compare plain text.
 */
#include "expr_test_support.h"

#include <cstdio>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/expr/function_nodes.h"
#include "sql/expr/logic_nodes.h"
#include "storage/exception.h"
#include "values/date_time.h"

namespace vz::test {

TVZVariant Int(int32_t value) {
  TVZVariant v;
  v.SetAsInteger(value);
  return v;
}

TVZVariant Dbl(double value) {
  TVZVariant v;
  v.SetAsDouble(value);
  return v;
}

TVZVariant Str(const std::string& value) {
  TVZVariant v;
  v.SetAsAnsiString(value);
  return v;
}

TVZVariant WideStr(const std::u16string& value) {
  TVZVariant v;
  v.SetAsWideString(value);
  return v;
}

TVZVariant Null(TVZBaseFieldType type) { return TVZVariant(type); }

// The civil date is turned into a day number and paired with milliseconds since midnight; 86399999
// is the last millisecond of a day.
TVZVariant DateTime(int64_t year, int month, int day, int32_t milliseconds) {
  TVZVariant v;
  v.SetAsVZDateTime({static_cast<int32_t>(DayNumberFromCivil({year, month, day})), milliseconds});
  return v;
}

// A qualifier other than empty or "t" (in any ASCII case) finds nothing. Otherwise every column
// whose name matches, ignoring ASCII case, is appended, so duplicate names all come back and the
// returned count tells the caller how many there are.
int TFakeRow::FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                         std::vector<int>& fieldNumbers) {
  if (!tableName.empty() && !EqualsIgnoreAsciiCase(tableName, u"t")) return 0;
  int found = 0;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    if (EqualsIgnoreAsciiCase(FColumns[i].Name, fieldName)) {
      fieldNumbers.push_back(static_cast<int>(i));
      found++;
    }
  }
  return found;
}

// The type comes from the column's current value, so a NULL of a given type still reports that
// type. The size is fixed at 20, which is why s || 'xy' reports 22 in the tests. at() throws
// std::out_of_range for a number past the columns.
TVZExprFieldInfo TFakeRow::GetFieldInfo(int fieldNo) const {
  const TNamedValue& column = FColumns.at(static_cast<size_t>(fieldNo));
  TVZExprFieldInfo info;
  info.FieldName = column.Name;
  info.BaseFieldType = column.Value.GetDataType();
  info.FieldType = BaseToAdvancedType(info.BaseFieldType);
  info.FieldSize = 20;
  return info;
}

void TFakeRow::GetFieldValue(int fieldNo, TVZVariant& value) {
  value.Assign(FColumns.at(static_cast<size_t>(fieldNo)).Value, true);
}

// Floating and currency values print with up to 15 significant digits (3.5 as "3.5", 1024.0 as
// "1024"). Dates and times print as raw day numbers and milliseconds, other numbers go through
// int64, and everything else goes through its wide-string form converted to UTF-8.
std::string DescribeValue(const TVZVariant& value) {
  const std::string type = BaseTypeName(value.GetDataType());
  if (value.IsNull()) return "NULL:" + type;
  std::string text;
  switch (value.GetDataType()) {
    case TVZBaseFieldType::bftLogical:
      text = value.GetAsBoolean() ? "TRUE" : "FALSE";
      break;
    case TVZBaseFieldType::bftSingle:
    case TVZBaseFieldType::bftDouble:
    case TVZBaseFieldType::bftExtended:
    case TVZBaseFieldType::bftCurrency: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.15g", value.GetAsDouble());
      text = buffer;
      break;
    }
    case TVZBaseFieldType::bftDate:
      text = "day " + std::to_string(value.GetAsVZDate());
      break;
    case TVZBaseFieldType::bftTime:
      text = "ms " + std::to_string(value.GetAsVZTime());
      break;
    case TVZBaseFieldType::bftDateTime: {
      const TVZDateTime dateTime = value.GetAsVZDateTime();
      text = "day " + std::to_string(dateTime.Date) + " ms " + std::to_string(dateTime.Time);
      break;
    }
    default:
      text = value.IsNumericDataType() ? std::to_string(value.GetAsInt64())
                                       : Utf16ToUtf8(value.GetAsWideString());
  }
  return type + ":" + text;
}

// A non-empty answer from `special` wins over the built-in cases. Operators print with their flags
// ahead of the parenthesised children, for example "AND(=/2VL(name, STRING:bobby), IS NULL(n))".
std::string DescribeTree(const TVZExprNode* node, const TNodeDescriber& special) {
  if (node == nullptr) return "<empty>";
  if (special) {
    if (std::string text = special(node); !text.empty()) return text;
  }
  if (const auto* field = dynamic_cast<const TVZExprNodeField*>(node)) {
    return (field->FTableName.empty() ? "" : Utf16ToUtf8(field->FTableName) + ".") +
           Utf16ToUtf8(field->FFieldName);
  }
  if (const auto* constant = dynamic_cast<const TVZExprNodeConst*>(node))
    return DescribeValue(constant->Value);
  std::string text = DataOperatorName(node->Operator);
  if (const auto* comparison = dynamic_cast<const TVZExprNodeComparison*>(node)) {
    if (!comparison->F3ValueLogic) text += "/2VL";
    if (comparison->FQuantifier == TVZQuantifier::qALL) text += " ALL";
    if (comparison->FQuantifier == TVZQuantifier::qANY) text += " ANY";
  }
  if (node->FPartialKey) text += "/partial";
  if (const auto* logic = dynamic_cast<const TVZExprNodeBoolean*>(node);
      logic && !logic->EscapeStr.empty()) {
    text += "/escape " + Utf16ToUtf8(logic->EscapeStr);
  }
  text += "(";
  for (size_t i = 0; i < node->Children.size(); ++i)
    text += (i ? ", " : "") + DescribeTree(node->Children[i].get(), special);
  return text + ")";
}

namespace {

// The parameters are copied into a fresh list before the lexer sees the text, and the first
// command is fetched so that parsing starts at its first token.
std::string Run(const std::u16string& text, const std::vector<TNamedValue>& params, bool condition,
                bool caseInsensitive, bool partialKey, TFakeRow* row, bool evaluate) {
  try {
    TVZSQLParams sqlParams;
    for (const auto& param : params) {
      TVZSQLParam& added = sqlParams.AddCreated();
      added.Name = param.Name;
      added.Assign(param.Value, true);
    }
    TVZLexer lexer(text, &sqlParams, false);
    lexer.GetNextCommand();
    TVZExpression expression;
    expression.FCaseInsensitive = caseInsensitive;
    expression.FPartialKey = partialKey;
    if (condition) {
      expression.ParseForBooleanExpression(nullptr, lexer);
    } else {
      expression.ParseForValueExpression(nullptr, lexer);
    }
    std::string rest;
    // Tokens the parser did not consume are collected, so a trailing remainder shows up in the
    // answer instead of being dropped.
    for (TToken token; lexer.GetCurrentToken(token); lexer.GetNextToken(token))
      rest += " " + Utf16ToUtf8(token.Text);
    if (!rest.empty()) rest = " | rest:" + rest;
    if (!evaluate) return DescribeTree(expression.GetRoot()) + rest;
    // Without a row, a column reference has nothing to bind to, and evaluating it reports the
    // engine's error.
    if (row != nullptr) expression.AssignCursor(row, nullptr, nullptr);
    if (expression.IsEmpty()) return "<empty>" + rest;
    return DescribeValue(expression.GetValue(true)) + rest;
  } catch (const EVZException& e) {
    return "E" + std::to_string(e.NativeError()) + ": " + e.what();
  }
}

}  // namespace

std::string Evaluate(const std::u16string& text, const std::vector<TNamedValue>& params,
                     TFakeRow* row, bool condition, bool caseInsensitive) {
  // Partial-key comparisons are never requested here.
  return Run(text, params, condition, caseInsensitive, false, row, true);
}

std::string ParseTree(const std::u16string& text, const std::vector<TNamedValue>& params,
                      bool condition, bool partialKey) {
  // Only the tree is built: no row is bound and case sensitivity is left on.
  return Run(text, params, condition, false, partialKey, nullptr, false);
}

}  // namespace vz::test
