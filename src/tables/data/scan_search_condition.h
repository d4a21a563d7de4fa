// Index scan conditions: what bounds a scan of an index (a search condition on a key held
// in a record buffer) or, for an entry made from a filter, the filter every record must
// pass. Cursors make them from range bounds and key searches; SQL filters offer them for
// comparisons of an indexed column with a value (sql_filter.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tables/search_condition.h"
#include "tables/sql_filter.h"

namespace vz {

class TVZScanSearchCondition {
 public:
  // Without `externalKeyRecordBuffer` the key buffer is the condition's own.
  explicit TVZScanSearchCondition(bool externalKeyRecordBuffer = false)
      : FExternalKeyRecordBuffer(externalKeyRecordBuffer) {}
  // Copies take their own copy of an owned key buffer.
  TVZScanSearchCondition(const TVZScanSearchCondition& source) { Assign(source); }
  TVZScanSearchCondition& operator=(const TVZScanSearchCondition& source) {
    if (this != &source) Assign(source);
    return *this;
  }
  void Assign(const TVZScanSearchCondition& source);
  // An own zeroed key buffer of `size` bytes.
  uint8_t* AllocateKeyRecordBuffer(int32_t size);
  // Points at a buffer somebody else owns.
  void SetExternalKeyRecordBuffer(uint8_t* buffer, int32_t size);
  void ClearKeyRecordBuffer();

  TVZSQLFilter* Expression = nullptr;
  TVZSearchCondition Condition = TVZSearchCondition::scNone;
  uint8_t* KeyRecordBuffer = nullptr;
  int32_t KeyRecordBufferSize = 0;
  int32_t KeyFieldCount = 0;
  int32_t IndexID = -1;
  bool CreatedFromExpression = false;
  // The filters and the comparisons in them that made this condition.
  std::vector<TVZSQLFilter*> ParentExpressions;
  std::vector<TVZSQLFilterOffer> ParentExpressionNodes;
  bool FExternalKeyRecordBuffer = false;
  bool PartialCompare = false;

 private:
  std::vector<uint8_t> FOwnedKeyRecordBuffer;
};

class TVZScanSearchConditionArray {
 public:
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // 10413 "Invalid item number - ItemNo = %d, ItemCount = %d".
  void Delete(int32_t itemNo);
  // An entry that stands for the filter: scNone, no key, no index.
  void AddExpression(TVZSQLFilter* expression);
  // Appends a copy; 10388 "Invalid scan condition - indexID = %d, count = %d" for an entry
  // with neither a filter nor an index.
  void AddCondition(const TVZScanSearchCondition& condition);

  // Fills the key buffer of a condition made from an offer of `filter`; false when the
  // offer's value cannot be a key (the offer is then left out).
  using TKeyMaker = std::function<bool(TVZSQLFilter& filter, const TVZSQLFilterOffer& offer,
                                       TVZScanSearchCondition& condition)>;
  // For every filter entry, each comparison it offers to `indexes` becomes an index
  // condition (CreatedFromExpression) appended after the existing entries.
  void CreateIndexScanConditionsFromExpressions(const std::vector<TVZSQLFilterIndex>& indexes,
                                                const TKeyMaker& makeKey);
  // Drops the conditions made from filters except the chosen start and end (-1: none).
  void RemoveUnusedConditionsCreatedFromExpressions(int32_t scanConditionNo,
                                                    int32_t scanEndConditionNo);
  // The comparisons behind the chosen conditions leave their filters while the scan runs,
  // and come back afterwards.
  void ExtractChosenConditionsFromExpressions(int32_t scanConditionNo, int32_t scanEndConditionNo);
  void ReturnExtractedConditionsToExpressions(int32_t scanConditionNo, int32_t scanEndConditionNo);

  std::vector<TVZScanSearchCondition> Items;
};

}  // namespace vz
