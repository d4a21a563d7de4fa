// The command of every SELECT statement: a tree of query expressions whose leaves are
// SELECT blocks and whose inner nodes are UNION, EXCEPT (MINUS) and INTERSECT, with the
// statement's ORDER BY and INTO.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/parser/sql_command.h"
#include "sql/parser/sql_select.h"

namespace vz {

enum class TVZQueryExprType : uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };

class TVZQueryExprNode {
 public:
  TVZQueryExprNode() = default;
  explicit TVZQueryExprNode(std::unique_ptr<TVZSQLSelect> selectCommand);
  TVZQueryExprNode(const TVZQueryExprNode&) = delete;
  TVZQueryExprNode& operator=(const TVZQueryExprNode&) = delete;

  // Moves this node into a new Left and becomes the `newType` node of it and `rightNode`.
  void AddNode(TVZQueryExprType newType, std::unique_ptr<TVZQueryExprNode> rightNode, bool bAll,
               bool bCorresponding, std::unique_ptr<std::vector<std::u16string>> columnList);
  // Some leaf has an INTO table.
  bool HasInto() const;
  bool AllConditionsApplied() const;

  TVZQueryExprType NodeType = TVZQueryExprType::qetSelect;
  std::unique_ptr<TVZQueryExprNode> Left;
  std::unique_ptr<TVZQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::unique_ptr<std::vector<std::u16string>> CorrespondingFields;
  std::unique_ptr<TVZSQLSelect> SelectCommand;
};

class TVZSQLUnion : public TVZSQLCursorCommand {
 public:
  // A statement of its own, parsed from the lexer's current token.
  TVZSQLUnion(TVZLexer& lexer, const TVZExprDataset* query);
  // A subquery of an enclosing statement.
  TVZSQLUnion(TVZLexer& lexer, const TVZExprDataset* query, TVZSQLParseContext* context);
  ~TVZSQLUnion() override;

  void Parse() override;
  bool AllConditionsApplied() const override { return FRootNode->AllConditionsApplied(); }

  std::unique_ptr<TVZQueryExprNode> FRootNode;

 private:
  std::unique_ptr<TVZQueryExprNode> ParseQueryExpression();
  std::unique_ptr<TVZQueryExprNode> ParseQueryTerm();
  std::unique_ptr<TVZQueryExprNode> ParseQueryPrimary();
  // [ALL] [CORRESPONDING [BY "(" names ")"]] after a set operator, then the right operand.
  void ParseSetOperation(TVZQueryExprNode& node, TVZQueryExprType type, bool term);
  void TakeOrderByOfLastBlock();
  void TakeInto();
};

}  // namespace vz
