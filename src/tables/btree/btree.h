// A B-tree of fixed-size entries over index pages (page type 12): the engine behind the
// table indexes, the record page index and the BLOB page index. It knows keys only
// through its key description (size, reference size, comparison).
//
// Entries are kept in (key, reference) order when the key description orders by
// reference (record indexes), in key order otherwise (page indexes, unique keys). Inner
// entry i leads to child i; its key is at most the first key of that subtree and at least
// the last key of the subtree before it (the key of entry 0 is never compared).
//
// Pages come from the page manager for the calling session and are handed back before
// each call returns; a damaged page raises an engine error before anything is changed on
// it. The tree object holds no page between calls and is used under the table lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/page_manager.h"
#include "tables/btree/btree_page.h"
#include "tables/btree/key_path.h"
#include "tables/btree/key_ref.h"
#include "tables/search_condition.h"

namespace vz {

// One inconsistency found by Verify: the page it was found on (-1 when none) and what.
struct TVZBTreeFinding {
  int32_t PageNo = -1;
  std::string What;
};

class TVZBTree {
 public:
  TVZBTree(TVZPageManager& pageManager, TVZBTreeKeyRef& keyRef);
  TVZBTree(const TVZBTree&) = delete;
  TVZBTree& operator=(const TVZBTree&) = delete;

  // Allocates an empty root leaf (owner `objectID` in its page header) and returns its
  // page number. Raises 20078 when the key description leaves room for fewer than four
  // entries a page.
  int32_t CreateIndex(int32_t sessionID, int32_t objectID = -1);
  // Uses the tree rooted at `rootPageNo` (-1: no tree yet).
  void OpenIndex(int32_t rootPageNo);
  int32_t GetRootPageNo() const { return FRootPageNo; }
  TVZBTreeKeyRef& GetKeyRef() const { return LKeyRef; }
  TVZPageManager& GetPageManager() const { return LPageManager; }
  // Frees every page but the root, which becomes an empty root leaf.
  void EmptyIndex(int32_t sessionID);
  // Frees every page; the tree has no root afterwards.
  void DropIndex(int32_t sessionID);

