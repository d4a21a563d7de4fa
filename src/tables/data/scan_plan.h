// How a cursor's restricted view is being read: through one index between a start and an
// end key (an index range scan), or in the cursor's own order. Chosen when a scan starts
// from the first or last record and kept for the steps that follow, so that choosing and
// costing happen once per scan, not once per record.
#pragma once

#include <cstdint>
#include <vector>

#include "tables/search_condition.h"

namespace vz {

struct TVZScanBound {
  bool Present = false;
  TVZSearchCondition Condition = TVZSearchCondition::scNone;
  int32_t KeyFieldCount = 0;
  // The bound's key in the scanned index's short and full forms.
  std::vector<uint8_t> ShortKey;
  std::vector<uint8_t> FullKey;
};

struct TVZScanPlan {
  // The index scanned; -1 to read in the cursor's order (its index or storage order).
  int32_t IndexID = -1;
  TVZScanBound Start;
  TVZScanBound End;
  // The bounds are the cursor's range (no record needs reading to test them).
  bool FromRange = false;
  // The table state the plan was made at; -1 before a plan is made.
  int32_t TableState = -1;
};

}  // namespace vz
