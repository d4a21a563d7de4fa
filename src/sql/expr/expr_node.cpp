/*
 * Implements the base expression node and the constant and column nodes. The base node keeps up to
 * three children and hands most steps (preparing, aggregating, binding, buffer switching, group-by
 * and assignability checks) to each child in order. A subclass therefore overrides only what it
 * computes itself. A column node resolves its name against field sources in a set order of
 * precedence, caches the column's description when bound, and reads the value again into Value on
 * each GetDataValue. A column must be bound through AssignCursor or AssignAO before GetDataType or
 * GetDataValue; AssignCursorBuffer then switches which record it reads.
 */
#include "sql/expr/expr_node.h"

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/lexer/sql_params.h"
#include "storage/exception.h"

namespace vz {

TVZExprNode::TVZExprNode(bool caseInsensitive, bool partialKey, TVZDataOperator op,
                         TVZExprNodePtr operand1, TVZExprNodePtr operand2, TVZExprNodePtr operand3)
    : Operator(op), FCaseInsensitive(caseInsensitive), FPartialKey(partialKey) {
  // Null operands are skipped, so Children holds only the given operands, packed in order; a null
  // operand2 with a set operand3 leaves operand3 as the second child.
  for (TVZExprNodePtr* operand : {&operand1, &operand2, &operand3}) {
    if (*operand) Children.push_back(std::move(*operand));
  }
}

TVZExprNode::TVZExprNode(const TVZExprNode& other)
    : Operator(other.Operator),
      FCaseInsensitive(other.FCaseInsensitive),
      FPartialKey(other.FPartialKey) {
  Value.Assign(other.Value, true);
  Children.reserve(other.Children.size());
  // Children are cloned, so the copy shares no subtree with the original.
  for (const auto& child : other.Children) Children.push_back(child->Clone());
}

void TVZExprNode::UnknownOperator(int32_t code) const {
  throw EVZException(code, "Unknown operator: '%s'", {DataOperatorName(Operator)});
}

void TVZExprNode::Prepare() {
  for (auto& child : Children) child->Prepare();
}

void TVZExprNode::ResetSubqueryFieldValues() {
  for (auto& child : Children) child->ResetSubqueryFieldValues();
}

TVZVariant* TVZExprNode::GetSubqueryFieldValue(int32_t /*fieldNo*/) { return nullptr; }

// True when any descendant is an aggregate; with no children the base answer is false.
bool TVZExprNode::IsAggregated() const {
  for (const auto& child : Children) {
    if (child->IsAggregated()) return true;
  }
  return false;
}

bool TVZExprNode::IsAggregatedCountAll() const {
  for (const auto& child : Children) {
    if (child->IsAggregatedCountAll()) return true;
  }
  return false;
}

void TVZExprNode::Init() {
  for (auto& child : Children) child->Init();
}

void TVZExprNode::Accumulate() {
  for (auto& child : Children) child->Accumulate();
}

void TVZExprNode::SetCountAll(int64_t recordCount) {
  for (auto& child : Children) child->SetCountAll(recordCount);
}

void TVZExprNode::AssignAO(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                           TVZExprFieldSource* parentCursor) {
  for (auto& child : Children) child->AssignAO(ao, parentQueryAO, parentCursor);
}

void TVZExprNode::AssignCursor(TVZExprFieldSource* cursor, TVZExprFieldSource* parentQueryAO,
                               TVZExprFieldSource* parentCursor) {
  for (auto& child : Children) child->AssignCursor(cursor, parentQueryAO, parentCursor);
}

void TVZExprNode::AssignCursorBuffer(const uint8_t* buffer, bool applyToParentQueryFields) {
  for (auto& child : Children) child->AssignCursorBuffer(buffer, applyToParentQueryFields);
}

// Folds the children's types from left to right, so types A, B, C give
// CommonDataType(CommonDataType(A, B), C). A node with no children, or whose children are all
// unknown, raises 30283.
TVZBaseFieldType TVZExprNode::GetDataType() {
  TVZBaseFieldType type = TVZBaseFieldType::bftUnknown;
  for (auto& child : Children) {
    const TVZBaseFieldType childType = child->GetDataType();
    type =
        type == TVZBaseFieldType::bftUnknown ? childType : CommonDataType(type, childType, false);
  }
  if (type == TVZBaseFieldType::bftUnknown)
    throw EVZException(30283, "Cannot determine expression type");
  return type;
}

int32_t TVZExprNode::GetDataSize() { return 0; }

int32_t TVZExprNode::GetPrecision() { return 0; }

// Every child must be assignable; the first refusal stops the walk.
bool TVZExprNode::CanBeAssigned(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                                bool forHavingClause, TVZExprFieldSource* parentCursor) {
  for (auto& child : Children) {
    if (!child->CanBeAssigned(ao, parentQueryAO, forHavingClause, parentCursor)) return false;
  }
  return true;
}

bool TVZExprNode::IsJoinCondition(TVZExprFieldSource* /*ao1*/, TVZExprFieldSource* /*ao2*/) {
  return false;
}

bool TVZExprNode::CanBeUsedInGroupBy(const std::vector<TVZColumnName>& groupByFields) {
  for (auto& child : Children) {
    if (!child->CanBeUsedInGroupBy(groupByFields)) return false;
  }
  return true;
}

bool TVZExprNode::CanUseIndex(int32_t /*indexColumnNo*/,
                              TVZSearchCondition /*conditionSearchOperator*/,
                              const TVZIndexSpec& /*index*/) {
  return false;
}

// The base node makes no index offer and raises 20055 if asked for one.
TVZIndexConditionOffer TVZExprNode::OfferIndexCondition(int32_t /*indexColumnNo*/,
                                                        const TVZIndexSpec& /*index*/) {
  throw EVZException(20055, "Pointer is nil");
}

// --- constants ---

TVZExprNodeConst::TVZExprNodeConst(bool caseInsensitive, bool partialKey, const TVZVariant& value)
    : TVZCloneableNode(caseInsensitive, partialKey) {
  Value.Assign(value, true);
}

// A string's data size counts its terminator. A narrow "abc" of 4 bytes gives 3; a wide one of 8
// bytes gives 8/2-1 = 3. A NULL constant has size 0.
int32_t TVZExprNodeConst::GetDataSize() {
  if (Value.IsNull()) return 0;
  if (Value.IsWideStringDataType()) return Value.GetDataSize() / 2 - 1;
  if (Value.IsStringDataType()) return Value.GetDataSize() - 1;
  return Value.GetDataSize();
}

// --- column references ---

TVZExprNodeField::TVZExprNodeField(bool caseInsensitive, bool partialKey, std::u16string tableName,
                                   std::u16string fieldName)
    : TVZCloneableNode(caseInsensitive, partialKey),
      FTableName(std::move(tableName)),
      FFieldName(std::move(fieldName)) {}

std::u16string TVZExprNodeField::QualifiedName() const {
  // "t.a" when qualified, otherwise just "a".
  return FTableName.empty() ? FFieldName : FTableName + u"." + FFieldName;
}

// Exactly one of LCursor and LAO is set, as isCursor says. The column's name, types, size and
// precision are cached here, so later type queries do not consult the source.
void TVZExprNodeField::Bind(TVZExprFieldSource* source, int32_t fieldNo, bool fromParent,
                            bool isCursor) {
  LCursor = isCursor ? source : nullptr;
  LAO = isCursor ? nullptr : source;
  FFieldNo = fieldNo;
  FGetFromParent = fromParent;
  const TVZExprFieldInfo info = source->GetFieldInfo(fieldNo);
  FFieldNameInAO = info.FieldName;
  FFieldType = info.FieldType;
  FBaseFieldType = info.BaseFieldType;
  FFieldSize = info.FieldSize;
  FFieldPrecision = info.FieldPrecision;
}

void TVZExprNodeField::AssignCursor(TVZExprFieldSource* cursor, TVZExprFieldSource* parentQueryAO,
                                    TVZExprFieldSource* parentCursor) {
  std::vector<int> found;
  // Precedence is own cursor, then enclosing cursor, then enclosing query's operator. A node
  // already marked as coming from the parent skips its own cursor. `found` stays empty after a
  // failed lookup, so front() is always the first match of the lookup that succeeded.
  if (!FGetFromParent && cursor != nullptr &&
      cursor->FindFields(FTableName, FFieldName, found) > 0) {
    return Bind(cursor, found.front(), false, true);
  }
  if (parentCursor != nullptr && parentCursor->FindFields(FTableName, FFieldName, found) > 0) {
    return Bind(parentCursor, found.front(), true, true);
  }
  if (parentQueryAO != nullptr && parentQueryAO->FindFields(FTableName, FFieldName, found) > 0) {
    return Bind(parentQueryAO, found.front(), true, false);
  }
  // A column of the enclosing query, bound to its row before the cursor took the rest.
  if (FGetFromParent && IsBound()) return;
  throw EVZException(30115, "Field '%s' not found", {Utf16ToUtf8(FFieldName)});
}

void TVZExprNodeField::AssignAO(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                                TVZExprFieldSource* parentCursor) {
  std::vector<int> found;
  // Precedence differs from AssignCursor: own operator, then the enclosing query's operator, then
  // the enclosing cursor.
  if (ao != nullptr && ao->FindFields(FTableName, FFieldName, found) > 0)
    return Bind(ao, found.front(), false, false);
  if (parentQueryAO != nullptr && parentQueryAO->FindFields(FTableName, FFieldName, found) > 0) {
    return Bind(parentQueryAO, found.front(), true, false);
  }
  if (parentCursor != nullptr && parentCursor->FindFields(FTableName, FFieldName, found) > 0) {
    return Bind(parentCursor, found.front(), true, true);
  }
  throw EVZException(30197, "Field '%s' not found", {Utf16ToUtf8(QualifiedName())});
}

void TVZExprNodeField::AssignCursorBuffer(const uint8_t* buffer, bool applyToParentQueryFields) {
  // Only nodes whose origin matches the flag take the buffer: columns of the enclosing query
  // switch only when applyToParentQueryFields is true, and own columns only when it is false.
  if (FGetFromParent != applyToParentQueryFields) return;
  LRecordBuffer = buffer;
  // The cursor source reads from this buffer in GetFieldValue, so it must be forwarded as well as
  // kept.
  if (LCursor != nullptr) LCursor->SetRecordBuffer(buffer);
}

TVZVariant& TVZExprNodeField::GetDataValue() {
  // A cursor binding wins over an operator binding; Value is overwritten on each call.
  TVZExprFieldSource* source = LCursor != nullptr ? LCursor : LAO;
  if (source == nullptr) throw EVZException(30196, "Dataset and AO not assigned");
  source->GetFieldValue(FFieldNo, Value);
  return Value;
}

TVZBaseFieldType TVZExprNodeField::GetDataType() {
  if (!IsBound()) throw EVZException(30196, "Dataset and AO not assigned");
  return FBaseFieldType;
}

int32_t TVZExprNodeField::GetDataSize() { return FFieldSize; }

int32_t TVZExprNodeField::GetPrecision() { return FFieldPrecision; }

bool TVZExprNodeField::CanBeAssigned(TVZExprFieldSource* ao, TVZExprFieldSource* parentQueryAO,
                                     bool /*forHavingClause*/, TVZExprFieldSource* parentCursor) {
  std::vector<int> found;
  // In the node's own operator the name must match exactly one column, so an ambiguous name there
  // is not assignable.
  if (ao != nullptr && ao->FindFields(FTableName, FFieldName, found) == 1) return true;
  found.clear();
  // This marks the node as belonging to the enclosing query, which later makes AssignCursor skip
  // the node's own cursor.
  if (parentQueryAO != nullptr && parentQueryAO->FindFields(FTableName, FFieldName, found) == 1) {
    FGetFromParent = true;
    return true;
  }
  found.clear();
  return parentCursor != nullptr && parentCursor->FindFields(FTableName, FFieldName, found) > 0;
}

bool TVZExprNodeField::IsJoinCondition(TVZExprFieldSource* ao1, TVZExprFieldSource* ao2) {
  std::vector<int> found;
  // True when the column belongs to either side, checked with any number of matches.
  return (ao1 != nullptr && ao1->FindFields(FTableName, FFieldName, found) > 0) ||
         (ao2 != nullptr && ao2->FindFields(FTableName, FFieldName, found) > 0);
}

bool TVZExprNodeField::CanBeUsedInGroupBy(const std::vector<TVZColumnName>& groupByFields) {
  for (const TVZColumnName& column : groupByFields) {
    // An unqualified name on either side matches any table; names compare ignoring ASCII case, so
    // "t.a" matches GROUP BY "a" or "T.A" but not "u.a".
    const bool sameTable = FTableName.empty() || column.TableName.empty() ||
                           EqualsIgnoreAsciiCase(FTableName, column.TableName);
    if (sameTable && EqualsIgnoreAsciiCase(FFieldName, column.FieldName)) return true;
  }
  return false;
}

}  // namespace vz
