// TVZExpression owns an expression tree and is what the rest of the engine holds: WHERE,
// HAVING and ON conditions, select-list items, dataset filters and locate conditions,
// default values. It parses from a lexer (or its own lexer over a text), binds column
// references to a row source, and evaluates.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sql/expr/expr_node.h"
#include "sql/expr/index_conditions.h"
#include "sql/lexer/lexer.h"

namespace vz {

// What a query dataset tells the expressions parsed for it (used by subqueries).
class TVZExpressionParser;

class TVZExprDataset {
 public:
  virtual ~TVZExprDataset() = default;
  virtual std::u16string GetDatabaseName() const = 0;
  virtual std::u16string GetSessionName() const = 0;
  virtual bool GetInMemory() const = 0;
};

class TVZExpression {
 public:
  TVZExpression();
  explicit TVZExpression(TVZExprNodePtr rootNode);
  ~TVZExpression();
  TVZExpression(const TVZExpression&) = delete;
  TVZExpression& operator=(const TVZExpression&) = delete;

  // Subqueries parse only with a builder (the statement parser provides one).
  void SetSubqueryBuilder(TVZSubqueryBuilder* builder) { LSubqueryBuilder = builder; }

  // A condition from the lexer's current token; the lexer is left on the token after it.
  // Raises 30118 at the end of the statement, 30066 when no condition starts there.
  void ParseForBooleanExpression(const TVZExprDataset* dataset, TVZLexer& lexer);
  // One value expression; the root stays null when none starts there. 30136 at the end.
  void ParseForValueExpression(const TVZExprDataset* dataset, TVZLexer& lexer);
  // A parenthesised subquery whose row UPDATE assigns; the root stays null when none starts
  // there. 30497 at the end of the statement.
  void ParseForRowSubqueryExpression(const TVZExprDataset* dataset, TVZLexer& lexer);
  // A column default: true only when the whole text is one value expression.
  bool ParseForDefaultValueExpression(const std::u16string& defaultValue);
  // A dataset filter bound to `cursor`; 30119 for an empty text.
  void ParseForFilter(TVZExprFieldSource* cursor, const std::u16string& filter, bool partialKey,
                      bool caseInsensitive);
  // An AND of "field = value" comparisons bound to `cursor`.
  void ParseForLocate(TVZExprFieldSource* cursor, const std::vector<std::u16string>& fieldNames,
                      const std::vector<TVZVariant>& keyValues, bool caseInsensitive,
                      bool partialKey);
  // One two-valued comparison of a field with a constant, bound to `cursor`.
  void ParseForIsAnyRecordMatchCondition(TVZExprFieldSource* cursor,
                                         const std::u16string& fieldName, TVZDataOperator op,
                                         const TVZVariant& value);

  // The root's value, NULL without a root; a NULL result reads as false unless
  // `trueFalseNullLogic`.
  const TVZVariant& GetValue(bool trueFalseNullLogic);
  // GetValue(false) as a Boolean; 30110 without a root.
  bool GetResult();

  bool IsEmpty() const { return FRootExprNode == nullptr; }
  bool IsField() const;
  // 30198 when the root is not a column reference.
  void GetFieldInfo(std::u16string& tableName, std::u16string& fieldName) const;
  bool IsAggregated() const;
  bool IsAggregatedCountAll() const;
  void Init();
  void Accumulate();
  void SetCountAll(int64_t recordCount);
  TVZBaseFieldType GetDataType();
  int32_t GetDataSize();
  int32_t GetPrecision();
  void ResetSubqueryFieldValues();
  TVZVariant* GetSubqueryFieldValue(int32_t fieldNo);

  void AssignAO(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                TVZExprFieldSource* parentCursor);
  void AssignCursor(TVZExprFieldSource* cursor, TVZExprFieldSource* parentQueryAO,
                    TVZExprFieldSource* parentCursor);
  void AssignCursorBuffer(const uint8_t* buffer, bool applyToParentQueryFields);
  bool CanBeUsedInGroupBy(const std::vector<TVZColumnName>& groupByFields);

