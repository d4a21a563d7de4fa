// The parts of TVZExpression that relational operators and index scans use: placing
// conjuncts on operators, join conditions, select-list aliases and index conditions.
#include "platform/code_page.h"
#include "sql/expr/expression.h"
#include "sql/expr/logic_nodes.h"
#include "storage/exception.h"

namespace vz {

namespace {

// Both the doAND operator and the boolean node type are required for a node to count as an AND.
bool IsAndNode(const TVZExprNode* node) {
  return node != nullptr && node->Operator == TVZDataOperator::doAND &&
         dynamic_cast<const TVZExprNodeBoolean*>(node) != nullptr;
}

}  // namespace

// The result is the root AND's direct children, the root alone, or nothing when the expression is
// empty. An AND nested inside a child stays one conjunct. The pointers stay owned by the
// expression.
std::vector<TVZExprNode*> TVZExpression::Conjuncts() const {
  std::vector<TVZExprNode*> conjuncts;
  if (IsAndNode(FRootExprNode.get())) {
    for (const auto& child : FRootExprNode->Children) conjuncts.push_back(child.get());
  } else if (FRootExprNode) {
    conjuncts.push_back(FRootExprNode.get());
  }
  return conjuncts;
}

// Taking the root leaves the expression empty. A child taken from an AND leaves the AND in place,
// even with one or no children left. An unknown node returns null.
TVZExprNodePtr TVZExpression::TakeConjunct(TVZExprNode* node) {
  if (FRootExprNode.get() == node) return std::move(FRootExprNode);
  if (!IsAndNode(FRootExprNode.get())) return nullptr;
  auto& children = FRootExprNode->Children;
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->get() == node) {
      TVZExprNodePtr taken = std::move(*it);
      children.erase(it);
      return taken;
    }
  }
  return nullptr;
}

std::vector<TVZExprNodePtr> TVZExpression::TakeConjunctsIf(
    const std::function<bool(TVZExprNode&)>& take) {
  std::vector<TVZExprNodePtr> taken;
  // A root that is not an AND is taken whole or not at all.
  if (!IsAndNode(FRootExprNode.get())) {
    if (FRootExprNode && take(*FRootExprNode)) taken.push_back(std::move(FRootExprNode));
    return taken;
  }
  auto& children = FRootExprNode->Children;
  // All decided before anything moves: a `take` that raises leaves the expression whole.
  std::vector<bool> chosen;
  chosen.reserve(children.size());
  for (const auto& child : children) chosen.push_back(take(*child));
  std::vector<TVZExprNodePtr> kept;
  for (size_t i = 0; i < children.size(); ++i)
    (chosen[i] ? taken : kept).push_back(std::move(children[i]));
  children = std::move(kept);
  // An AND root emptied of all its children is dropped, so the expression becomes empty.
  if (children.empty()) FRootExprNode.reset();
  return taken;
}

// Inputs are served first, so each conjunct lands on the deepest operator that can take it, and
// this operator gets only what is left. An outer join's inputs are not descended into. Several
// moved conjuncts are combined under one new AND filter.
void TVZExpression::ApplyFilterParts(TVZExprOperator* ao, TVZExprFieldSource* parentQueryAO,
                                     TVZExprFieldSource* parentCursor, bool allowRecurse,
                                     bool forHavingClause) {
  if (ao == nullptr) return;
  if (allowRecurse && !ao->IsOuterJoin()) {
    for (TVZExprOperator* input : {ao->GetLeftOperator(), ao->GetRightOperator()}) {
      if (input != nullptr)
        ApplyFilterParts(input, parentQueryAO, parentCursor, true, forHavingClause);
    }
  }
  std::vector<TVZExprNodePtr> moved = TakeConjunctsIf([&](TVZExprNode& conjunct) {
    return conjunct.CanBeAssigned(ao, parentQueryAO, forHavingClause, parentCursor);
  });
  if (moved.empty()) return;
  if (moved.size() == 1) return ao->AddFilter(std::move(moved.front()));
  auto both =
      std::make_unique<TVZExprNodeBoolean>(FCaseInsensitive, FPartialKey, TVZDataOperator::doAND);
  for (auto& node : moved) both->AddChild(std::move(node));
  ao->AddFilter(std::move(both));
}

