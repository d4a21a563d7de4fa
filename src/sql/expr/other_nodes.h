// CASE and COALESCE, the aggregates and subqueries.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "sql/expr/expr_node.h"

namespace vz {

// Every part is also a child; the lists hold child indexes so that a copy stays consistent.
class TVZExprNodeCase : public TVZCloneableNode<TVZExprNodeCase> {
 public:
  using TVZCloneableNode::TVZCloneableNode;
  TVZExprNodeCase(const TVZExprNodeCase& other) = default;
  TVZVariant& GetDataValue() override;
  TVZBaseFieldType GetDataType() override;
  // The largest size of the results (or arguments), each cast to the combined type first.
  int32_t GetDataSize() override;

  // Appends the part as a child and answers its index.
  int32_t AddPart(TVZExprNodePtr part);

  std::vector<int32_t> FWhenExpressions;
  std::vector<int32_t> FResultExpressions;
  int32_t FElseResultExpression = -1;
  int32_t FInputExpression = -1;
  std::vector<int32_t> FCoalesceNodes;
  bool FIsCoalesceExpression = false;
};

// COUNT(*), COUNT, SUM, AVG, MIN, MAX; the argument (if any) is the only child.
class TVZExprNodeAggregated : public TVZCloneableNode<TVZExprNodeAggregated> {
 public:
  using TVZCloneableNode::TVZCloneableNode;
  TVZExprNodeAggregated(const TVZExprNodeAggregated& other) = default;
  TVZVariant& GetDataValue() override;
  bool IsAggregated() const override { return true; }
  bool IsAggregatedCountAll() const override { return Operator == TVZDataOperator::doCOUNTALL; }
  void Init() override;
  void Accumulate() override;
  void SetCountAll(int64_t recordCount) override;
  TVZBaseFieldType GetDataType() override;

  int32_t count = 0;  // saturates at the largest 32-bit value
  bool distinct = false;
  TVZVariant AvgSum;

 private:
  struct TValueLess {
    bool operator()(const TVZVariant& a, const TVZVariant& b) const;
  };
  int32_t Counted();
  // SUM of whole numbers adds in 64 bits; of floating and currency values in their type.
  TVZBaseFieldType SumType();
  // With DISTINCT, the values of the group seen so far: a repeated one is passed over.
  std::set<TVZVariant, TValueLess> FSeen;
  // SUM and AVG make their value from AvgSum when it is read, not for every row added.
  bool FValueBehind = false;
};

// What a subquery's result must look like where it was written.
enum class TVZSubqueryUse : uint8_t { suOperand, suValue, suInOrQuantified, suExistsOrRow };

class TVZExprNodeSubquery : public TVZCloneableNode<TVZExprNodeSubquery> {
 public:
  TVZExprNodeSubquery(bool caseInsensitive, bool partialKey,
                      std::shared_ptr<TVZExprSubquery> subquery, TVZSubqueryUse use);
  TVZExprNodeSubquery(const TVZExprNodeSubquery& other) = default;

  TVZVariant& GetDataValue() override;
  void ResetSubqueryFieldValues() override;
  TVZVariant* GetSubqueryFieldValue(int32_t fieldNo) override;
  void AssignAO(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                TVZExprFieldSource* parentCursor) override;
  void AssignCursor(TVZExprFieldSource* cursor, TVZExprFieldSource* parentQueryAO,
                    TVZExprFieldSource* parentCursor) override;
  TVZBaseFieldType GetDataType() override { return FSubquery->GetDataType(); }
  int32_t GetDataSize() override { return FSubquery->GetDataSize(); }

  // The parsed statement behind the node (shared by its copies).
  const TVZExprSubquery& GetSubquery() const { return *FSubquery; }
  TVZExprSubquery& GetSubquery() { return *FSubquery; }

  bool HasRows();
  bool ContainsValue(const TVZVariant& value);
  bool CompareQuantified(TVZDataOperator op, TVZQuantifier quantifier, const TVZVariant& value);

  TVZSubqueryUse FUse;
  bool FMustHaveOneField;
  bool FMustHaveOneRow;
  TVZExprFieldSource* LParentAO = nullptr;
  TVZExprFieldSource* LParentCursor = nullptr;

 private:
  // Runs the subquery when it is correlated or has not run yet, then checks its shape.
  void Run();

  // Shared between copies: the parsed statement is immutable, running state is per node.
  std::shared_ptr<TVZExprSubquery> FSubquery;
  bool FHasRun = false;
  // IN over an uncorrelated subquery answers again without a search for the same value.
  std::optional<TVZVariant> FPriorValueToCheck;
  bool FPriorResult = false;
  std::vector<TVZVariant> FFieldValues;
};

}  // namespace vz
