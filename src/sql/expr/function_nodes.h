// Value nodes: arithmetic and numeric functions, string functions, date functions, CAST,
// the system values (ROWNUM, LASTAUTOINC) and MIMETOBIN.
#pragma once

#include <memory>
#include <string>

#include "sql/expr/expr_node.h"
#include "values/date_formater.h"

namespace vz {

// + - * / (a one-child doSUB is a negation) and the numeric functions.
class TVZExprNodeArithmetic : public TVZCloneableNode<TVZExprNodeArithmetic> {
 public:
  using TVZCloneableNode::TVZCloneableNode;
  TVZExprNodeArithmetic(const TVZExprNodeArithmetic& other) = default;
  TVZVariant& GetDataValue() override;
  TVZBaseFieldType GetDataType() override;

 private:
  // a * b / c nests to the left; the chain is evaluated in a loop, not by recursion.
  void EvaluateProductChain();
};

// Concatenation and UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS, SUBSTRING.
class TVZExprNodeStringFunction : public TVZCloneableNode<TVZExprNodeStringFunction> {
 public:
  using TVZCloneableNode::TVZCloneableNode;
  TVZExprNodeStringFunction(const TVZExprNodeStringFunction& other) = default;
  TVZVariant& GetDataValue() override;
  TVZBaseFieldType GetDataType() override;
  int32_t GetDataSize() override;
};

// SYSDATE, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING, EXTRACT.
class TVZExprNodeDateFunction : public TVZCloneableNode<TVZExprNodeDateFunction> {
 public:
  using TVZCloneableNode::TVZCloneableNode;
  TVZExprNodeDateFunction(const TVZExprNodeDateFunction& other) = default;
  TVZVariant& GetDataValue() override;
  TVZBaseFieldType GetDataType() override;

  int32_t GetDataSize() override;

  // The template of TODATE and TOSTRING (immutable, shared by copies of the node).
  std::shared_ptr<const TDateFormater> DateFormater;
  TVZDateTimeExtractField ExtractDateTimeField = TVZDateTimeExtractField::dtefYear;
};

// CAST(value AS type [(size)]); the size expression is the second child.
class TVZExprNodeCast : public TVZCloneableNode<TVZExprNodeCast> {
 public:
  using TVZCloneableNode::TVZCloneableNode;
  TVZExprNodeCast(const TVZExprNodeCast& other) = default;
  TVZVariant& GetDataValue() override;
  TVZBaseFieldType GetDataType() override;
  int32_t GetDataSize() override;

  TVZAdvancedFieldType FCastType = TVZAdvancedFieldType::aftUnknown;
  TVZExprNode* LCastSizeNode() const { return Child(1); }
};

// Wraps `node` in a CAST to `type` unless it already has that type (used before sizes of
// concatenations and CASE results are asked for, so all parts convert alike).
TVZExprNodePtr CastToType(TVZExprNodePtr node, TVZBaseFieldType type);

// ROWNUM and LASTAUTOINC(table, column).
class TVZExprNodeSystem : public TVZCloneableNode<TVZExprNodeSystem> {
 public:
  using TVZCloneableNode::TVZCloneableNode;
  TVZExprNodeSystem(const TVZExprNodeSystem& other) = default;
  TVZVariant& GetDataValue() override;
  TVZBaseFieldType GetDataType() override;

  std::u16string FTableName;
  std::u16string FColumnName;
  bool FInMemory = false;
  TVZAdvancedFieldType FFieldType = TVZAdvancedFieldType::aftUnknown;
  int32_t FRowNumValue = 0;
};

// MIMETOBIN(text): a BLOB decoded from Base64.
class TVZExprNodeBlob : public TVZCloneableNode<TVZExprNodeBlob> {
 public:
  using TVZCloneableNode::TVZCloneableNode;
  TVZExprNodeBlob(const TVZExprNodeBlob& other) = default;
  TVZVariant& GetDataValue() override;
  TVZBaseFieldType GetDataType() override { return TVZBaseFieldType::bftBlob; }
};

}  // namespace vz