  void InsertEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference);
  // Adds entries laid end to end (key, then reference), in any order; entries that compare
  // equal keep the order they came in. An empty tree is built bottom-up, page after page
  // filled evenly, instead of one descent from the root per entry; a tree that holds
  // entries takes them one by one in tree order. At most 2^32 - 1 entries a call.
  void InsertEntries(int32_t sessionID, const std::vector<uint8_t>& entries);
  // Removes the entry with an equal key and an equal reference (key alone when the tree
  // does not order by reference); false, changing nothing, when there is none.
  bool DeleteEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference);
  // Positions on the entry with an equal key and reference.
  bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference, TVZKeyPath& path);
  // Positions on the first (or, with `first` false, the last) entry whose key satisfies
  // `condition` relative to `key`; false when none does.
  bool FindByCondition(int32_t sessionID, bool first, TVZSearchCondition condition,
                       const uint8_t* key, TVZKeyPath& path);
  bool GetFirstPosition(int32_t sessionID, TVZKeyPath& path);
  bool GetLastPosition(int32_t sessionID, TVZKeyPath& path);
  // One entry forward or back; false (path unchanged) at the end or the beginning.
  bool Next(int32_t sessionID, TVZKeyPath& path);
  bool Prior(int32_t sessionID, TVZKeyPath& path);

  // Copies the key and/or reference of the entry at `path` (either may be null).
  void ReadEntry(int32_t sessionID, const TVZKeyPath& path, uint8_t* key, uint8_t* reference);
  void UpdateReference(int32_t sessionID, const TVZKeyPath& path, const uint8_t* reference);
  // Reads and rewrites the reference of the entry at `path` in one visit: `change` gets it in
  // place, may overwrite it, and answers whether it did (the page is then marked changed).
  void ChangeReference(int32_t sessionID, const TVZKeyPath& path,
                       const std::function<bool(uint8_t* reference)>& change);
  // ChangeReference for a `path` kept from an earlier search: changes nothing and answers
  // false unless the leaf still holds `key` at that position.
  bool ChangeReferenceIfKey(int32_t sessionID, const TVZKeyPath& path, const uint8_t* key,
                            const std::function<bool(uint8_t* reference)>& change);
  // The entry of the leaf at the end of `path` nearest its last entry (`backwards`) or its
  // first whose reference starts with a 16-bit counter below `limit`; its key is copied to
  // `key` and the counter lands in `counter`. -1 when no entry has one. The page is fetched
  // once.
  int32_t FindLeafCounterBelow(int32_t sessionID, const TVZKeyPath& path, bool backwards,
                               int32_t limit, uint8_t* key, int32_t& counter);

  // Entries before the one at `path`, counted along the leaf level.
  int64_t GetEntryNumber(int32_t sessionID, const TVZKeyPath& path);
  // Positions on the entry with `entryNumber` entries before it; false past the end.
  bool GetPositionByEntryNumber(int32_t sessionID, int64_t entryNumber, TVZKeyPath& path);
  int64_t CountEntries(int32_t sessionID);
  // Where `path` lies in the tree, from 0 up to (not including) 1.
  static double GetApproxPosition(const TVZKeyPath& path);
  // Estimated entries from the first satisfying (lowCondition, lowKey) to the last
  // satisfying (highCondition, highKey), scaled to `recordCount` and kept within
  // 0..recordCount. Raises 20125 without a root.
  int64_t GetApproxRangeCount(int32_t sessionID, TVZSearchCondition lowCondition,
                              const uint8_t* lowKey, TVZSearchCondition highCondition,
                              const uint8_t* highKey, int64_t recordCount);
  int32_t GetMaxEntriesPerPage() const;
  int32_t GetLeafEntriesPerPage() const;

  // Walks the whole tree and reports what is inconsistent (page headers, flags, levels,
  // sibling links, key order within and across pages, separators, shared or looping
  // pages) instead of raising; at most `maxFindings`. `pages`, when given, receives every
  // page the walk reached, so that a checker can tell which pages the tree owns.
  std::vector<TVZBTreeFinding> Verify(int32_t sessionID, size_t maxFindings = 100,
                                      std::vector<int32_t>* pages = nullptr);

 private:
  class THeldPage;
  struct TBoundSearch;

  void RequireRoot(int32_t errorCode) const;
  bool LocateEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                   TVZKeyPath& path, int32_t errorCode);
  int ComparePair(int32_t sessionID, const uint8_t* key1, const uint8_t* reference1,
                  const uint8_t* key2, const uint8_t* reference2) const;
  // Descends to the leaf where (key, reference) belongs; the leaf item's entry number is
  // the first entry not below the pair (`upper`: not below or equal).
  void DescendToPair(int32_t sessionID, const uint8_t* key, const uint8_t* reference, bool upper,
                     TVZKeyPath& path, int32_t errorCode);
  // Whether the subtree at `pageNo` starts with an entry at or below (key, reference).
  bool SubtreeStartsAtOrBelow(int32_t sessionID, int32_t pageNo, const uint8_t* key,
                              const uint8_t* reference, int32_t depth);
  // First (or last) key, and reference, of a subtree; false when it is empty.
  bool EdgeEntryOfSubtree(int32_t sessionID, int32_t pageNo, bool last, int32_t depth,
                          std::vector<uint8_t>& key, std::vector<uint8_t>* reference);
  bool FindBound(int32_t sessionID, const uint8_t* key, bool upper, TVZKeyPath& path);
  bool EdgePosition(int32_t sessionID, bool last, TVZKeyPath& path);
  void DescendEdge(int32_t sessionID, int32_t pageNo, bool last, int32_t level, TVZKeyPath& path,
                   int32_t errorCode);
  bool Step(int32_t sessionID, TVZKeyPath& path, bool forward);

  void InsertIntoLevel(int32_t sessionID, TVZKeyPath& path, int32_t level, int32_t position,
                       const uint8_t* entry);
  using TEntryAt = std::function<const uint8_t*(size_t)>;
  // Builds the tree below the empty root from `count` entries in tree order.
  void LoadIntoEmptyRoot(int32_t sessionID, size_t count, const TEntryAt& entryAt);
  // Lays the entries out on new pages of one level, linked left to right; returns the
  // entries of the level above (each page's first key and its number).
  std::vector<uint8_t> FillLevel(int32_t sessionID, bool isLeaf, int32_t objectID, size_t count,
                                 const TEntryAt& entryAt);
  void Rebalance(int32_t sessionID, TVZKeyPath& path, int32_t level);
  void MergeIntoLeft(int32_t sessionID, TVZKeyPath& path, int32_t level, THeldPage& page,
                     THeldPage& left);
  void MergeIntoRight(int32_t sessionID, TVZKeyPath& path, int32_t level, THeldPage& page,
                      THeldPage& right);
  void CollapseRoot(int32_t sessionID);
  void FreePages(int32_t sessionID, bool keepRoot);
  int32_t FirstLeafPageNo(int32_t sessionID);

  // Scratch for an entry's key and reference: one pair for searches and lookups, one for
  // the bound search they call.
  std::vector<uint8_t>& EntryKey() { return Sized(FEntryKey, LKeyRef.GetShortKeySize()); }
  std::vector<uint8_t>& EntryReference() {
    return Sized(FEntryReference, LKeyRef.GetReferenceSize());
  }
  static std::vector<uint8_t>& Sized(std::vector<uint8_t>& buffer, int32_t size) {
    buffer.resize(static_cast<size_t>(size));
    return buffer;
  }

  TVZPageManager& LPageManager;
  TVZBTreeKeyRef& LKeyRef;
  int32_t FRootPageNo = -1;
  std::vector<uint8_t> FEntryKey;
  std::vector<uint8_t> FEntryReference;
  std::vector<uint8_t> FBoundKey;
  std::vector<uint8_t> FBoundReference;
};

}  // namespace vz
