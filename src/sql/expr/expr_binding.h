// The interfaces through which expression nodes meet the layers that run them. The table
// layer's cursors (through an adapter in the SQL engine) and the relational operators
// implement TVZExprFieldSource; the statement parser implements TVZSubqueryBuilder and
// TVZExprSubquery. The expression library itself knows none of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/expr/data_operator.h"
#include "values/variant.h"

namespace vz {

class TVZLexer;

struct TVZExprFieldInfo {
  std::u16string FieldName;
  TVZAdvancedFieldType FieldType = TVZAdvancedFieldType::aftUnknown;
  TVZBaseFieldType BaseFieldType = TVZBaseFieldType::bftUnknown;
  int32_t FieldSize = 0;
  int32_t FieldPrecision = 0;
};

// The columns of one row: a cursor's current record or an operator's current row.
class TVZExprFieldSource {
 public:
  virtual ~TVZExprFieldSource() = default;
  // Appends the numbers of the columns matching the (optionally qualified) name, ignoring
  // case, and answers how many matched.
  virtual int FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                         std::vector<int>& fieldNumbers) = 0;
  virtual TVZExprFieldInfo GetFieldInfo(int fieldNo) const = 0;
  // The column's value in the current row (NULL when the field is null).
  virtual void GetFieldValue(int fieldNo, TVZVariant& value) = 0;
  // Cursors read from a record buffer that evaluation may switch; operators ignore it.
  virtual void SetRecordBuffer(const uint8_t* /*buffer*/) {}
};

class TVZExprNode;

// A relational operator as conditions are placed on it: its row is a field source, it may
// have inputs, and it takes conditions into its own filter.
class TVZExprOperator : public TVZExprFieldSource {
 public:
  virtual TVZExprOperator* GetLeftOperator() = 0;
  virtual TVZExprOperator* GetRightOperator() = 0;
  // Conditions are not pushed through an outer join into its inputs.
  virtual bool IsOuterJoin() const = 0;
  // ANDs the condition into the operator's filter.
  virtual void AddFilter(std::unique_ptr<TVZExprNode> condition) = 0;
};

// A parsed subquery, run by the node that holds it.
class TVZExprSubquery {
 public:
  virtual ~TVZExprSubquery() = default;
  // True when the subquery reads columns of the enclosing query and must run per row.
  virtual bool IsCorrelated() const = 0;
  // Runs (again) against the enclosing query's current row.
  virtual void Run(TVZExprFieldSource* parentQueryAO, TVZExprFieldSource* parentCursor) = 0;
  virtual int32_t GetFieldCount() const = 0;
  // 0, 1 or 2 (two meaning "more than one").
  virtual int32_t GetRowCountUpToTwo() const = 0;
  // The column of the first row; NULL when there is no row.
  virtual void GetFirstRowValue(int32_t fieldNo, TVZVariant& value) const = 0;
  // True when some row's first column compares equal to `value`.
  virtual bool LocateFirstColumn(const TVZVariant& value) = 0;
  // True when some row r satisfies "r.first-column op value" (two-valued comparison).
  virtual bool AnyRowMatches(TVZDataOperator op, const TVZVariant& value) = 0;
  virtual TVZBaseFieldType GetDataType() = 0;
  virtual int32_t GetDataSize() = 0;
};

// Parses a subquery starting at the lexer's current token (SELECT or "(") and leaves the
// lexer on the token after it; raises the statement parser's errors.
class TVZSubqueryBuilder {
 public:
  virtual ~TVZSubqueryBuilder() = default;
  virtual std::unique_ptr<TVZExprSubquery> ParseSubquery(TVZLexer& lexer) = 0;

  // The nesting of expressions around the subquery being parsed. The expressions inside
  // it count on from there, so that the nesting limit holds for the whole statement.
  int NestingDepth = 0;
};

// A qualified column name, as GROUP BY lists and join field lists hold them.
struct TVZColumnName {
  std::u16string TableName;
  std::u16string FieldName;
};

}  // namespace vz
