/*
 * Picks how a cursor's restricted view is read and counts it. MakePlan gathers candidate index
 * ranges, the cursor's own range first, then bounds built from what the filter expression and SQL
 * filter offer per index. It chooses one: an equality on a one-column unique, primary or autoinc
 * key at once, a lone range as it is, else the cheapest by estimated pages, unless reading half
 * the table costs no more. FindWithBound and SatisfiesBound position on entries and test them
 * against a bound's keys. FillRecordBitmap runs the plan through the reader's steps to mark
 * visible records, and InternalGetRecordCount reruns it only when the bitmap is not valid at the
 * table's state.
 */
#include "tables/data/table_scan_planner.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/scope_guard.h"
#include "storage/coding.h"
#include "storage/exception.h"
#include "tables/data/key_bound.h"
#include "tables/data/key_guard.h"
#include "tables/data/range_batch.h"
#include "tables/data/table_data.h"

namespace vz {

namespace {

using enum TVZSearchCondition;
using enum TVZGetRecordMode;
using enum TVZGetRecordResult;

// Conditions that bound a range from below fill a candidate's Start; those of IsUpperBound fill
// its End.
bool IsLowerBound(TVZSearchCondition condition) {
  return condition == scGreater || condition == scGreaterEqual;
}

bool IsUpperBound(TVZSearchCondition condition) {
  return condition == scLower || condition == scLowerEqual;
}

}  // namespace

// One index range the view could be read through.
struct TVZTableScanPlanner::TScanCandidate {
  int32_t IndexID = -1;
  // Start and End are each optional (Present); an equality offer sets both to the same bound.
  TVZScanBound Start;
  TVZScanBound End;
  // Built from the cursor's own range rather than from filter offers; it never merges with offers
  // and is kept even with no bound.
  bool FromRange = false;
  // Set once an equality offer has filled both bounds; later offers on the same index are then
  // ignored.
  bool HasEqual = false;
};

namespace {

// Writes the value `offer` compares column `fieldNo` with into the key record, and the
// condition on it into `condition`; false when the value cannot bound the scan (the filter
// still holds).
bool WriteOfferValue(TVZSQLFilter& filter, const TVZSQLFilterOffer& offer, const TVZFieldDef& field,
                     int32_t fieldNo, bool descending, std::vector<uint8_t>& keyRecord,
                     TVZSearchCondition& condition) {
  TVZVariant value;
  filter.GetOfferKeyValue(offer, value);
  const std::span<uint8_t> record{keyRecord};
  condition = offer.Condition;
  // A NULL value only marks the key field NULL, and the offer's condition stays the bound's.
  if (value.IsNull()) {
    SetFieldNull(record, fieldNo, true);
    return true;
  }
  // When MakeKeyBound rejects the value for the column's base type and direction, the offer gives
  // no bound.
  if (!MakeKeyBound(value, field.FBaseFieldType, descending, condition)) return false;
  // A value wider than the field's memory slot cannot be written into the key record.
  if (value.GetDataSize() > field.FMemoryDataSize) return false;
  value.CopyDataToAddress(keyRecord.data() + field.FMemoryOffset, field.FMemoryDataSize);
  SetFieldNull(record, fieldNo, false);
  return true;
}

}  // namespace

// Builds the bound in a zeroed key record the size of a table record: the offered value in the
// index's first column and, while the condition is an equality, equal values for the columns after
// it.
bool TVZTableScanPlanner::MakeOfferKey(TVZSQLFilter& filter, const TVZSQLFilterOffer& offer,
                                       const TVZIndexDef& index, TVZRecordKeyRef& keyRef,
                                       TVZScanBound& bound) {
  const TVZFieldDefs& fields = FTable.GetFieldDefs();
  const auto fieldNoOf = [&](int32_t columnNo) {
    return fields.GetDefNumberByName(index.GetIndexColumn(columnNo).FFieldName);
  };
  // An index with no columns, or whose first column names no table field, gives no bound.
  if (index.GetColumnCount() == 0 || fieldNoOf(0) < 0) return false;
  std::vector<uint8_t> keyRecord(static_cast<size_t>(FTable.GetRecordBufferSize()), 0);
  TVZSearchCondition condition = scNone;
  if (!WriteOfferValue(filter, offer, fields.GetFieldDef(fieldNoOf(0)), fieldNoOf(0),
                       index.GetIndexColumn(0).FDescending, keyRecord, condition)) {
    return false;
  }
  // With an index on (A, B, C) and A = 1 AND B = 2 AND C > 3: A gives scEqual, B extends it to a
  // count of 2, and C's offer is no equality, so the loop stops with a bound equal on A and B over
  // 2 key fields.
  int32_t keyFieldCount = 1;
  // Equal on the first columns: equalities on the next ones narrow the same bound.
  for (; condition == scEqual && keyFieldCount < index.GetColumnCount(); ++keyFieldCount) {
    const std::optional<TVZSQLFilterOffer> extension = filter.ExtendOffer(offer, keyFieldCount);
    const int32_t fieldNo = fieldNoOf(keyFieldCount);
    TVZSearchCondition extensionCondition = scNone;
    if (!extension || extension->Condition != scEqual || fieldNo < 0 ||
        !WriteOfferValue(filter, *extension, fields.GetFieldDef(fieldNo), fieldNo,
                         index.GetIndexColumn(keyFieldCount).FDescending, keyRecord,
                         extensionCondition)) {
      break;
    }
  }
  // KeyFieldCount limits comparisons to the columns written; the condition stays that of the first
  // column.
  bound.Present = true;
  bound.Condition = condition;
  bound.KeyFieldCount = keyFieldCount;
  MakeBoundKey(keyRef, keyRecord.data(), bound);
  return true;
}

// Merges the usable offers of both filters into one candidate per index, beside any range
// candidate already in the list.
void TVZTableScanPlanner::CollectOfferCandidates(TVZCursor& cursor,
                                                 std::vector<TScanCandidate>& candidates) {
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  std::vector<TVZSQLFilterIndex> indexes;
  for (int32_t indexNo = 0; indexNo < FTable.GetIndexDefs().GetCount(); ++indexNo) {
    const TVZIndexDef& index = FTable.GetIndexDefs().GetIndexDef(indexNo);
    // An index with no tree or no root page cannot be searched, so it is not offered to the
    // filters.
    if (FTable.GetIndexManager().GetTree(index.FObjectID) == nullptr || index.FRootPageNo <= 0)
      continue;
    TVZSQLFilterIndex indexSpec;
    indexSpec.IndexID = index.FObjectID;
    // Another session's temporary index is still listed, carrying this flag.
    indexSpec.IsTemporaryOfOtherSession = index.FTemporary && index.FSessionID != sessionID;
    for (const TVZIndexColumn& column : index.FIndexColumns)
      indexSpec.Columns.push_back({column.FFieldName, column.FDescending, column.FCaseInsensitive});
    indexes.push_back(std::move(indexSpec));
  }
  if (indexes.empty()) return;
  for (TVZSQLFilter* filter : {cursor.GetFilterExpression(), cursor.GetSQLFilter()}) {
    if (filter == nullptr || filter->IsEmpty()) continue;
    for (const TVZSQLFilterOffer& offer : filter->GetIndexOffers(indexes)) {
      if (offer.Condition == scNone || offer.PartialCompare) continue;
      TVZIndexDef* index = FTable.GetIndexManager().GetIndexDef(offer.IndexID);
      TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(offer.IndexID);
      if (index == nullptr || keyRef == nullptr) continue;
      // Offers on one index share a candidate, but the cursor's range candidate for that index is
      // kept apart and never mixed with them.
      auto candidate = std::find_if(candidates.begin(), candidates.end(), [&](const auto& known) {
        return known.IndexID == offer.IndexID && !known.FromRange;
      });
      if (candidate == candidates.end()) {
        // The candidate is added before its bound is made; if no bound comes of it, the erase
        // below removes it.
        candidates.push_back({});
        candidate = candidates.end() - 1;
        candidate->IndexID = offer.IndexID;
      }
      if (candidate->HasEqual) continue;
      TVZScanBound bound;
      if (!MakeOfferKey(*filter, offer, *index, *keyRef, bound)) continue;
      // An equality sets both bounds and closes the candidate; otherwise the first lower and the
      // first upper offer win, so A >= 5 AND A < 10 gives Start scGreaterEqual 5 and End scLower
      // 10.
      if (offer.Condition == scEqual) {
        candidate->Start = bound;
        candidate->End = bound;
        candidate->HasEqual = true;
      } else if (IsLowerBound(offer.Condition) && !candidate->Start.Present) {
        candidate->Start = std::move(bound);
      } else if (IsUpperBound(offer.Condition) && !candidate->End.Present) {
        candidate->End = std::move(bound);
      }
    }
  }
  // Offer candidates left without any bound are dropped; a range candidate stays even without one.
  std::erase_if(candidates, [](const TScanCandidate& candidate) {
    return !candidate.FromRange && !candidate.Start.Present && !candidate.End.Present;
  });
}

// Estimates the entries of the range from the approximate tree positions of its first and last
// entry; a missing bound uses the index's first or last entry.
int64_t TVZTableScanPlanner::EstimateRange(int32_t sessionID, const TScanCandidate& candidate,
                                           int64_t recordCount) {
  TVZBTree* tree = FTable.GetIndexManager().GetTree(candidate.IndexID);
  TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(candidate.IndexID);
  if (tree == nullptr || keyRef == nullptr) return recordCount;
  TVZKeyPath low;
  TVZKeyPath high;
  const bool lowFound = candidate.Start.Present
                            ? FindWithBound(sessionID, *tree, *keyRef, candidate.Start, true, low)
                            : tree->GetFirstPosition(sessionID, low);
  const bool highFound = candidate.End.Present
                             ? FindWithBound(sessionID, *tree, *keyRef, candidate.End, false, high)
                             : tree->GetLastPosition(sessionID, high);
  // No entry meets one of the bounds, so the range counts as empty.
  if (!lowFound || !highFound) return 0;
  const double share = TVZBTree::GetApproxPosition(high) - TVZBTree::GetApproxPosition(low);
  // With low at 0.25, high at 0.40 and 1000 records: 0.15 * 1000 + 1 = 151, then clamped to
  // 0..1000.
  const auto estimate = static_cast<int64_t>(share * static_cast<double>(recordCount) + 1.0);
  return std::clamp<int64_t>(estimate, 0, recordCount);
}

double TVZTableScanPlanner::EstimateScatter(int32_t sessionID, const TScanCandidate& candidate,
                                            double entries, double rowsPerPage) {
  // The first entries of the range show over how wide a stretch of the file the rows of
  // neighbouring keys lie: a few pages where the rows were stored in key order, the whole
  // file where they were stored at random. That matters only for tables larger than the
  // page cache.
  constexpr int32_t kSampleEntries = 32;
  // A page read out of storage order (with its rows' memos), against one read in it: about
  // what reading the reminders table costs on either path.
  constexpr double kScatteredPageCost = 0.15;
  // Only a disk table with a page manager and a positive row count per page is costed for
  // scattered reads.
  if (!FTable.IsDiskTable() || FTable.GetPageManager() == nullptr || rowsPerPage <= 0) return 0;
  TVZBTree* tree = FTable.GetIndexManager().GetTree(candidate.IndexID);
  TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(candidate.IndexID);
  const int32_t filePages = FTable.GetPageManager()->GetPageCount();
  if (tree == nullptr || keyRef == nullptr || filePages <= 0) return 0;
  TVZKeyPath path;
  bool found = candidate.Start.Present
                   ? FindWithBound(sessionID, *tree, *keyRef, candidate.Start, true, path)
                   : tree->GetFirstPosition(sessionID, path);
  std::vector<uint8_t> key(static_cast<size_t>(keyRef->GetShortKeySize()));
  int32_t lowPage = std::numeric_limits<int32_t>::max();
  int32_t highPage = std::numeric_limits<int32_t>::min();
  int32_t sampled = 0;
  // Samples up to 32 entries from the range's start, stopping at the End bound, and tracks the
  // lowest and highest record page their references name.
  for (; found && sampled < kSampleEntries; ++sampled) {
    uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
    tree->ReadEntry(sessionID, path, key.data(), reference);
    if (candidate.End.Present &&
        !SatisfiesBound(sessionID, *keyRef, candidate.End, key.data(), reference))
      break;
    // The reference begins with the record's page number, read as a fixed 32-bit value.
    const auto pageNo = static_cast<int32_t>(DecodeFixed32(reference));
    lowPage = std::min(lowPage, pageNo);
    highPage = std::max(highPage, pageNo);
    found = tree->Next(sessionID, path);
  }
  // Fewer than two sampled entries show no spread.
  if (sampled < 2) return 0;
  // The share of the file the sampled pages span: pages 100 to 299 of a 1000-page file give 0.2.
  const double share =
      std::min(1.0, (static_cast<double>(highPage) - lowPage + 1) / static_cast<double>(filePages));
  const double recordPages = static_cast<double>(FTable.GetTableRecordCount()) / rowsPerPage;
  // Pages the cache holds are read once whatever the order.
  if (recordPages <= FTable.GetPageManager()->GetCacheCapacity()) return 0;
  // A batch reads each page its rows lie on once: those of the stretch, or one a row.
  const auto rowLimit = static_cast<double>(TVZRangeBatch::RowLimit(FTable.GetRecordBufferSize()));
  double batchRows = std::min<double>(TVZRangeBatch::kFirstRows, rowLimit);
  double pages = 0;
  // Batches start at kFirstRows (no more than the row limit) and double up to the limit; each
  // costs one page a row at most, or the spread's pages plus the pages its rows fill in order.
  for (double left = entries; left > 0;
       left -= batchRows, batchRows = std::min(batchRows * 2, rowLimit)) {
    const double rows = std::min(left, batchRows);
    pages += std::min(rows, share * recordPages + rows / rowsPerPage);
  }
  // Only pages beyond an in-order read count, weighted: 100 entries in one batch, 10 rows a page
  // and share 0.5 of 1000 record pages give min(100, 500 + 10) = 100 pages, minus 10, times 0.15 =
  // 13.5.
  return std::max(0.0, pages - entries / rowsPerPage) * kScatteredPageCost;
}

// A plan left empty scans in the cursor's own order.
void TVZTableScanPlanner::MakePlan(TVZCursor& cursor, TVZScanPlan& plan) {
  plan = TVZScanPlan();
  plan.TableState = FTable.GetTableState();
  // DISTINCT compares neighbours in the cursor's index order.
  if (cursor.IsDistinctApplied()) return;
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  std::vector<TScanCandidate> candidates;
  // The cursor's range on its own index becomes the first candidate, its exclusive ends mapped to
  // scGreater and scLower.
  if (cursor.IsRangeApplied() && cursor.GetIndexID() != -1) {
    if (TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(cursor.GetIndexID())) {
      TScanCandidate range;
      range.IndexID = cursor.GetIndexID();
      range.FromRange = true;
      if (cursor.GetRange().Start != nullptr) {
        range.Start.Present = true;
        range.Start.Condition = cursor.GetRange().StartExclusive ? scGreater : scGreaterEqual;
        range.Start.KeyFieldCount = cursor.GetRange().StartKeyFieldCount;
        MakeBoundKey(*keyRef, cursor.GetRange().Start.get(), range.Start);
      }
      if (cursor.GetRange().End != nullptr) {
        range.End.Present = true;
        range.End.Condition = cursor.GetRange().EndExclusive ? scLower : scLowerEqual;
        range.End.KeyFieldCount = cursor.GetRange().EndKeyFieldCount;
        MakeBoundKey(*keyRef, cursor.GetRange().End.get(), range.End);
      }
      candidates.push_back(std::move(range));
    }
  }
  CollectOfferCandidates(cursor, candidates);
  if (candidates.empty()) return;
  const auto take = [&](TScanCandidate& candidate) {
    plan.IndexID = candidate.IndexID;
    plan.Start = std::move(candidate.Start);
    plan.End = std::move(candidate.End);
    plan.FromRange = candidate.FromRange;
  };
  // An equality on a key that names one record at most wins at once.
  for (TScanCandidate& candidate : candidates) {
    if (!candidate.HasEqual) continue;
    const TVZIndexDef* index = FTable.GetIndexManager().GetIndexDef(candidate.IndexID);
    if (index == nullptr || index->GetColumnCount() != 1) continue;
    const TVZFieldDef* field =
        FTable.GetFieldDefs().GetFieldDefByName(index->GetIndexColumn(0).FFieldName);
    // An autoinc field's index counts as such a key even when not marked unique; it wins over the
    // cursor's range too, which must then still be checked on each record.
    if (index->FUnique || index->FPrimary || (field != nullptr && field->IsAutoInc())) {
      take(candidate);
      return;
    }
  }
  // A range, when present, is always first, so front() tells whether the view has one; alone, it
  // is taken without costing.
  const bool hasRange = candidates.front().FromRange;
  if (hasRange && candidates.size() == 1) {
    take(candidates.front());
    return;
  }
  // Costs are in pages, and a candidate must cost less than recordCount pages to be chosen.
  const auto recordCount = static_cast<double>(FTable.GetTableRecordCount());
  const auto recordSize = static_cast<double>(FTable.GetRecordManager().GetDiskRecordBufferSize());
  const auto pageDataSize =
      static_cast<double>(std::max<uint16_t>(FTable.GetPageManager()->GetPageDataSize(), 1));
  const bool filterRemains = cursor.IsFilterApplied();
  int bestNo = -1;
  double bestCost = recordCount;
  for (size_t candidateNo = 0; candidateNo < candidates.size(); ++candidateNo) {
    const TScanCandidate& candidate = candidates[candidateNo];
    TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(candidate.IndexID);
    if (keyRef == nullptr) continue;
    const auto entries =
        static_cast<double>(EstimateRange(sessionID, candidate, static_cast<int64_t>(recordCount)));
    const double entrySize = keyRef->GetShortKeySize() + TVZRecordKeyRef::kRecordReferenceSize;
    // otherOrder: the cursor shows another index's order; otherRange: the cursor's range is not
    // the one this candidate scans, so each record must be read to check it.
    const bool otherOrder = cursor.GetIndexID() != -1 && cursor.GetIndexID() != candidate.IndexID;
    const bool otherRange = hasRange && !candidate.FromRange;
    // Entry pages always count; record pages and their scatter are added when each row must be
    // read. With 500 entries of 20 bytes, 200-byte records, 4000-byte pages and a filter: 2.5 + 25
    // = 27.5 pages before scatter.
    double cost = entries * entrySize / pageDataSize;
    if (filterRemains || otherRange || otherOrder) {
      cost += entries * recordSize / pageDataSize;
      cost += EstimateScatter(sessionID, candidate, entries, pageDataSize / recordSize);
    }
    // Another order counts the entry pages a second time.
    if (otherOrder) cost += entries * entrySize / pageDataSize;
    if (cost < bestCost) {
      bestCost = cost;
      bestNo = static_cast<int>(candidateNo);
    }
  }
  if (bestNo < 0) return;
  const auto count = static_cast<int64_t>(recordCount);
  // Half rounds up: 10001 records give 5001.
  const auto half = static_cast<double>(count - count / 2);
  // Half the table read in storage order costs its pages, in an index's order one page a record:
  // 10000 records of 200 bytes on 4000-byte pages with no index give 250 pages, so a 27.5-page
  // candidate is taken.
  const double fullRead = cursor.GetIndexID() == -1 ? half * recordSize / pageDataSize : half;
  if (fullRead < bestCost) return;
  take(candidates[static_cast<size_t>(bestNo)]);
}

// The key search scope hands keyRef the bound's key field count and full key for this search only;
// `first` picks the first or last entry meeting the condition.
bool TVZTableScanPlanner::FindWithBound(int32_t sessionID, TVZBTree& tree, TVZRecordKeyRef& keyRef,
                                        const TVZScanBound& bound, bool first, TVZKeyPath& path) {
  TVZKeySearchScope scope(keyRef, bound.KeyFieldCount, bound.FullKey.data());
  return tree.FindByCondition(sessionID, first, bound.Condition, bound.ShortKey.data(), path);
}

bool TVZTableScanPlanner::SatisfiesBound(int32_t sessionID, TVZRecordKeyRef& keyRef,
                                         const TVZScanBound& bound, const uint8_t* entryKey,
                                         const uint8_t* entryReference) {
  TVZKeySearchScope scope(keyRef, bound.KeyFieldCount, bound.FullKey.data());
  // The bound against the entry: the entry's order is the opposite.
  const int order = keyRef.CompareShortKeys(bound.ShortKey.data(), entryKey, entryReference,
                                            nullptr, sessionID, true);
  // For Start scGreaterEqual 5: entry 7 gives order < 0 and entry 5 gives 0, both pass; entry 3
  // gives order > 0 and fails.
  switch (bound.Condition) {
    case scEqual:
      return order == 0;
    case scGreater:
      return order < 0;
    case scGreaterEqual:
      return order <= 0;
    case scLower:
      return order > 0;
    case scLowerEqual:
      return order >= 0;
    // A bound with no condition rejects no entry.
    default:
      return true;
  }
}

// A bound carries both the short key the tree searches with and the full key handed to the search
// scope.
void TVZTableScanPlanner::MakeBoundKey(TVZRecordKeyRef& keyRef, const uint8_t* keyRecord,
                                       TVZScanBound& bound) {
  bound.ShortKey.resize(static_cast<size_t>(keyRef.GetShortKeySize()));
  bound.FullKey.resize(static_cast<size_t>(keyRef.GetFullKeySize()));
  keyRef.MakeShortKeyFromRecordBuffer(keyRecord, bound.ShortKey.data());
  keyRef.MakeFullKeyFromRecordBuffer(keyRecord, bound.FullKey.data());
}

// Resets the bitmap to one bit per record position, then steps through the planned scan once,
// marking each visible record.
void TVZTableScanPlanner::FillRecordBitmap(TVZCursor& cursor) {
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  TVZRecordBitmap& bitmap = cursor.RecordBitmap();
  // Positions run from 0 to the maximum, hence maximum + 1 bits.
  bitmap.Start(FTable.GetMaxPosition(sessionID) + 1);
  TVZScanPlan plan;
  // Under DISTINCT the plan stays empty and the steps follow the cursor's order; records go unread
  // only for the cursor's own range on its own index, with no filter and no DISTINCT.
  MakePlan(cursor, plan);
  // A range scan whose bounds are all the view asks for needs no record read.
  const bool readRecords = plan.IndexID == -1 || plan.IndexID != cursor.GetIndexID() ||
                           cursor.IsFilterApplied() || cursor.IsDistinctApplied() ||
                           !plan.FromRange;
  // Large enough for either the cursor's or the table's record layout.
  FFillRecord.assign(
      static_cast<size_t>(std::max(cursor.GetRecordBufferSize(), FTable.GetRecordBufferSize())), 0);
  // Duplicates under DISTINCT arrive next to each other in the cursor's index order; previous
  // holds the last record kept.
  std::vector<uint8_t> previous;
  TVZScanPosition position;
  TVZPageHold pageHold;
  while (FTable.Reader().Step(cursor, plan, position, grmNext, FFillRecord.data(), readRecords,
                              &pageHold) == grrOK) {
    if (readRecords &&
        !FTable.Reader().IsRecordVisible(cursor, FFillRecord.data(), position.RecordID))
      continue;
    if (cursor.IsDistinctApplied()) {
      if (!previous.empty() &&
          FTable.Reader().DistinctEqual(cursor, previous.data(), FFillRecord.data()))
        continue;
      previous = FFillRecord;
    }
    bitmap.Set(FTable.RecordIDToPosition(position.RecordID), true);
  }
  // Stamped with the table state the pass ran at; InternalGetRecordCount fills it again only once
  // IsValid fails for the current state.
  bitmap.Activate(FTable.GetTableState());
}

int64_t TVZTableScanPlanner::GetRecordCount(TVZCursor& cursor) {
  auto lock = FTable.Lock();
  // Refused access throws 20218; the guard ends granted access on every exit, exceptions included.
  if (!FTable.BeginTableAccess(cursor)) throw EVZException(20218, "Table is locked");
  TScopeGuard endAccess([&] { FTable.EndTableAccess(cursor); });
  return InternalGetRecordCount(cursor);
}

int64_t TVZTableScanPlanner::InternalGetRecordCount(TVZCursor& cursor) {
  // An unrestricted view counts the whole table, with no pass.
  if (!cursor.IsViewRestricted()) return FTable.GetTableRecordCount();
  if (!cursor.RecordBitmap().IsValid(FTable.GetTableState())) FillRecordBitmap(cursor);
  return cursor.RecordBitmap().GetCount();
}

}  // namespace vz
