/*
 * Connects the SQL expression parser to the table layer's default-value hook: Prepare turns a
 * default's text into an evaluator, or answers null so the text stays a constant, and
 * UseSqlDefaultValues installs one static provider.
 */
#include "sql/expr/sql_default_values.h"

#include <exception>

#include "sql/expr/expression.h"
#include "tables/meta/default_value_provider.h"

namespace vz {

namespace {

class TVZSqlDefaultValue : public TVZDefaultValueExpression {
 public:
  explicit TVZSqlDefaultValue(std::unique_ptr<TVZExpression> expression)
      : FExpression(std::move(expression)) {}
  // The expression is evaluated again on each call, so a default such as the current time gets a
  // fresh value for every row.
  void Evaluate(TVZVariant& value) override { value.Assign(FExpression->GetValue(true), true); }

 private:
  std::unique_ptr<TVZExpression> FExpression;
};

class TVZSqlDefaultValueProvider : public TVZDefaultValueProvider {
 public:
  std::unique_ptr<TVZDefaultValueExpression> Prepare(const std::u16string& text) const override {
    auto expression = std::make_unique<TVZExpression>();
    if (!expression->ParseForDefaultValueExpression(text)) return nullptr;
    try {
      // A value that reads back as its own text, such as 5 from "5", gains nothing from
      // evaluation, so the default stays a constant.
      if (expression->GetValue(true).GetAsWideString() == text) return nullptr;
    } catch (const std::exception&) {
      return nullptr;  // refers to a field or cannot be evaluated: a constant text
    }
    return std::make_unique<TVZSqlDefaultValue>(std::move(expression));
  }
};

}  // namespace

void UseSqlDefaultValues() {
  static const TVZSqlDefaultValueProvider provider;
  SetDefaultValueProvider(&provider);
}

}  // namespace vz
