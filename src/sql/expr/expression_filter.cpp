#include "sql/expr/expression_filter.h"

#include <algorithm>

#include "platform/code_page.h"
#include "storage/exception.h"

namespace vz {

TVZExpressionFilter::~TVZExpressionFilter() {
  // The expression outlives the filter: what a scan took out must go back.
  if (FExtracted) LExpression.ReturnExtractedNodes();
}

bool TVZExpressionFilter::Matches(std::span<const uint8_t> recordBuffer) {
  if (LExpression.IsEmpty()) return true;
  LExpression.AssignCursorBuffer(recordBuffer.data(), false);
  return LExpression.GetResult();
}

std::vector<TVZSQLFilterOffer> TVZExpressionFilter::GetIndexOffers(
    const std::vector<TVZSQLFilterIndex>& indexes) {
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
    if (known.SourceNode == offer.Handle && known.IndexID == offer.IndexID) return &known;
  }
  return nullptr;
}

void TVZExpressionFilter::GetOfferKeyValue(const TVZSQLFilterOffer& offer, TVZVariant& value) {
  const TVZIndexConditionOffer* known = FindOffer(offer);
  if (known == nullptr) throw EVZException(20055, "Pointer is nil");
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
  if (indexSpec == FIndexSpecs.end() || LExpression.IsEmpty()) return std::nullopt;
  std::optional<TVZIndexConditionOffer> extension =
      LExpression.ExtendMultiFieldIndexCondition(columnNo, offer.Condition, *indexSpec);
  if (!extension) return std::nullopt;
  extension->IndexID = offer.IndexID;
  FOffers.push_back(*extension);
  return TVZSQLFilterOffer{extension->IndexID, extension->Condition, extension->PartialCompare,
                           extension->SourceNode};
}

void TVZExpressionFilter::ExtractOffers(const std::vector<TVZSQLFilterOffer>& offers) {
  std::vector<TVZExprNode*> nodes;
  for (const TVZSQLFilterOffer& offer : offers) {
    if (const TVZIndexConditionOffer* known = FindOffer(offer)) nodes.push_back(known->SourceNode);
  }
  LExpression.RemoveExtractedNodes(nodes);
  FExtracted = true;
}

void TVZExpressionFilter::ReturnExtractedOffers() {
  if (!FExtracted) return;
  LExpression.ReturnExtractedNodes();
  FExtracted = false;
}

}  // namespace vz
