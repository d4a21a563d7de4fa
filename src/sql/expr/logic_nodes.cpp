/*
 * Evaluates the condition nodes. TVZExprNodeBoolean::GetDataValue dispatches on the operator to
 * helpers that store the outcome in the node's own Value through SetResult and then return that
 * Value. A comparison node casts wide constants against narrow columns in Prepare, compares its
 * two children with TVZVariant::Compare, and maps the outcome onto its operator with Satisfies. A
 * quantified comparison passes its left value to the subquery node instead. IsJoinCondition
 * recognises an equality between columns of two given field sources.
 */
#include "sql/expr/logic_nodes.h"

#include "sql/expr/other_nodes.h"
#include "storage/exception.h"

namespace vz {

void TVZExprNodeBoolean::SetResult(bool isNull, bool result) {
  if (isNull) {
    // A NULL result keeps the logical type, so unknown remains a typed logical value.
    Value.Clear(TVZBaseFieldType::bftLogical);
  } else {
    Value.SetAsBoolean(result);
  }
}

TVZVariant& TVZExprNodeBoolean::GetDataValue() {
  using enum TVZDataOperator;
  switch (Operator) {
    case doNOT: {
      const TVZVariant& operand = Children.at(0)->GetDataValue();
      // A NULL operand gives NULL, otherwise the negation; the second argument only matters when
      // the operand is not NULL.
      SetResult(operand.IsNull(), operand.IsNull() || !operand.GetAsBoolean());
      break;
    }
    case doAND:
      EvaluateAnd();
      break;
    case doOR:
      EvaluateOr();
      break;
    case doISNULL:
      SetResult(false, Children.at(0)->GetDataValue().IsNull());
      break;
    case doISNOTNULL:
      SetResult(false, !Children.at(0)->GetDataValue().IsNull());
      break;
    case doBETWEEN:
      EvaluateBetween(false);
      break;
    case doNOTBETWEEN:
      EvaluateBetween(true);
      break;
    case doIN:
      EvaluateIn(false);
      break;
    case doNOTIN:
      EvaluateIn(true);
      break;
    case doLIKE:
      EvaluateLike(false);
      break;
    case doNOTLIKE:
      EvaluateLike(true);
      break;
    case doEXISTS:
      // EXISTS is true when the subquery yields at least one row.
      SetResult(false, static_cast<TVZExprNodeSubquery&>(*Children.at(0)).HasRows());
      break;
    default:
      // Any other operator is reported with code 30116.
      UnknownOperator(30116);
  }
  return Value;
}

// A false child ends the loop at once, so the remaining children are not evaluated. Otherwise the
// result is NULL if any child was NULL, else true. Example: TRUE AND NULL gives NULL, while NULL
// AND FALSE gives FALSE.
void TVZExprNodeBoolean::EvaluateAnd() {
  bool unknown = false;
  for (auto& child : Children) {
    const TVZVariant& operand = child->GetDataValue();
    if (operand.IsNull()) {
      unknown = true;
    } else if (!operand.GetAsBoolean()) {
      return SetResult(false, false);
    }
  }
  SetResult(unknown, true);
}

void TVZExprNodeBoolean::EvaluateOr() {
  // OR nests to the left: the operands of the whole chain are taken in order, in a loop.
  std::vector<TVZExprNode*> operands;
  const TVZExprNode* node = this;
  while (true) {
    // Right-hand children are pushed from the last down to index 1, so the list ends up reversed.
    for (size_t i = node->Children.size(); i-- > 1;) operands.push_back(node->Children[i].get());
    const TVZExprNode* left = node->Child(0);
    if (left == nullptr || left->Operator != TVZDataOperator::doOR ||
        dynamic_cast<const TVZExprNodeBoolean*>(left) == nullptr) {
      if (left != nullptr) operands.push_back(node->Children[0].get());
      break;
    }
    // Example: for (a OR b) OR c, the walk collects c, then b and a, and the reverse loop below
    // evaluates a, b, c.
    node = left;
  }
  bool unknown = false;
  // A true operand ends evaluation with TRUE. Otherwise the result is NULL if any operand was
  // NULL, else FALSE.
  for (auto child = operands.rbegin(); child != operands.rend(); ++child) {
    const TVZVariant& operand = (*child)->GetDataValue();
    if (operand.IsNull()) {
      unknown = true;
    } else if (operand.GetAsBoolean()) {
      return SetResult(false, true);
    }
  }
  SetResult(unknown, false);
}

void TVZExprNodeBoolean::EvaluateBetween(bool negate) {
  const TVZVariant& value = Children.at(0)->GetDataValue();
  const TVZVariant& low = Children.at(1)->GetDataValue();
  const TVZVariant& high = Children.at(2)->GetDataValue();
  // Any NULL among value, low and high gives NULL, for NOT BETWEEN too.
  if (value.IsNull() || low.IsNull() || high.IsNull()) return SetResult(true, false);
  // Both bounds are inclusive and are not swapped. Example: 5 BETWEEN 5 AND 3 is not lower than 5
  // but is greater than 3, so it is false.
  const bool inside = value.Compare(low, true, true, false) != TVZCompareResult::cmprLower &&
                      value.Compare(high, true, true, false) != TVZCompareResult::cmprGreater;
  SetResult(false, inside != negate);
}

void TVZExprNodeBoolean::EvaluateIn(bool negate) {
  const TVZVariant& value = Children.at(0)->GetDataValue();
  // A NULL tested value makes IN and NOT IN both NULL.
  if (value.IsNull()) return SetResult(true, false);
  bool found = false;
  auto* subquery = dynamic_cast<TVZExprNodeSubquery*>(Child(1));
  // A subquery operand is searched through ContainsValue. Otherwise children from index 1 on are
  // compared in order until the first equal one.
  if (subquery != nullptr && subquery->FUse == TVZSubqueryUse::suInOrQuantified) {
    found = subquery->ContainsValue(value);
  } else {
    for (size_t i = 1; i < Children.size() && !found; ++i) {
      found = value.Compare(Children[i]->GetDataValue(), true, true, false) ==
              TVZCompareResult::cmprEqual;
    }
  }
  SetResult(false, found != negate);
}

void TVZExprNodeBoolean::EvaluateLike(bool negate) {
  const TVZVariant& value = Children.at(0)->GetDataValue();
  const TVZVariant& pattern = Children.at(1)->GetDataValue();
  // Only a NULL pattern short-circuits; a NULL value takes the pattern's type for the check below
  // and is still passed to the matcher.
  if (pattern.IsNull()) return SetResult(true, false);
  const TVZBaseFieldType valueType = value.IsNull() ? pattern.GetDataType() : value.GetDataType();
  // Both sides must resolve to a string common type, or error 30120 is thrown.
  if (!IsStringType(CommonDataType(valueType, pattern.GetDataType(), true))) {
    throw EVZException(30120, "Not string argument in function '%s'", {"LIKE"});
  }
  // Only the first character of EscapeStr is the escape, and an empty EscapeStr means no escape
  // character.
  const bool matches = FLike.Matches(value, pattern, !EscapeStr.empty(),
                                     EscapeStr.empty() ? u'\0' : EscapeStr[0], FCaseInsensitive);
  SetResult(false, matches != negate);
}

// --- comparisons ---

TVZExprNodeComparison::TVZExprNodeComparison(bool caseInsensitive, bool partialKey,
                                             TVZDataOperator op, TVZExprNodePtr left,
                                             TVZExprNodePtr right, bool threeValueLogic,
                                             TVZQuantifier quantifier)
    : TVZCloneableNode(caseInsensitive, partialKey, op, std::move(left), std::move(right)),
      F3ValueLogic(threeValueLogic),
      FQuantifier(quantifier) {}

void TVZExprNodeComparison::Prepare() {
  TVZExprNode::Prepare();
  // An 8-bit column compares with a wide constant as 8-bit text.
  for (size_t i = 0; i < 2 && Children.size() == 2; ++i) {
    auto* field = dynamic_cast<TVZExprNodeField*>(Children[i].get());
    auto* constant = dynamic_cast<TVZExprNodeConst*>(Children[1 - i].get());
    if (field == nullptr || constant == nullptr || !field->IsBound()) continue;
    const TVZBaseFieldType fieldType = field->FBaseFieldType;
    const bool narrowColumn =
        fieldType == TVZBaseFieldType::bftChar || fieldType == TVZBaseFieldType::bftVarchar;
    if (narrowColumn && constant->Value.IsWideStringDataType())
      constant->Value.Cast(TVZBaseFieldType::bftVarchar);
  }
}

// Without three-valued logic NULL sorts lowest: a NULL left side counts as lower, a NULL right
// side as greater, and two NULLs as equal. Example: NULL < 5 is then true. With three-valued
// logic, the NULL outcomes satisfy no operator, so the result is false.
bool TVZExprNodeComparison::Satisfies(TVZDataOperator op, TVZCompareResult result,
                                      bool threeValueLogic) {
  using enum TVZCompareResult;
  if (!threeValueLogic) {
    if (result == cmprLeftNull) result = cmprLower;
    if (result == cmprRightNull) result = cmprGreater;
    if (result == cmprBothNull) result = cmprEqual;
  }
  switch (op) {
    case TVZDataOperator::doEQ:
      return result == cmprEqual;
    case TVZDataOperator::doNE:
      return result == cmprLower || result == cmprGreater;
    case TVZDataOperator::doGT:
      return result == cmprGreater;
    case TVZDataOperator::doLT:
      return result == cmprLower;
    case TVZDataOperator::doGE:
      return result == cmprEqual || result == cmprGreater;
    case TVZDataOperator::doLE:
      return result == cmprEqual || result == cmprLower;
    default:
      return false;
  }
}

TVZVariant& TVZExprNodeComparison::GetDataValue() {
  if (!IsComparisonOperator(Operator)) UnknownOperator(30117);
  const TVZVariant& left = Children.at(0)->GetDataValue();
  // A quantified comparison treats the right child as a subquery node and never evaluates it as a
  // plain value.
  if (FQuantifier != TVZQuantifier::qUNDEFINED) {
    auto& subquery = static_cast<TVZExprNodeSubquery&>(*Children.at(1));
    Value.SetAsBoolean(subquery.CompareQuantified(Operator, FQuantifier, left));
    return Value;
  }
  const TVZVariant& right = Children.at(1)->GetDataValue();
  const TVZCompareResult result = left.Compare(right, F3ValueLogic, FCaseInsensitive, FPartialKey);
  // The stored result is always a non-NULL Boolean, even under three-valued logic.
  Value.SetAsBoolean(Satisfies(Operator, result, F3ValueLogic));
  return Value;
}

// Only an equality of two plain column nodes qualifies, with one column found in each source, in
// either order.
bool TVZExprNodeComparison::IsJoinCondition(TVZExprFieldSource* ao1, TVZExprFieldSource* ao2) {
  if (Operator != TVZDataOperator::doEQ || Children.size() != 2) return false;
  auto* left = dynamic_cast<TVZExprNodeField*>(Children[0].get());
  auto* right = dynamic_cast<TVZExprNodeField*>(Children[1].get());
  if (left == nullptr || right == nullptr) return false;
  std::vector<int> found;
  const auto in = [&found](TVZExprFieldSource* ao, const TVZExprNodeField& field) {
    // The list is cleared before each lookup, because only a non-zero count from FindFields
    // matters.
    found.clear();
    return ao != nullptr && ao->FindFields(field.FTableName, field.FFieldName, found) > 0;
  };
  return (in(ao1, *left) && in(ao2, *right)) || (in(ao1, *right) && in(ao2, *left));
}

}  // namespace vz
