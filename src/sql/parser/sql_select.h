// One SELECT block and its parts: the select list, the FROM references (tables, joins and
// subqueries), WHERE, GROUP BY, HAVING, INTO and ORDER BY. Names stay as written; finding
// the tables and columns they mean is the work of execution.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/parser/sql_command.h"

namespace vz {

class TVZSQLUnion;

struct TVZSelectListItem {
  std::u16string TableName;
  // The item is "t.*".
  bool AllFields = false;
  std::u16string FieldName;
  bool IsExpression = false;
  // A plain column written again; it is computed so that it becomes a column of its own.
  bool IsDuplicatedField = false;
  // Null for plain columns.
  std::unique_ptr<TVZExpression> ValueExpr;
  std::u16string Pseudonym;
};

enum class TVZTableType : uint8_t { attTable, attJoinedTable, attSubQuery };

enum class TVZJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

class TVZTableReference {
 public:
  TVZTableReference();
  ~TVZTableReference();
  TVZTableReference(const TVZTableReference&) = delete;
  TVZTableReference& operator=(const TVZTableReference&) = delete;

  // Moves this reference into a new LeftTable and becomes the join of it with `rightNode`.
  void MakeJoin(std::unique_ptr<TVZTableReference> rightNode, TVZJoinType joinType,
                std::unique_ptr<TVZExpression> onCondition,
                std::unique_ptr<std::vector<std::u16string>> fields, bool isNatural);
  // Becomes a subquery parsed from the lexer's current token.
  void MakeSubQuery(TVZLexer& lexer, const TVZExprDataset* query, TVZSQLParseContext* context);

  TVZTableType TableType = TVZTableType::attTable;
  std::u16string DatabaseName;
  std::u16string TableName;
  std::u16string Pseudonym;
  std::u16string Password;
  bool InMemory = false;
  bool NaturalJoin = false;
  TVZJoinType JoinType = TVZJoinType::ajtCross;
  std::unique_ptr<TVZTableReference> LeftTable;
  std::unique_ptr<TVZTableReference> RightTable;
  std::unique_ptr<std::vector<std::u16string>> UsingFields;
  std::unique_ptr<TVZExpression> SearchCondition;
  std::unique_ptr<TVZSQLUnion> SubQuery;
};

class TVZSQLSelect : public TVZSQLCursorCommand {
 public:
  // Parse one block from the current SELECT and leave the lexer on the token after it: as
  // a statement's only query, or as part of an enclosing statement.
  TVZSQLSelect(TVZLexer& lexer, const TVZExprDataset* query);
  TVZSQLSelect(TVZLexer& lexer, const TVZExprDataset* query, TVZSQLParseContext* context);
  ~TVZSQLSelect() override;

  void Parse() override;
  bool AllConditionsApplied() const override { return !FSubqueryHasNotAppliedConditions; }

  int32_t SelectListCount() const { return static_cast<int32_t>(SelectList.size()); }
  int32_t FromTablesCount() const { return static_cast<int32_t>(FromTables.size()); }

  bool Distinct = false;
  int32_t TopRowCount = -1;
  int32_t FirstRowNo = -1;
  bool AllFields = false;
  std::vector<TVZSelectListItem> SelectList;
  std::vector<std::unique_ptr<TVZTableReference>> FromTables;
  std::unique_ptr<TVZExpression> SearchCondition;
  std::unique_ptr<TVZExpression> HavingCondition;
  std::vector<TVZColumnName> GroupByFields;
  bool FSubqueryHasNotAppliedConditions = false;

 private:
  void ParseTop();
  int32_t ReadRowCount(int32_t code);
  // The names the select list holds so far, found by hashing (sql_select.cpp).
  class TNames;
  void ParseSelectList();
  void AddSelectListItem(TVZSelectListItem item, TNames& names);
  void ParseInto();
  void ParseFrom();
  void ParseGroupBy();
  // Select-list aliases in a condition stand for their items.
  void ReplacePseudonyms(TVZExpression* condition) const;
  void ReplacePseudonymsInJoins(TVZTableReference& reference) const;

  // FROM items (table_reference.cpp).
  std::unique_ptr<TVZTableReference> ParseTableReference();
  std::unique_ptr<TVZTableReference> ParseTablePrimary();
  void ParseBaseTable(TVZTableReference& reference);
  // True when the current token starts a join, which is then parsed into `reference`.
  bool ParseJoin(std::unique_ptr<TVZTableReference>& reference);
};

}  // namespace vz
