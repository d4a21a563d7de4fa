// Condition nodes: the Boolean connectives and predicates, and the comparisons.
#pragma once

#include <string>

#include "sql/expr/expr_node.h"
#include "values/like_value_matcher.h"

namespace vz {

// NOT, AND, OR, [NOT] IN, EXISTS, [NOT] BETWEEN, [NOT] LIKE, IS [NOT] NULL. The result is a
// logical value or a NULL logical value (unknown).
class TVZExprNodeBoolean : public TVZCloneableNode<TVZExprNodeBoolean> {
 public:
  using TVZCloneableNode::TVZCloneableNode;
  TVZExprNodeBoolean(const TVZExprNodeBoolean& other) = default;

  TVZVariant& GetDataValue() override;
  TVZBaseFieldType GetDataType() override { return TVZBaseFieldType::bftLogical; }
  bool CanUseIndex(int32_t indexColumnNo, TVZSearchCondition conditionSearchOperator,
                   const TVZIndexSpec& index) override;
  TVZIndexConditionOffer OfferIndexCondition(int32_t indexColumnNo,
                                             const TVZIndexSpec& index) override;

  std::u16string EscapeStr;

 private:
  void SetResult(bool isNull, bool result);
  void EvaluateAnd();
  void EvaluateOr();
  void EvaluateBetween(bool negate);
  void EvaluateIn(bool negate);
  void EvaluateLike(bool negate);

  TLikeValueMatcher FLike;
};

// = <> < > <= >=, plain or quantified (ALL, ANY) over a subquery. Never NULL.
class TVZExprNodeComparison : public TVZCloneableNode<TVZExprNodeComparison> {
 public:
  TVZExprNodeComparison(bool caseInsensitive, bool partialKey, TVZDataOperator op,
                        TVZExprNodePtr left, TVZExprNodePtr right, bool threeValueLogic,
                        TVZQuantifier quantifier = TVZQuantifier::qUNDEFINED);
  TVZExprNodeComparison(const TVZExprNodeComparison& other) = default;

  void Prepare() override;
  TVZVariant& GetDataValue() override;
  TVZBaseFieldType GetDataType() override { return TVZBaseFieldType::bftLogical; }
  bool IsJoinCondition(TVZExprFieldSource* ao1, TVZExprFieldSource* ao2) override;
  bool CanUseIndex(int32_t indexColumnNo, TVZSearchCondition conditionSearchOperator,
                   const TVZIndexSpec& index) override;
  TVZIndexConditionOffer OfferIndexCondition(int32_t indexColumnNo,
                                             const TVZIndexSpec& index) override;

  // Whether a comparison outcome satisfies `op` (a comparison operator).
  static bool Satisfies(TVZDataOperator op, TVZCompareResult result, bool threeValueLogic);

  bool F3ValueLogic;
  TVZQuantifier FQuantifier;
};

}  // namespace vz