// The static casts rely on IsJoinCondition accepting only field-to-field comparisons. A field
// found in both sources raises 10404 when it is the left operand and 10405 when it is the right.
// Each pair is stored with ao1's side in fieldList1, so for b.x = a.y with ao1 over a, fieldList1
// gets a.y. The function returns how many conjuncts were removed.
int TVZExpression::ExtractJoinConditions(TVZExprFieldSource* ao1, TVZExprFieldSource* ao2,
                                         std::vector<TVZColumnName>& fieldList1,
                                         std::vector<TVZColumnName>& fieldList2) {
  const auto matches = [](TVZExprFieldSource* ao, const TVZExprNodeField& field) {
    std::vector<int> found;
    return ao != nullptr && ao->FindFields(field.FTableName, field.FFieldName, found) > 0;
  };
  const auto isJoinCondition = [&](TVZExprNode& conjunct) {
    auto* comparison = dynamic_cast<TVZExprNodeComparison*>(&conjunct);
    if (comparison == nullptr || !comparison->IsJoinCondition(ao1, ao2)) return false;
    auto& left = static_cast<TVZExprNodeField&>(*comparison->Children[0]);
    auto& right = static_cast<TVZExprNodeField&>(*comparison->Children[1]);
    for (const TVZExprNodeField* field : {&left, &right}) {
      if (matches(ao1, *field) && matches(ao2, *field)) {
        const std::u16string name = field->FTableName.empty()
                                        ? field->FFieldName
                                        : field->FTableName + u"." + field->FFieldName;
        throw EVZException(field == &left ? 10404 : 10405, "Ambiguous field reference to '%s'",
                           {Utf16ToUtf8(name)});
      }
    }
    const bool leftFirst = matches(ao1, left);
    const TVZExprNodeField& first = leftFirst ? left : right;
    const TVZExprNodeField& second = leftFirst ? right : left;
    fieldList1.push_back({first.FTableName, first.FFieldName});
    fieldList2.push_back({second.FTableName, second.FFieldName});
    return true;
  };
  const int extracted = static_cast<int>(TakeConjunctsIf(isJoinCondition).size());
  return extracted;
}

namespace {

// Only unqualified field nodes are offered to the resolver. A replacement is not searched further,
// and a null result keeps the field.
void ReplaceIn(TVZExprNodePtr& node, const TVZExpression::TVZPseudonymResolver& replacement) {
  if (auto* field = dynamic_cast<TVZExprNodeField*>(node.get());
      field != nullptr && field->FTableName.empty()) {
    if (TVZExprNodePtr replaced = replacement(*field)) node = std::move(replaced);
    return;
  }
  for (auto& child : node->Children) ReplaceIn(child, replacement);
}

}  // namespace

void TVZExpression::ReplacePseudonyms(const TVZPseudonymResolver& replacement) {
  if (FRootExprNode) ReplaceIn(FRootExprNode, replacement);
}

// Each conjunct that can start a given index at key field 0 adds an offer, so one index may
// receive several offers.
std::vector<TVZIndexConditionOffer> TVZExpression::CreateIndexScanConditions(
    const std::vector<TVZIndexSpec>& indexes) {
  std::vector<TVZIndexConditionOffer> offers;
  for (const TVZIndexSpec& index : indexes) {
    for (TVZExprNode* conjunct : Conjuncts()) {
      if (conjunct->CanUseIndex(0, TVZSearchCondition::scNone, index))
        offers.push_back(conjunct->OfferIndexCondition(0, index));
    }
  }
  return offers;
}

// The first conjunct that can serve key field keyFieldCount under the given condition wins.
std::optional<TVZIndexConditionOffer> TVZExpression::ExtendMultiFieldIndexCondition(
    int32_t keyFieldCount, TVZSearchCondition condition, const TVZIndexSpec& index) {
  for (TVZExprNode* conjunct : Conjuncts()) {
    if (conjunct->CanUseIndex(keyFieldCount, condition, index))
      return conjunct->OfferIndexCondition(keyFieldCount, index);
  }
  return std::nullopt;
}

void TVZExpression::RemoveExtractedNodes(const std::vector<TVZExprNode*>& nodes) {
  for (TVZExprNode* node : nodes) {
    // Taken nodes are kept in FExtractedNodes so that ReturnExtractedNodes can put them back.
    // Nodes no longer found are ignored.
    if (TVZExprNodePtr taken = TakeConjunct(node)) FExtractedNodes.push_back(std::move(taken));
  }
}

void TVZExpression::ReturnExtractedNodes() {
  // Each node goes back through AddNode and the store is then emptied, so a second call adds
  // nothing.
  for (auto& node : FExtractedNodes) AddNode(std::move(node));
  FExtractedNodes.clear();
}

}  // namespace vz
