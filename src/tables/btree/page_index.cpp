/*
 * Keeps one B-tree entry per page, mapping a 4-byte page-number key to a 2-byte counter, and
 * builds record and BLOB bookkeeping on top of it. Counters must stay within 0..0xFFFF. Writing 0
 * deletes the entry, and a change outside that range raises 20106. Lookups and walks drop the room
 * hint first, and within this file only FindPageWithRoom sets it. FindPageWithRoom leaves its
 * search path in FRoomHint, so the ChangeCounter call that follows for the same session and page
 * can rewrite the leaf entry without a fresh descent. Record numbers are worked out by summing
 * counters in page order.
 */
#include "tables/btree/page_index.h"

#include <array>
#include <cstring>

#include "storage/coding.h"
#include "storage/exception.h"

namespace vz {
namespace {

using TPageKey = std::array<uint8_t, TVZPageKeyRef::kKeySize>;
using TCounter = std::array<uint8_t, TVZPageKeyRef::kCounterSize>;

// Encodes the page number as a fixed 4-byte key; a negative number is stored as its unsigned bit
// pattern.
TPageKey PageKey(int32_t pageNo) {
  TPageKey key{};
  EncodeFixed32(key.data(), static_cast<uint32_t>(pageNo));
  return key;
}

// Packs a counter into the 2-byte reference; the cast wraps anything above 0xFFFF, so callers pass
// only values that the range check has accepted.
TCounter Counter(int32_t value) {
  TCounter counter{};
  EncodeFixed16(counter.data(), static_cast<uint16_t>(value));
  return counter;
}

// The largest value a 2-byte counter holds; ChangeCounter rejects any result above it.
constexpr int32_t kLargestCounter = 0xFFFF;

}  // namespace

// FTree keeps a reference to FKeyRef; FKeyRef is declared before FTree, so it is built first.
TVZBTreePageIndex::TVZBTreePageIndex(TVZPageManager& pageManager) : FTree(pageManager, FKeyRef) {}

int32_t TVZBTreePageIndex::CreateIndex(int32_t sessionID, int32_t objectID) {
  return FTree.CreateIndex(sessionID, objectID);
}

// Exact-match search on the encoded key; only the reference is read (the key buffer is null) and
// decoded as 16 bits.
int32_t TVZBTreePageIndex::GetCounter(int32_t sessionID, int32_t pageNo) {
  // Any other lookup invalidates the hint, so only the store right after FindPageWithRoom can use
  // it.
  ForgetRoomHint();
  TVZKeyPath path;
  const TPageKey key = PageKey(pageNo);
  if (!FTree.FindByCondition(sessionID, true, TVZSearchCondition::scEqual, key.data(), path)) {
    return -1;
  }
  TCounter counter{};
  FTree.ReadEntry(sessionID, path, nullptr, counter.data());
  return DecodeFixed16(counter.data());
}

void TVZBTreePageIndex::SetCounter(int32_t sessionID, int32_t pageNo, int32_t counter) {
  // Ignores the current value; 0 removes the entry, and a negative value or one above 0xFFFF
  // raises 20106 through ChangeCounter's check.
  ChangeCounter(sessionID, pageNo, [counter](int32_t) { return counter; });
}

void TVZBTreePageIndex::ChangeCounter(int32_t sessionID, int32_t pageNo,
                                      const std::function<int32_t(int32_t counter)>& change) {
  const TPageKey key = PageKey(pageNo);
  // Wraps the caller's change with the range check; an unlisted page is passed -1, so a change
  // that returns its input unchanged raises.
  const auto checked = [&change](int32_t current) {
    const int32_t counter = change(current);
    if (counter < 0 || counter > kLargestCounter) {
      throw EVZException(20106, "Cannot add data item to page. Page is full");
    }
    return counter;
  };
  // The entry's counter is read and rewritten while its leaf is held; a counter of 0 takes
  // the entry out instead. The lambda holds one pointer, so no std::function allocates.
  struct {
    TCounter Stored{};
    bool Remove = false;
    bool Reached = false;
  } state;
  // Runs on the entry's reference bytes while the leaf is held. It saves the old bytes for a later
  // DeleteEntry, then writes the new counter and answers true, or leaves the bytes untouched and
  // answers false when the new counter is 0.
  const auto rewrite = [&checked, s = &state](uint8_t* reference) {
    // Set before the change runs, so an exception from `change` or from the range check counts as
    // having reached the entry and is rethrown below.
    s->Reached = true;
    std::memcpy(s->Stored.data(), reference, s->Stored.size());
    const int32_t counter = checked(DecodeFixed16(reference));
    s->Remove = counter == 0;
    if (s->Remove) return false;
    EncodeFixed16(reference, static_cast<uint16_t>(counter));
    return true;
  };
  // The hint applies only to the same session and page; for example, a hint left for page 7 is
  // ignored when page 9 is changed.
  const bool hinted =
      FRoomHint.Valid && FRoomHint.SessionID == sessionID && FRoomHint.PageNo == pageNo;
  // Forgotten before use, so a failure below cannot leave it valid for a later call.
  ForgetRoomHint();
  bool changed = false;
  if (hinted) {
    // A hint left by a search whose store then failed may name a leaf a rollback took away:
    // an error before the entry was reached means the hint is passed over, not the change.
    try {
      // A false answer leaves `changed` false and sends the change to the full search below.
      changed = FTree.ChangeReferenceIfKey(sessionID, FRoomHint.Path, key.data(), rewrite);
    } catch (const EVZException&) {
      if (state.Reached) throw;
    }
  }
  if (!changed) {
    TVZKeyPath path;
    if (!FTree.FindByCondition(sessionID, true, TVZSearchCondition::scEqual, key.data(), path)) {
      // An unlisted page gets change(-1): a positive answer lists the page, 0 leaves it unlisted,
      // and a negative answer raises.
      const int32_t counter = checked(-1);
      if (counter > 0) FTree.InsertEntry(sessionID, key.data(), Counter(counter).data());
      return;
    }
    FTree.ChangeReference(sessionID, path, rewrite);
  }
  // Deletion waits until the reference callback has returned and names the exact entry by its
  // saved old counter bytes; it runs whether the hint path or the full search made the change.
  if (state.Remove) FTree.DeleteEntry(sessionID, key.data(), state.Stored.data());
}

// Reads only the key of the first entry; an empty tree gives -1.
int32_t TVZBTreePageIndex::GetFirstPage(int32_t sessionID) {
  ForgetRoomHint();
  TVZKeyPath path;
  if (!FTree.GetFirstPosition(sessionID, path)) return -1;
  TPageKey key{};
  FTree.ReadEntry(sessionID, path, key.data(), nullptr);
  return static_cast<int32_t>(DecodeFixed32(key.data()));
}

int32_t TVZBTreePageIndex::GetLastPage(int32_t sessionID) {
  ForgetRoomHint();
  TVZKeyPath path;
  if (!FTree.GetLastPosition(sessionID, path)) return -1;
  TPageKey key{};
  FTree.ReadEntry(sessionID, path, key.data(), nullptr);
  return static_cast<int32_t>(DecodeFixed32(key.data()));
}

int32_t TVZBTreePageIndex::GetNextPage(int32_t sessionID, int32_t currentPageNo) {
  ForgetRoomHint();
  TVZKeyPath path;
  TPageKey key = PageKey(currentPageNo);
  // Looks for the first key strictly greater than currentPageNo, so that page need not be listed;
  // the key buffer is reused to receive the key found.
  if (!FTree.FindByCondition(sessionID, true, TVZSearchCondition::scGreater, key.data(), path)) {
    return -1;
  }
  FTree.ReadEntry(sessionID, path, key.data(), nullptr);
  return static_cast<int32_t>(DecodeFixed32(key.data()));
}

int32_t TVZBTreePageIndex::GetPriorPage(int32_t sessionID, int32_t currentPageNo) {
  ForgetRoomHint();
  TVZKeyPath path;
  TPageKey key = PageKey(currentPageNo);
  // The nearest listed page below currentPageNo, or -1 when there is none.
  if (!FTree.FindByCondition(sessionID, false, TVZSearchCondition::scLower, key.data(), path)) {
    return -1;
  }
  FTree.ReadEntry(sessionID, path, key.data(), nullptr);
  return static_cast<int32_t>(DecodeFixed32(key.data()));
}

// Reads each entry's key and counter from the first entry onward, and stops when the visitor
// answers false or Next answers false.
void TVZBTreePageIndex::ForEachEntry(int32_t sessionID,
                                     const std::function<bool(int32_t, int32_t)>& visit) {
  ForgetRoomHint();
  TVZKeyPath path;
  if (!FTree.GetFirstPosition(sessionID, path)) return;
  // Each step moves forwards, so a damaged tree cannot make this walk revisit entries
  // forever; it ends at the last entry or raises.
  do {
    TPageKey key{};
    TCounter counter{};
    FTree.ReadEntry(sessionID, path, key.data(), counter.data());
    if (!visit(static_cast<int32_t>(DecodeFixed32(key.data())), DecodeFixed16(counter.data()))) {
      return;
    }
  } while (FTree.Next(sessionID, path));
}

int64_t TVZBTreePageIndex::SumCounters(int32_t sessionID) {
  int64_t sum = 0;
  // The sum is 64-bit because many pages, each holding up to 0xFFFF, can exceed the int32 range.
  ForEachEntry(sessionID, [&sum](int32_t, int32_t counter) {
    sum += counter;
    return true;
  });
  return sum;
}

// Tries the last leaf, then the first leaf. FindLeafCounterBelow scans one leaf for a counter
// below `limit` and answers its entry number, or a negative number when it finds none.
int32_t TVZBTreePageIndex::FindPageWithRoom(int32_t sessionID, int32_t limit, int32_t& counter) {
  // Reading the leaf once instead of stepping entry by entry: a full last leaf is walked
  // whenever its pages are all full, which an append-only table meets every few inserts.
  ForgetRoomHint();
  // The search positions straight in the hint's path: a path spans every possible level,
  // and building one per search and copying it over cost more than the leaf scan.
  TVZKeyPath& path = FRoomHint.Path;
  // For example, with pages 1..100 listed and only page 3 below the limit, the last leaf fails,
  // and page 3 is found only if it lies in the first leaf.
  for (const bool fromEnd : {true, false}) {
    if (!(fromEnd ? FTree.GetLastPosition(sessionID, path)
                  : FTree.GetFirstPosition(sessionID, path))) {
      // An empty tree has no position, so -1 is returned at once.
      return -1;
    }
    TPageKey key{};
    int32_t found = 0;
    const int32_t entryNo =
        FTree.FindLeafCounterBelow(sessionID, path, fromEnd, limit, key.data(), found);
    if (entryNo >= 0) {
      const auto pageNo = static_cast<int32_t>(DecodeFixed32(key.data()));
      // Points the hint path at the entry found, so that ChangeCounter's rewrite lands on it.
      path.Leaf().EntryNo = entryNo;
      FRoomHint.SessionID = sessionID;
      FRoomHint.PageNo = pageNo;
      FRoomHint.Valid = true;
      counter = found;
      return pageNo;
    }
  }
  // Leaves between the first and the last are not examined, so -1 does not prove that no listed
  // page has room.
  return -1;
}

bool TVZBTreeRecordPageIndex::FindPageForNewRecord(int32_t sessionID, int32_t maxRecordsOnPage,
                                                   int32_t& pageNo) {
  int32_t count = 0;
  // A page qualifies when its record count is below maxRecordsOnPage.
  pageNo = FindPageWithRoom(sessionID, maxRecordsOnPage, count);
  return pageNo != -1;
}

void TVZBTreeRecordPageIndex::AddRecord(int32_t sessionID, int32_t pageNo, int32_t addCount,
                                        int32_t maxRecordsOnPage) {
  // An unlisted page (-1) counts as 0; for example, count 3, addCount 2 and max 10 give 5.
  ChangeCounter(sessionID, pageNo, [addCount, maxRecordsOnPage](int32_t count) {
    if (count >= maxRecordsOnPage) {
      throw EVZException(20106, "Cannot add data item to page. Page is full");
    }
    return (count < 0 ? 0 : count) + addCount;
  });
}

void TVZBTreeRecordPageIndex::DeleteRecord(int32_t sessionID, int32_t pageNo,
                                           int32_t newItemCount) {
  // Goes through SetCounter, so 0 removes the page's entry.
  SetCounter(sessionID, pageNo, newItemCount);
}

// Walks the counts in page order. For example, with counts 4 and 5 on pages 10 and 20, recNo 7
// skips page 10 (sum 4) and stops at page 20 because 4 + 5 > 6, giving recNoOnPage 7 - 1 - 4 = 2.
void TVZBTreeRecordPageIndex::GetRecordByRecNo(int32_t sessionID, int64_t recNo, int32_t& pageNo,
                                               int32_t& recNoOnPage) {
  pageNo = -1;
  recNoOnPage = -1;
  int64_t sum = 0;
  // A recNo below 1 skips the walk, so pageNo stays -1 and the call raises.
  if (recNo >= 1) {
    ForEachEntry(sessionID, [&](int32_t listedPage, int32_t count) {
      if (sum + count > recNo - 1) {
        pageNo = listedPage;
        recNoOnPage = static_cast<int32_t>(recNo - 1 - sum);
        return false;
      }
      sum += count;
      return true;
    });
  }
  // Also raised when recNo lies past the sum of all counts.
  if (pageNo == -1) throw EVZException(20113, "Cannot set RecNo greater than RecordCount");
}

// Adds up the counts of the pages listed before pageNo; for example, counts 4 then 5 with pageNo
// the second page and recNoOnPage 2 give 4 + 2 + 1 = 7.
int64_t TVZBTreeRecordPageIndex::GetRecNoByRecord(int32_t sessionID, int32_t pageNo,
                                                  int32_t recNoOnPage) {
  int64_t before = 0;
  int64_t result = -1;
  ForEachEntry(sessionID, [&](int32_t listedPage, int32_t count) {
    if (listedPage == pageNo) {
      result = before + recNoOnPage + 1;
      return false;
    }
    before += count;
    return true;
  });
  return result;
}

void TVZBTreeRecordPageIndex::Validate(int32_t sessionID, int64_t storedRecordCount) {
  // Compares the sum of all page counts with the stored record count.
  const int64_t counted = SumCounters(sessionID);
  if (counted != storedRecordCount) {
    throw EVZException(20292,
                       "Invalid table RecordPageIndex or MostUpdated. "
                       "RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d",
                       {counted, storedRecordCount});
  }
}

// Same search, with the used bytes discarded.
bool TVZBTreeBlobPageIndex::FindPageForNewBlob(int32_t sessionID, int32_t blobSize,
                                               int32_t& pageNo) {
  int32_t used = 0;
  return FindPageForNewBlob(sessionID, blobSize, pageNo, used);
}

bool TVZBTreeBlobPageIndex::FindPageForNewBlob(int32_t sessionID, int32_t blobSize, int32_t& pageNo,
                                               int32_t& used) {
  // used + blobSize < dataSize - 2
  const int32_t dataSize = FTree.GetPageManager().GetPageDataSize();
  // The limit is dataSize - 2 - blobSize, so a page qualifies when used + blobSize < dataSize - 2;
  // for example, data size 4000 and blobSize 122 give limit 3876.
  pageNo = FindPageWithRoom(sessionID, dataSize - 2 - blobSize, used);
  return pageNo != -1;
}

void TVZBTreeBlobPageIndex::AddBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) {
  // An unlisted page (-1) starts from 0; a total above 0xFFFF raises 20106 through ChangeCounter.
  ChangeCounter(sessionID, pageNo,
                [blobSize](int32_t used) { return (used < 0 ? 0 : used) + blobSize; });
}

void TVZBTreeBlobPageIndex::DeleteBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) {
  // GetCounter answers -1 for an unlisted page, which fails the used < 0 test.
  const int32_t used = GetCounter(sessionID, pageNo);
  if (used < 0 || blobSize < 0 || blobSize > used) {
    throw EVZException(20078, "Index error: invalid params");
  }
  // A result of 0 removes the page's entry.
  SetCounter(sessionID, pageNo, used - blobSize);
}

}  // namespace vz
