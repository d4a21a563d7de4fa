/*
 * Applies a TVZExpression as a record filter and exposes its index conditions. Matches first tries
 * to plan a direct path, in which the expression is an AND of column-versus-constant comparisons
 * read straight from the record buffer. Failing that, it binds the buffer to the tree and
 * evaluates it. GetIndexOffers stores the index specs and the offers, and ExtendOffer,
 * GetOfferKeyValue and ExtractOffers look them up again, so it must run first. Extracting or
 * returning nodes changes the tree, so the direct plan is dropped, and the destructor puts back
 * whatever is still extracted.
 */
#include "sql/expr/expression_filter.h"

#include <algorithm>

#include "platform/code_page.h"
#include "sql/expr/cursor_field_source.h"
#include "sql/expr/logic_nodes.h"
#include "storage/exception.h"

namespace vz {

TVZExpressionFilter::~TVZExpressionFilter() {
  // The expression outlives the filter: what a scan took out must go back.
  if (FExtracted) LExpression.ReturnExtractedNodes();
}

bool TVZExpressionFilter::Matches(std::span<const uint8_t> recordBuffer) {
  // An empty expression matches every record.
  if (LExpression.IsEmpty()) return true;
  if (!FDirectPlanned) {
    FDirect.clear();
    // FDirect is cleared first because a failed plan can leave entries behind: AND(A = 1, B LIKE
    // 'x') pushes A = 1 and then fails on B.
    FDirectUsable = PlanDirect(*LExpression.GetRoot());
    FDirectPlanned = true;
  }
  if (FDirectUsable) return MatchesDirect(recordBuffer.data());
  // Fallback: bind the record to the expression's columns, leaving parent-query columns alone, and
  // evaluate with NULL read as false.
  LExpression.AssignCursorBuffer(recordBuffer.data(), false);
  return LExpression.GetResult();
}

bool TVZExpressionFilter::PlanDirect(TVZExprNode& node) {
  // An AND is usable only when it has children and every one of them is usable.
  if (node.Operator == TVZDataOperator::doAND && dynamic_cast<TVZExprNodeBoolean*>(&node)) {
    if (node.Children.empty()) return false;
    for (const TVZExprNodePtr& child : node.Children) {
      if (child == nullptr || !PlanDirect(*child)) return false;
    }
    return true;
  }
  auto* comparison = dynamic_cast<TVZExprNodeComparison*>(&node);
  // Rejects quantified comparisons, partial-key comparisons, nodes without exactly two operands
  // and operators that are not comparisons.
  if (comparison == nullptr || comparison->FQuantifier != TVZQuantifier::qUNDEFINED ||
      comparison->FPartialKey || comparison->Children.size() != 2 ||
      !IsComparisonOperator(comparison->Operator)) {
    return false;
  }
  TDirectComparison direct;
  // Tries "column op constant" first, then "constant op column"; for "5 < A" the second pass sets
  // ConstantFirst, so the operands keep their written order.
  for (const bool constantFirst : {false, true}) {
    auto* field =
        dynamic_cast<TVZExprNodeField*>(comparison->Children[constantFirst ? 1 : 0].get());
    auto* constant =
        dynamic_cast<TVZExprNodeConst*>(comparison->Children[constantFirst ? 0 : 1].get());
    // A BLOB column's value is not in the record: the expression reads it.
    if (field == nullptr || constant == nullptr || field->FGetFromParent || field->FFieldNo < 0 ||
        IsBlobType(field->FBaseFieldType)) {
      continue;
    }
    direct.Field = field;
    // Null unless the column is bound to a TVZCursorFieldSource, which the check below rejects.
    direct.Source = dynamic_cast<TVZCursorFieldSource*>(field->LCursor);
    direct.FieldNo = field->FFieldNo;
    direct.Constant = &constant->Value;
    direct.ConstantFirst = constantFirst;
    break;
  }
  if (direct.Source == nullptr) return false;
  direct.Operator = comparison->Operator;
  // The operator and the three-valued-logic flag are copied so that Satisfies decides as the tree
  // would.
  direct.ThreeValueLogic = comparison->F3ValueLogic;
  direct.CaseInsensitive = comparison->FCaseInsensitive;
  FDirect.push_back(direct);
  return true;
}

bool TVZExpressionFilter::MatchesDirect(const uint8_t* record) {
  // The plan holds every column node of the expression.
  for (const TDirectComparison& direct : FDirect) {
    // Every planned column is pointed at the record before any comparison runs, so an early
    // mismatch still leaves all column nodes on the current record.
    direct.Field->LRecordBuffer = record;
    direct.Source->SetRecordBuffer(record);
  }
  for (const TDirectComparison& direct : FDirect) {
    const TVZValueRef field = direct.Source->FieldRef(direct.FieldNo, record);
    const TVZValueRef constant = direct.Constant->Ref();
    const TVZValueRef& left = direct.ConstantFirst ? constant : field;
    const TVZValueRef& right = direct.ConstantFirst ? field : constant;
    TVZCompareResult result;
    // The same-whole-type comparison is tried first; otherwise CompareValues applies the node's
    // case rule.
    if (!CompareSameWholeType(left, right, result))
      result = CompareValues(left, right, -1, direct.CaseInsensitive);
    // The first unsatisfied comparison rejects the record, as in an AND.
    if (!TVZExprNodeComparison::Satisfies(direct.Operator, result, direct.ThreeValueLogic))
      return false;
  }
  return true;
}

std::vector<TVZSQLFilterOffer> TVZExpressionFilter::GetIndexOffers(
    const std::vector<TVZSQLFilterIndex>& indexes) {
  // Kept in FIndexSpecs because ExtendOffer later finds a spec by IndexID.
  std::vector<TVZIndexSpec>& indexSpecs = FIndexSpecs;
  indexSpecs.clear();
  indexSpecs.reserve(indexes.size());
  for (const TVZSQLFilterIndex& index : indexes) {
    TVZIndexSpec indexSpec;
    indexSpec.IndexID = index.IndexID;
    indexSpec.IsTemporaryOfOtherSession = index.IsTemporaryOfOtherSession;
    for (const TVZSQLFilterIndexColumn& column : index.Columns)
      indexSpec.Columns.push_back(
          {AnsiToUnicode(column.FieldName), column.Descending, column.CaseInsensitive});
    indexSpecs.push_back(std::move(indexSpec));
  }
  // FOffers keeps the full offers; callers get back only the source node as a handle, which
  // FindOffer matches again.
  FOffers = LExpression.IsEmpty() ? std::vector<TVZIndexConditionOffer>{}
                                  : LExpression.CreateIndexScanConditions(indexSpecs);
  std::vector<TVZSQLFilterOffer> offers;
  offers.reserve(FOffers.size());
  for (const TVZIndexConditionOffer& offer : FOffers)
    offers.push_back({offer.IndexID, offer.Condition, offer.PartialCompare, offer.SourceNode});
  return offers;
}

const TVZIndexConditionOffer* TVZExpressionFilter::FindOffer(const TVZSQLFilterOffer& offer) const {
  for (const TVZIndexConditionOffer& known : FOffers) {
    // Both must match because one node can offer conditions for several indexes.
    if (known.SourceNode == offer.Handle && known.IndexID == offer.IndexID) return &known;
  }
  return nullptr;
}

void TVZExpressionFilter::GetOfferKeyValue(const TVZSQLFilterOffer& offer, TVZVariant& value) {
  const TVZIndexConditionOffer* known = FindOffer(offer);
  if (known == nullptr) throw EVZException(20055, "Pointer is nil");
  // Without a key node the key is a NULL typed like the indexed column.
  if (known->KeyNode == nullptr) {
    value.Clear(known->Column->FBaseFieldType);
    return;
  }
  value.Assign(known->KeyNode->GetDataValue(), true);
}

std::optional<TVZSQLFilterOffer> TVZExpressionFilter::ExtendOffer(const TVZSQLFilterOffer& offer,
                                                                  int32_t columnNo) {
  const auto indexSpec =
      std::find_if(FIndexSpecs.begin(), FIndexSpecs.end(),
                   [&](const TVZIndexSpec& known) { return known.IndexID == offer.IndexID; });
  // An unknown index or an empty expression gives no extension.
  if (indexSpec == FIndexSpecs.end() || LExpression.IsEmpty()) return std::nullopt;
  std::optional<TVZIndexConditionOffer> extension =
      LExpression.ExtendMultiFieldIndexCondition(columnNo, offer.Condition, *indexSpec);
  if (!extension) return std::nullopt;
  extension->IndexID = offer.IndexID;
  // Stored so later lookups for the extension through FindOffer succeed.
  FOffers.push_back(*extension);
  return TVZSQLFilterOffer{extension->IndexID, extension->Condition, extension->PartialCompare,
                           extension->SourceNode};
}

void TVZExpressionFilter::ExtractOffers(const std::vector<TVZSQLFilterOffer>& offers) {
  std::vector<TVZExprNode*> nodes;
  for (const TVZSQLFilterOffer& offer : offers) {
    // Offers this filter did not make are skipped.
    if (const TVZIndexConditionOffer* known = FindOffer(offer)) nodes.push_back(known->SourceNode);
  }
  LExpression.RemoveExtractedNodes(nodes);
  // Remembered so the destructor and ReturnExtractedOffers put the nodes back.
  FExtracted = true;
  // The tree has changed, and the plan may refer to nodes that were removed.
  ForgetDirectPlan();
}

void TVZExpressionFilter::ReturnExtractedOffers() {
  // Nothing extracted means nothing to return, so a second call does nothing.
  if (!FExtracted) return;
  LExpression.ReturnExtractedNodes();
  FExtracted = false;
  ForgetDirectPlan();
}

}  // namespace vz
