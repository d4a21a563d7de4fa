// The base of every expression node: an operator, owned children in the order written,
// and the node's result value. Virtual operations cover evaluation, aggregation, binding to
// rows and the typing rules; the subclasses override what concerns them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sql/expr/data_operator.h"
#include "sql/expr/expr_binding.h"
#include "sql/expr/index_conditions.h"
#include "values/variant.h"

namespace vz {

class TVZExprNode;
using TVZExprNodePtr = std::unique_ptr<TVZExprNode>;

class TVZExprNode {
 public:
  TVZExprNode(bool caseInsensitive, bool partialKey,
              TVZDataOperator op = TVZDataOperator::doUNDEFINED, TVZExprNodePtr operand1 = nullptr,
              TVZExprNodePtr operand2 = nullptr, TVZExprNodePtr operand3 = nullptr);
  virtual ~TVZExprNode() = default;
  TVZExprNode& operator=(const TVZExprNode&) = delete;

  // A deep copy of the subtree (used by the parser to reuse a parsed alternative).
  virtual TVZExprNodePtr Clone() const = 0;

  virtual void Prepare();
  // Evaluates the node into Value and returns it.
  virtual TVZVariant& GetDataValue() = 0;
  virtual void ResetSubqueryFieldValues();
  virtual TVZVariant* GetSubqueryFieldValue(int32_t fieldNo);

  virtual bool IsAggregated() const;
  virtual bool IsAggregatedCountAll() const;
  virtual void Init();
  virtual void Accumulate();
  virtual void SetCountAll(int64_t recordCount);

  virtual void AssignAO(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                        TVZExprFieldSource* parentCursor);
  virtual void AssignCursor(TVZExprFieldSource* cursor, TVZExprFieldSource* parentQueryAO,
                            TVZExprFieldSource* parentCursor);
  virtual void AssignCursorBuffer(const uint8_t* buffer, bool applyToParentQueryFields);

  // The children's types combined by the promotion rule; raises 30283 when there is none.
  virtual TVZBaseFieldType GetDataType();
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision();

  virtual bool CanBeAssigned(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                             bool forHavingClause, TVZExprFieldSource* parentCursor);
  virtual bool IsJoinCondition(TVZExprFieldSource* ao1, TVZExprFieldSource* ao2);
  virtual bool CanBeUsedInGroupBy(const std::vector<TVZColumnName>& groupByFields);

  // Index scans: whether this node can bound column `indexColumnNo` of the index (for a
  // later column, extending a condition of kind `conditionSearchOperator`), and the
  // condition it then offers. Only comparisons and IS [NOT] NULL of a column can.
  virtual bool CanUseIndex(int32_t indexColumnNo, TVZSearchCondition conditionSearchOperator,
                           const TVZIndexSpec& index);
  // Raises 20055 when the node has no column and key, 20054 for an unbound column, 20057
  // for an index without that column.
  virtual TVZIndexConditionOffer OfferIndexCondition(int32_t indexColumnNo,
                                                     const TVZIndexSpec& index);

  TVZExprNode* Child(size_t index) const {
    return index < Children.size() ? Children[index].get() : nullptr;
  }
  void AddChild(TVZExprNodePtr child) { Children.push_back(std::move(child)); }

  std::vector<TVZExprNodePtr> Children;
  TVZDataOperator Operator;
  TVZVariant Value;
  bool FCaseInsensitive;
  bool FPartialKey;

 protected:
  TVZExprNode(const TVZExprNode& other);
  // Raises "Unknown operator: '%s'" with the node's operator.
  [[noreturn]] void UnknownOperator(int32_t code) const;
};

template <class TNode>
class TVZCloneableNode : public TVZExprNode {
 public:
  using TVZExprNode::TVZExprNode;
  TVZExprNodePtr Clone() const override {
    return std::make_unique<TNode>(static_cast<const TNode&>(*this));
  }
};

// Literals and parameter values: Value holds the constant.
class TVZExprNodeConst : public TVZCloneableNode<TVZExprNodeConst> {
 public:
  TVZExprNodeConst(bool caseInsensitive, bool partialKey, const TVZVariant& value);
  TVZExprNodeConst(const TVZExprNodeConst& other) = default;
  TVZVariant& GetDataValue() override { return Value; }
  TVZBaseFieldType GetDataType() override { return Value.GetDataType(); }
  int32_t GetDataSize() override;

  // A parameter's value rather than a literal; a null one relaxes the comparison rules.
  bool FFromParameter = false;
};

// A column reference, bound later to a cursor's row or an operator's row.
class TVZExprNodeField : public TVZCloneableNode<TVZExprNodeField> {
 public:
  TVZExprNodeField(bool caseInsensitive, bool partialKey, std::u16string tableName,
                   std::u16string fieldName);
  TVZExprNodeField(const TVZExprNodeField& other) = default;

  TVZVariant& GetDataValue() override;
  void AssignAO(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                TVZExprFieldSource* parentCursor) override;
  void AssignCursor(TVZExprFieldSource* cursor, TVZExprFieldSource* parentQueryAO,
                    TVZExprFieldSource* parentCursor) override;
  void AssignCursorBuffer(const uint8_t* buffer, bool applyToParentQueryFields) override;
  TVZBaseFieldType GetDataType() override;
  int32_t GetDataSize() override;
  int32_t GetPrecision() override;
  bool CanBeAssigned(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                     bool forHavingClause, TVZExprFieldSource* parentCursor) override;
  bool IsJoinCondition(TVZExprFieldSource* ao1, TVZExprFieldSource* ao2) override;
  bool CanBeUsedInGroupBy(const std::vector<TVZColumnName>& groupByFields) override;

  bool IsBound() const { return LCursor != nullptr || LAO != nullptr; }

  TVZExprFieldSource* LCursor = nullptr;
  TVZExprFieldSource* LAO = nullptr;
  const uint8_t* LRecordBuffer = nullptr;
  std::u16string FTableName;
  std::u16string FFieldName;
  std::u16string FFieldNameInAO;
  int32_t FFieldNo = -1;
  TVZAdvancedFieldType FFieldType = TVZAdvancedFieldType::aftUnknown;
  TVZBaseFieldType FBaseFieldType = TVZBaseFieldType::bftUnknown;
  int32_t FFieldSize = 0;
  int32_t FFieldPrecision = 0;
  bool FGetFromParent = false;

 private:
  void Bind(TVZExprFieldSource* source, int32_t fieldNo, bool fromParent, bool isCursor);
  std::u16string QualifiedName() const;
};

}  // namespace vz
