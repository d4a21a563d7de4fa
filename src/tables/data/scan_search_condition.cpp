/*
 * Copies scan conditions with their own key buffers and keeps the array of conditions a scan is
 * chosen from. CreateIndexScanConditionsFromExpressions appends one index condition per usable
 * comparison that a filter entry offers. RemoveUnusedConditionsCreatedFromExpressions then drops
 * every filter-made condition except the chosen start and end.
 * ExtractChosenConditionsFromExpressions and ReturnExtractedConditionsToExpressions take the
 * comparisons behind the chosen ones out of their filters and put them back. The item numbers
 * these methods take are positions in Items, so a number is only good for the layout it was chosen
 * from.
 */
#include "tables/data/scan_search_condition.h"

#include <algorithm>

#include "storage/exception.h"

namespace vz {

// A copy owns its key buffer even when the source points at an external one. For example, a source
// holding an external 12-byte buffer gives a copy with its own 12-byte vector, so the copy stays
// usable after the external buffer goes away.
void TVZScanSearchCondition::Assign(const TVZScanSearchCondition& source) {
  Expression = source.Expression;
  Condition = source.Condition;
  KeyFieldCount = source.KeyFieldCount;
  IndexID = source.IndexID;
  CreatedFromExpression = source.CreatedFromExpression;
  ParentExpressions = source.ParentExpressions;
  ParentExpressionNodes = source.ParentExpressionNodes;
  PartialCompare = source.PartialCompare;
  // The copy is never external, whatever the source's flag says, because its pointer is about to
  // point at its own vector or at nothing.
  FExternalKeyRecordBuffer = false;
  if (source.KeyRecordBuffer != nullptr) {
    FOwnedKeyRecordBuffer.assign(source.KeyRecordBuffer,
                                 source.KeyRecordBuffer + source.KeyRecordBufferSize);
    KeyRecordBuffer = FOwnedKeyRecordBuffer.data();
    KeyRecordBufferSize = source.KeyRecordBufferSize;
  } else {
    ClearKeyRecordBuffer();
  }
}

// The bytes are zeroed and replace any earlier owned or external buffer. A negative size gives an
// empty vector.
uint8_t* TVZScanSearchCondition::AllocateKeyRecordBuffer(int32_t size) {
  FExternalKeyRecordBuffer = false;
  FOwnedKeyRecordBuffer.assign(static_cast<size_t>(std::max(size, 0)), 0);
  KeyRecordBuffer = FOwnedKeyRecordBuffer.data();
  KeyRecordBufferSize = size;
  return KeyRecordBuffer;
}

// The condition does not free `buffer`, so its owner must keep it alive while this condition reads
// the key. Copies made by Assign are not bound by this, since they take their own bytes.
void TVZScanSearchCondition::SetExternalKeyRecordBuffer(uint8_t* buffer, int32_t size) {
  FOwnedKeyRecordBuffer.clear();
  FExternalKeyRecordBuffer = true;
  KeyRecordBuffer = buffer;
  KeyRecordBufferSize = size;
}

// shrink_to_fit hands the vector's memory back instead of only emptying it. The external flag is
// left as it was.
void TVZScanSearchCondition::ClearKeyRecordBuffer() {
  FOwnedKeyRecordBuffer.clear();
  FOwnedKeyRecordBuffer.shrink_to_fit();
  KeyRecordBuffer = nullptr;
  KeyRecordBufferSize = 0;
}

// A valid erase moves every later entry down by one, so any item numbers held for those entries
// shift.
void TVZScanSearchConditionArray::Delete(int32_t itemNo) {
  if (itemNo < 0 || itemNo >= Count()) {
    throw EVZException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d",
                       {itemNo, Count()});
  }
  Items.erase(Items.begin() + itemNo);
}

void TVZScanSearchConditionArray::AddExpression(TVZSQLFilter* expression) {
  TVZScanSearchCondition condition;
  condition.Expression = expression;
  Items.push_back(std::move(condition));
}

// A filter entry (Expression set) and an index entry (IndexID set) are both accepted. Only an
// entry with neither is refused.
void TVZScanSearchConditionArray::AddCondition(const TVZScanSearchCondition& condition) {
  if (condition.Expression == nullptr && condition.IndexID == -1) {
    throw EVZException(10388, "Invalid scan condition - indexID = %d, count = %d",
                       {condition.IndexID, Count()});
  }
  Items.push_back(condition);
}

