/*
 * Decides whether a comparison or an IS [NOT] NULL node can drive an index scan on one column of
 * an index, and builds the offer that describes the scan condition. FindFieldAndKey splits a
 * two-child comparison into a column side and a key side. The column side may be wrapped in UPPER
 * or LOWER, and the key side is a constant or an enclosing query's column. ColumnFitsIndex holds
 * the column tests both node kinds share. ConditionFor and DescendingFirstColumn turn the operator
 * and the sides' order into a search condition. CanUseIndex is the test, and OfferIndexCondition
 * repeats the checks it needs to build the offer, throwing when they fail.
 */
#include "sql/expr/index_conditions.h"

#include "platform/ascii_text.h"
#include "sql/expr/function_nodes.h"
#include "sql/expr/logic_nodes.h"
#include "sql/lexer/sql_params.h"
#include "storage/exception.h"

namespace vz {

namespace {

using enum TVZSearchCondition;

// The two sides of a comparison as an index sees them.
struct TFieldAndKey {
  TVZExprNodeField* Field = nullptr;
  TVZExprNode* Key = nullptr;
  // False when the column was the right child, as in "5 > x"; the operator must then be read
  // mirrored.
  bool FieldOnLeft = true;
  // UPPER or LOWER around the column: the comparison ignores case.
  bool CaseFolded = false;
};

// A column of this query, alone or inside UPPER or LOWER.
TVZExprNodeField* ColumnSide(TVZExprNode* node, TVZDataOperator& folding) {
  // The out-parameter is set on every path, so an unwrapped column reports doUNDEFINED.
  folding = TVZDataOperator::doUNDEFINED;
  if (auto* function = dynamic_cast<TVZExprNodeStringFunction*>(node);
      function != nullptr && (function->Operator == TVZDataOperator::doUPPER ||
                              function->Operator == TVZDataOperator::doLOWER)) {
    folding = function->Operator;
    // Only one level is unwrapped: in UPPER(LOWER(x)) the child is still a function node, which
    // fails the field cast below.
    node = function->Child(0);
  }
  auto* field = dynamic_cast<TVZExprNodeField*>(node);
  // Fields marked FGetFromParent belong to the enclosing query, so they are keys (see IsKeySide),
  // never the indexed column.
  return field != nullptr && !field->FGetFromParent ? field : nullptr;
}

// A key is a constant or a column read from the enclosing query rather than from this query's
// rows.
bool IsKeySide(TVZExprNode* node) {
  if (dynamic_cast<TVZExprNodeConst*>(node) != nullptr) return true;
  auto* field = dynamic_cast<TVZExprNodeField*>(node);
  return field != nullptr && field->FGetFromParent;
}

// A string constant that UPPER (LOWER) could never equal: it has a lower (upper) case letter.
bool FoldingExcludes(TVZDataOperator folding, TVZExprNode* key) {
  auto* constant = dynamic_cast<TVZExprNodeConst*>(key);
  if (folding == TVZDataOperator::doUNDEFINED || constant == nullptr ||
      !constant->Value.IsStringDataType()) {
    // Non-folded columns, non-constant keys and non-string constants never exclude a match.
    return false;
  }
  // Only ASCII letters are tested, so other characters never exclude. Example: UPPER(name) =
  // 'Smith' has 'm' and can match no row.
  for (const char16_t ch : constant->Value.GetAsWideString()) {
    if (folding == TVZDataOperator::doUPPER && ch >= u'a' && ch <= u'z') return true;
    if (folding == TVZDataOperator::doLOWER && ch >= u'A' && ch <= u'Z') return true;
  }
  return false;
}

// Tries the column on the left first, then on the right; the first arrangement with a column on
// one side and a key on the other wins. Nodes without exactly two children never qualify.
std::optional<TFieldAndKey> FindFieldAndKey(const TVZExprNode& comparison) {
  if (comparison.Children.size() != 2) return std::nullopt;
  for (const bool fieldOnLeft : {true, false}) {
    TVZExprNode* columnNode = comparison.Children[fieldOnLeft ? 0 : 1].get();
    TVZExprNode* keyNode = comparison.Children[fieldOnLeft ? 1 : 0].get();
    TVZDataOperator folding;
    TVZExprNodeField* field = ColumnSide(columnNode, folding);
    if (field == nullptr || !IsKeySide(keyNode)) continue;
    // An excluded key gives no offer at all, rather than trying the other arrangement; CanUseIndex
    // then returns false.
    if (FoldingExcludes(folding, keyNode)) return std::nullopt;
    return TFieldAndKey{field, keyNode, fieldOnLeft, folding != TVZDataOperator::doUNDEFINED};
  }
  return std::nullopt;
}

// The column tests shared by comparisons and IS [NOT] NULL.
bool ColumnFitsIndex(const TVZExprNodeField& field, int32_t indexColumnNo,
                     const TVZIndexSpec& index) {
  // The range check comes before Columns is indexed below, and an unbound field is rejected.
  if (indexColumnNo < 0 || static_cast<size_t>(indexColumnNo) >= index.Columns.size() ||
      !field.IsBound())
    return false;
  // Column names match ignoring ASCII case.
  if (!EqualsIgnoreAsciiCase(field.FFieldName,
                             index.Columns[static_cast<size_t>(indexColumnNo)].ColumnName))
    return false;
  // Another session's temporary index may still serve later columns, just not the first.
  if (indexColumnNo == 0 && index.IsTemporaryOfOtherSession) return false;
  // BLOB columns never qualify, whatever the operator.
  return !IsBlobType(field.FBaseFieldType);
}

// Mirroring swaps only the ordering operators. Example: doGT mirrored gives scLower, while doEQ
// stays scEqual. Operators outside the five, such as doNE, give scNone.
TVZSearchCondition ConditionFor(TVZDataOperator op, bool mirrored) {
  switch (op) {
    case TVZDataOperator::doEQ:
      return scEqual;
    case TVZDataOperator::doGT:
      return mirrored ? scLower : scGreater;
    case TVZDataOperator::doLT:
      return mirrored ? scGreater : scLower;
    case TVZDataOperator::doGE:
      return mirrored ? scLowerEqual : scGreaterEqual;
    case TVZDataOperator::doLE:
      return mirrored ? scGreaterEqual : scLowerEqual;
    default:
      return scNone;
  }
}

// Only the first column's order matters: later columns accept only equality, and doEQ maps to
// scEqual either way.
bool DescendingFirstColumn(int32_t indexColumnNo, const TVZIndexSpec& index) {
  return indexColumnNo == 0 && !index.Columns.empty() && index.Columns[0].Descending;
}

}  // namespace

bool TVZExprNodeComparison::CanUseIndex(int32_t indexColumnNo,
                                        TVZSearchCondition conditionSearchOperator,
                                        const TVZIndexSpec& index) {
  using enum TVZDataOperator;
  // Quantified comparisons against a subquery and partial-key comparisons never use an index.
  if (FQuantifier != TVZQuantifier::qUNDEFINED || FPartialKey) return false;
  if (Operator != doEQ && Operator != doGT && Operator != doLT && Operator != doGE &&
      Operator != doLE)
    return false;
  // Past the first column, only equality is accepted, and only while conditionSearchOperator is
  // scEqual, so a range condition can sit only on column 0.
  if (indexColumnNo > 0 && (Operator != doEQ || conditionSearchOperator != scEqual)) return false;
  const std::optional<TFieldAndKey> sides = FindFieldAndKey(*this);
  if (!sides || !ColumnFitsIndex(*sides->Field, indexColumnNo, index)) return false;
  // String columns must match the index column's case sensitivity. Example: UPPER(name) = 'SMITH'
  // counts as case-insensitive and needs a CaseInsensitive index column.
  if (IsStringType(sides->Field->FBaseFieldType)) {
    const bool caseInsensitive = FCaseInsensitive || sides->CaseFolded;
    if (index.Columns[static_cast<size_t>(indexColumnNo)].CaseInsensitive != caseInsensitive)
      return false;
    auto* constant = dynamic_cast<TVZExprNodeConst*>(sides->Key);
    // A constant whose data size reaches the column's size is rejected. Example: a column of size
    // 10 with a constant of size 10 or more.
    if (constant != nullptr && constant->GetDataSize() >= sides->Field->FFieldSize) return false;
  }
  return true;
}

TVZIndexConditionOffer TVZExprNodeComparison::OfferIndexCondition(int32_t indexColumnNo,
                                                                  const TVZIndexSpec& index) {
  // Thrown errors: 20055 when the sides cannot be split, 20054 for an unbound column, 20057 for a
  // column number outside the index.
  const std::optional<TFieldAndKey> sides = FindFieldAndKey(*this);
  if (!sides) throw EVZException(20055, "Pointer is nil");
  if (!sides->Field->IsBound()) throw EVZException(20054, "Pointer is nil");
  if (indexColumnNo < 0 || static_cast<size_t>(indexColumnNo) >= index.Columns.size()) {
    throw EVZException(20057, "Invalid index for search");
  }
  // "5 > x" bounds x like "x < 5"; a descending first column reverses the order again.
  const bool mirrored = !sides->FieldOnLeft != DescendingFirstColumn(indexColumnNo, index);
  return {index.IndexID, ConditionFor(Operator, mirrored), sides->Field, sides->Key, FPartialKey,
          this};
}

// Only IS NULL and IS NOT NULL qualify. The operand must be a plain column of this query, because
// UPPER and LOWER are not unwrapped here.
bool TVZExprNodeBoolean::CanUseIndex(int32_t indexColumnNo,
                                     TVZSearchCondition conditionSearchOperator,
                                     const TVZIndexSpec& index) {
  if (Operator != TVZDataOperator::doISNULL && Operator != TVZDataOperator::doISNOTNULL)
    return false;
  // Past the first column only IS NULL with scEqual is accepted, mirroring the equality-only rule
  // for comparisons.
  if (indexColumnNo > 0 &&
      (Operator != TVZDataOperator::doISNULL || conditionSearchOperator != scEqual))
    return false;
  auto* field = dynamic_cast<TVZExprNodeField*>(Child(0));
  return field != nullptr && !field->FGetFromParent &&
         ColumnFitsIndex(*field, indexColumnNo, index);
}

TVZIndexConditionOffer TVZExprNodeBoolean::OfferIndexCondition(int32_t indexColumnNo,
                                                               const TVZIndexSpec& index) {
  auto* field = dynamic_cast<TVZExprNodeField*>(Child(0));
  if (field == nullptr ||
      (Operator != TVZDataOperator::doISNULL && Operator != TVZDataOperator::doISNOTNULL)) {
    throw EVZException(20055, "Pointer is nil");
  }
  if (!field->IsBound()) throw EVZException(20054, "Pointer is nil");
  if (indexColumnNo < 0 || static_cast<size_t>(indexColumnNo) >= index.Columns.size()) {
    throw EVZException(20057, "Invalid index for search");
  }
  // NULL keys sort first: IS NOT NULL starts after them.
  TVZSearchCondition condition = scEqual;
  // IS NOT NULL becomes a range: greater than NULL on an ascending first column, lower on a
  // descending one.
  if (Operator == TVZDataOperator::doISNOTNULL)
    condition = DescendingFirstColumn(indexColumnNo, index) ? scLower : scGreater;
  // There is no key node because the key is NULL, and partial comparison is always off.
  return {index.IndexID, condition, field, nullptr, false, this};
}

}  // namespace vz
