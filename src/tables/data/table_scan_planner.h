// Choosing how a cursor's restricted view is read (which index range, if any, by what it
// costs), the key bounds of such a scan, and counting the view: one pass that fills the
// cursor's record bitmap.
//
// One planner per table data (TVZTableData::Planner), used under the table's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "tables/btree/key_path.h"
#include "tables/data/cursor.h"
#include "tables/data/scan_plan.h"

namespace vz {

class TVZTableData;
class TVZBTree;
class TVZRecordKeyRef;

class TVZTableScanPlanner {
 public:
  explicit TVZTableScanPlanner(TVZTableData& table) : FTable(table) {}
  TVZTableScanPlanner(const TVZTableScanPlanner&) = delete;
  TVZTableScanPlanner& operator=(const TVZTableScanPlanner&) = delete;

  // The scan of the cursor's view, made at the table's current state.
  void MakePlan(TVZCursor& cursor, TVZScanPlan& plan);
  // The cursor's record count, under the table's lock and access: the table's, or the
  // visible records of a restricted view.
  int64_t GetRecordCount(TVZCursor& cursor);
  // The same, already under them (fills the record bitmap of a restricted view as needed).
  int64_t InternalGetRecordCount(TVZCursor& cursor);

  // ---- Key bounds of a scan ----
  static bool FindWithBound(int32_t sessionID, TVZBTree& tree, TVZRecordKeyRef& keyRef,
                            const TVZScanBound& bound, bool first, TVZKeyPath& path);
  static bool SatisfiesBound(int32_t sessionID, TVZRecordKeyRef& keyRef, const TVZScanBound& bound,
                             const uint8_t* entryKey, const uint8_t* entryReference);
  static void MakeBoundKey(TVZRecordKeyRef& keyRef, const uint8_t* keyRecord, TVZScanBound& bound);

 private:
  struct TScanCandidate;

  void CollectOfferCandidates(TVZCursor& cursor, std::vector<TScanCandidate>& candidates);
  bool MakeOfferKey(TVZSQLFilter& filter, const TVZSQLFilterOffer& offer, const TVZIndexDef& index,
                    TVZRecordKeyRef& keyRef, TVZScanBound& bound);
  int64_t EstimateRange(int32_t sessionID, const TScanCandidate& candidate, int64_t recordCount);
  // What reading `entries` rows through the candidate's range costs beyond reading them in
  // storage order, in pages, when its rows lie scattered over the file.
  double EstimateScatter(int32_t sessionID, const TScanCandidate& candidate, double entries,
                         double rowsPerPage);
  // Fills the cursor's record bitmap with one full pass over the view.
  void FillRecordBitmap(TVZCursor& cursor);

  TVZTableData& FTable;
  // Scratch record of the counting pass (used under the lock; never shrinks).
  std::vector<uint8_t> FFillRecord;
};

}  // namespace vz