// The count is taken first so that the conditions appended by this loop are not themselves scanned
// for offers.
void TVZScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(
    const std::vector<TVZSQLFilterIndex>& indexes, const TKeyMaker& makeKey) {
  const int32_t existing = Count();
  for (int32_t itemNo = 0; itemNo < existing; ++itemNo) {
    // The filter pointer is read out before any push_back, because appending may reallocate Items
    // and invalidate references into it.
    TVZSQLFilter* filter = Items[static_cast<size_t>(itemNo)].Expression;
    if (filter == nullptr || filter->IsEmpty()) continue;
    for (const TVZSQLFilterOffer& offer : filter->GetIndexOffers(indexes)) {
      if (offer.Condition == TVZSearchCondition::scNone || offer.IndexID == -1) continue;
      TVZScanSearchCondition condition;
      condition.Condition = offer.Condition;
      condition.IndexID = offer.IndexID;
      // Each offer is one comparison on one column, so its key has one field.
      condition.KeyFieldCount = 1;
      condition.CreatedFromExpression = true;
      condition.PartialCompare = offer.PartialCompare;
      condition.ParentExpressions.push_back(filter);
      condition.ParentExpressionNodes.push_back(offer);
      if (makeKey(*filter, offer, condition)) Items.push_back(std::move(condition));
    }
  }
}

// Entries not made from filters always stay, and order is kept. For example, [F0, F1, C2, C3, C4]
// with start 3 and end -1 becomes [F0, F1, C3], and the start is then number 2.
void TVZScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(
    int32_t scanConditionNo, int32_t scanEndConditionNo) {
  std::vector<TVZScanSearchCondition> kept;
  for (int32_t itemNo = 0; itemNo < Count(); ++itemNo) {
    TVZScanSearchCondition& item = Items[static_cast<size_t>(itemNo)];
    if (item.CreatedFromExpression && itemNo != scanConditionNo && itemNo != scanEndConditionNo)
      continue;
    kept.push_back(std::move(item));
  }
  Items = std::move(kept);
}

namespace {

// Runs `action` on each chosen condition (start, then a different end) made from a filter.
void ForChosen(std::vector<TVZScanSearchCondition>& items, int32_t scanConditionNo,
               int32_t scanEndConditionNo,
               const std::function<void(TVZScanSearchCondition&)>& action) {
  for (const int32_t itemNo : {scanConditionNo, scanEndConditionNo}) {
    if (itemNo < 0 || static_cast<size_t>(itemNo) >= items.size()) continue;
    if (items[static_cast<size_t>(itemNo)].CreatedFromExpression)
      action(items[static_cast<size_t>(itemNo)]);
  }
}

}  // namespace

void TVZScanSearchConditionArray::ExtractChosenConditionsFromExpressions(
    int32_t scanConditionNo, int32_t scanEndConditionNo) {
  // With the same number given twice, the end is cleared so the shared condition's offers are
  // extracted once.
  if (scanEndConditionNo == scanConditionNo) scanEndConditionNo = -1;
  ForChosen(Items, scanConditionNo, scanEndConditionNo, [](TVZScanSearchCondition& condition) {
    for (TVZSQLFilter* filter : condition.ParentExpressions)
      filter->ExtractOffers(condition.ParentExpressionNodes);
  });
}

void TVZScanSearchConditionArray::ReturnExtractedConditionsToExpressions(
    int32_t scanConditionNo, int32_t scanEndConditionNo) {
  if (scanEndConditionNo == scanConditionNo) scanEndConditionNo = -1;
  // The filters are gathered without repeats, so a filter shared by the start and end conditions
  // returns its offers only once.
  std::vector<TVZSQLFilter*> filters;
  ForChosen(Items, scanConditionNo, scanEndConditionNo, [&](TVZScanSearchCondition& condition) {
    for (TVZSQLFilter* filter : condition.ParentExpressions) {
      if (std::find(filters.begin(), filters.end(), filter) == filters.end())
        filters.push_back(filter);
    }
  });
  for (TVZSQLFilter* filter : filters) filter->ReturnExtractedOffers();
}

}  // namespace vz