  // Placing conditions on operators (expression_planning.cpp).
  // Moves every conjunct that the operator (after its inputs, unless it is an outer join)
  // can evaluate into that operator's filter; what stays belongs to no operator.
  void ApplyFilterParts(TVZExprOperator* ao, TVZExprFieldSource* parentQueryAO,
                        TVZExprFieldSource* parentCursor, bool allowRecurse, bool forHavingClause);
  // Moves the conjuncts "column of ao1 = column of ao2" out of the expression into the two
  // lists and answers how many there were; a column found in both raises 10404.
  int ExtractJoinConditions(TVZExprFieldSource* ao1, TVZExprFieldSource* ao2,
                            std::vector<TVZColumnName>& fieldList1,
                            std::vector<TVZColumnName>& fieldList2);
  // Replaces each unqualified column reference for which `replacement` answers a node.
  using TVZPseudonymResolver = std::function<TVZExprNodePtr(const TVZExprNodeField&)>;
  void ReplacePseudonyms(const TVZPseudonymResolver& replacement);

  // Index scans (expression_planning.cpp): for every index, the conditions that the root
  // or the conjuncts under root AND nodes offer for its first column.
  std::vector<TVZIndexConditionOffer> CreateIndexScanConditions(
      const std::vector<TVZIndexSpec>& indexes);
  // A condition on the next index column (after `keyFieldCount` set) that extends one of
  // kind `condition`, or none.
  std::optional<TVZIndexConditionOffer> ExtendMultiFieldIndexCondition(int32_t keyFieldCount,
                                                                       TVZSearchCondition condition,
                                                                       const TVZIndexSpec& index);
  // Takes the nodes behind chosen conditions out while the scan runs (so they are not
  // evaluated again), and puts them back afterwards.
  void RemoveExtractedNodes(const std::vector<TVZExprNode*>& nodes);
  void ReturnExtractedNodes();

  // ANDs a node into the root.
  void AddNode(TVZExprNodePtr node);
  // ANDs the other expression's root into this one, leaving the other empty.
  void AddAndMoveNodesFromExpression(TVZExpression& expression);
  TVZExprNode* GetRoot() const { return FRootExprNode.get(); }

  TVZLexer* LLex = nullptr;
  TToken Token;
  TVZExprFieldSource* LCursor = nullptr;
  const TVZExprDataset* LDataset = nullptr;
  TVZExprNodePtr FRootExprNode;
  bool FCaseInsensitive = false;
  bool FPartialKey = false;
  bool FInMemory = false;
  std::u16string FDatabaseName;
  std::u16string FSessionName;

 private:
  void TakeDataset(const TVZExprDataset* dataset);
  // Takes the dataset, checks for a current token (else raises `endCode` at the end of the
  // statement) and sets the root to what `parse` answers.
  void ParseFromLexer(const TVZExprDataset* dataset, TVZLexer& lexer, int32_t endCode,
                      const std::function<TVZExprNodePtr(TVZExpressionParser&)>& parse);
  // Splices the children of AND nodes directly under a root AND into the root.
  void MoveAndNodesToRoot();
  // The root's conjuncts: the children of a root AND, else the root itself.
  std::vector<TVZExprNode*> Conjuncts() const;
  // Removes a conjunct (the root or a child of the root AND) and hands it over.
  TVZExprNodePtr TakeConjunct(TVZExprNode* node);
  // Removes every conjunct for which `take` answers true, in one pass (a chain of n ANDs
  // costs O(n), not one search per conjunct), and hands them over in their order.
  std::vector<TVZExprNodePtr> TakeConjunctsIf(const std::function<bool(TVZExprNode&)>& take);

  TVZSubqueryBuilder* LSubqueryBuilder = nullptr;
  TVZVariant FFalse;
  std::vector<TVZExprNodePtr> FExtractedNodes;
};

}  // namespace vz
