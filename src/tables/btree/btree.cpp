/*
 * Keeps a B-tree index on pages of type ptTableIndex. Leaves hold fixed-size short keys with
 * references, and inner pages hold short keys with 4-byte child page numbers. Searches go down
 * from FRootPageNo and record a TVZKeyPath: the page, entry and entry count at each level. Later
 * calls such as ReadEntry, Next/Prior, ChangeReference and GetEntryNumber read that path. Inserts
 * split full pages upward along the path; deletes merge thin pages into a sibling and collapse a
 * root left with one child. Pages on one level are linked left and right, with -1 ending the
 * chain, and every page is read through THeldPage, which fetches and checks it for one scope.
 */
#include "tables/btree/btree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_set>

#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/fetched_page.h"

namespace vz {
namespace {

// Only the listed codes get the "Index error" prefix; every other code raises the plain message.
// Both raise with the caller's code.
[[noreturn]] void RaiseInvalidPageNumber(int32_t errorCode) {
  switch (errorCode) {
    case 20100:
    case 20102:
    case 20115:
    case 20116:
    case 20117:
    case 20118:
      throw EVZException(errorCode, "Index error: invalid page number");
    default:
      throw EVZException(errorCode, "Invalid page number");
  }
}

// Called inside THeldPage's initializer list, so a zero or negative page number raises before any
// fetch is tried.
int32_t ValidPageNo(int32_t pageNo, int32_t errorCode) {
  if (pageNo <= 0) RaiseInvalidPageNumber(errorCode);
  return pageNo;
}

// A key path that names no position (empty, or deeper than any index can be) is the caller's
// fault, reported with the code of the operation that got it.
void RequirePosition(const TVZKeyPath& path, int32_t errorCode) {
  if (path.Count <= 0 || path.Count > kMaxKeyPathLevels) {
    throw EVZException(errorCode, "Index error: invalid position");
  }
}

// Structural faults the tree finds in itself share this message; only the code tells them apart.
[[noreturn]] void RaiseInternalError(int32_t errorCode) {
  throw EVZException(errorCode, "Internal index error");
}

// Levels count from 0 at the root. This bounds every descent, so a loop of child links stops with
// 20024. It also keeps path.Items indexed below kMaxKeyPathLevels, the same bound RequirePosition
// puts on path.Count.
void CheckDepth(int32_t level) {
  if (level >= kMaxKeyPathLevels) RaiseInternalError(20024);
}

// Only the page at the top of a descent is marked as root: a root below means a loop, an
// unmarked top page a damaged root, which a split or merge must not take for a child.
// The first position in [low, high) whose entry does not lie before the target; `before`
// holds on a prefix of the range, as it does for entries in key order.
template <typename TBefore>
int32_t FirstNotBefore(int32_t low, int32_t high, TBefore before) {
  // Binary search over a range split into a "before" prefix and the rest. Example: keys 10, 20, 30
  // with before = key < 20 gives middle 1, which is not before, so high becomes 1; then middle 0
  // is before, so low becomes 1. The result is 1.
  while (low < high) {
    // Written this way so low + high cannot overflow int32.
    const int32_t middle = low + (high - low) / 2;
    if (before(middle)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// A root flag below level 0 gets 20024, the code CheckDepth uses for loops. A missing root flag at
// level 0 gets 20020.
void CheckLevelFlag(const TVZBTreePage& page, int32_t level) {
  if (level > 0 && page.IsRoot()) RaiseInternalError(20024);
  if (level == 0 && !page.IsRoot()) RaiseInternalError(20020);
}

}  // namespace

// An index page held for a scope, checked against the tree when fetched.
class TVZBTree::THeldPage {
 public:
  // Constructed in declaration order: FFetched first, then FView over the fetched page with the
  // key and reference sizes of this tree.
  THeldPage(const TVZBTree& tree, int32_t sessionID, int32_t pageNo, int32_t errorCode)
      : FFetched(tree.LPageManager, sessionID, ValidPageNo(pageNo, errorCode),
                 TVZPageType::ptTableIndex),
        FView(FFetched.Get(), tree.LKeyRef.GetShortKeySize(), tree.LKeyRef.GetReferenceSize()) {
    // Runs the view's own check before the holder is usable; nothing here reads the page before
    // this call.
    FView.Check();
  }
  // Takes over a page just added (use count 1) and makes it an empty page of the tree.
  THeldPage(const TVZBTree& tree, TVZPage& added, bool isLeaf, int32_t objectID)
      : FFetched(tree.LPageManager, added),
        FView(added, tree.LKeyRef.GetShortKeySize(), tree.LKeyRef.GetReferenceSize()) {
    // The page is given the caller's object ID, laid out empty as a leaf or inner page, and marked
    // dirty so that layout is kept.
    added.SetObjectID(objectID);
    FView.Init(isLeaf);
    FFetched.MarkDirty();
  }
  // One holder per fetch. Holders are passed by reference, as in the merges, or moved through
  // unique_ptr, as in FillLevel.
  THeldPage(const THeldPage&) = delete;
  THeldPage& operator=(const THeldPage&) = delete;

  TVZBTreePage& operator*() { return FView; }
  TVZBTreePage* operator->() { return &FView; }
  int32_t PageNo() const { return FView.GetPageNo(); }
  void MarkDirty() { FFetched.MarkDirty(); }
  // The child of an inner entry, checked to be a plausible page other than this one.
  int32_t Child(int32_t position, int32_t errorCode) const {
    const int32_t child = FView.GetChildPageNo(position);
    // A child equal to its own page would make a descent revisit that page. A non-positive child
    // cannot name a page.
    if (child <= 0 || child == FView.GetPageNo()) RaiseInvalidPageNumber(errorCode);
    return child;
  }

 private:
  // Must stay declared before FView, because FView's initializer calls FFetched.Get().
  TVZFetchedPage FFetched;
  TVZBTreePage FView;
};

// Only references are kept. The root page number comes from CreateIndex or OpenIndex, and most
// calls check it with RequireRoot first.
TVZBTree::TVZBTree(TVZPageManager& pageManager, TVZBTreeKeyRef& keyRef)
    : LPageManager(pageManager), LKeyRef(keyRef) {}

// Inner capacity is the data area left after the page header, divided by key plus child reference
// and rounded down. Example: 4000 bytes with 20-byte entries gives 200.
int32_t TVZBTree::GetMaxEntriesPerPage() const {
  return (LPageManager.GetPageDataSize() - TVZBTreePage::kHeaderSize) /
         (LKeyRef.GetShortKeySize() + TVZBTreePage::kChildReferenceSize);
}

// Leaf capacity is the same division with the reference size in place of the child reference.
int32_t TVZBTree::GetLeafEntriesPerPage() const {
  return (LPageManager.GetPageDataSize() - TVZBTreePage::kHeaderSize) /
         (LKeyRef.GetShortKeySize() + LKeyRef.GetReferenceSize());
}

// A layout giving fewer than four entries a page on either level is rejected with 20078 before any
// page is added.
int32_t TVZBTree::CreateIndex(int32_t sessionID, int32_t objectID) {
  constexpr int32_t kFewestEntries = 4;
  if (LKeyRef.GetShortKeySize() <= 0 || LKeyRef.GetReferenceSize() <= 0 ||
      GetMaxEntriesPerPage() < kFewestEntries || GetLeafEntriesPerPage() < kFewestEntries) {
    throw EVZException(20078, "Index error: invalid params");
  }
  // The new page becomes an empty leaf that is also marked as root. Its number is the one
  // OpenIndex must later be given.
  THeldPage root(*this, LPageManager.AddPage(sessionID, TVZPageType::ptTableIndex), true, objectID);
  root->InitAsRoot();
  FRootPageNo = root.PageNo();
  return FRootPageNo;
}

// No check here. A zero or negative number surfaces at the next RequireRoot.
void TVZBTree::OpenIndex(int32_t rootPageNo) { FRootPageNo = rootPageNo; }

void TVZBTree::RequireRoot(int32_t errorCode) const {
  if (FRootPageNo <= 0) RaiseInvalidPageNumber(errorCode);
}

int TVZBTree::ComparePair(int32_t sessionID, const uint8_t* key1, const uint8_t* reference1,
                          const uint8_t* key2, const uint8_t* reference2) const {
  // Short keys decide first.
  const int byKey = LKeyRef.CompareShortKeys(key1, key2, reference2, reference1, sessionID, true);
  // References break a tie only when the index orders by reference and both are given. A null
  // reference makes the comparison key-only.
  if (byKey != 0 || !LKeyRef.GetOrderByReference() || reference1 == nullptr ||
      reference2 == nullptr) {
    return byKey;
  }
  return TVZBTreeKeyRef::CompareReferences(reference1, reference2, LKeyRef.GetReferenceSize());
}

// Follows the first or last child down to a leaf and copies that leaf entry's key, and its
// reference when asked. It is false when it meets an empty page. `depth` is the subtree's level,
// so CheckDepth keeps counting from there.
bool TVZBTree::EdgeEntryOfSubtree(int32_t sessionID, int32_t pageNo, bool last, int32_t depth,
                                  std::vector<uint8_t>& key, std::vector<uint8_t>* reference) {
  for (int32_t level = depth;; ++level) {
    CheckDepth(level);
    THeldPage page(*this, sessionID, pageNo, 20117);
    const int32_t count = page->GetEntryCount();
    if (count == 0) return false;
    const int32_t position = last ? count - 1 : 0;
    if (page->IsLeaf()) {
      key.assign(page->GetPKey(position), page->GetPKey(position) + LKeyRef.GetShortKeySize());
      if (reference != nullptr) {
        reference->assign(page->GetPReference(position),
                          page->GetPReference(position) + LKeyRef.GetReferenceSize());
      }
      return true;
    }
    pageNo = page.Child(position, 20117);
  }
}

// An empty subtree counts as starting at or below the pair, so the descent may still step past it.
bool TVZBTree::SubtreeStartsAtOrBelow(int32_t sessionID, int32_t pageNo, const uint8_t* key,
                                      const uint8_t* reference, int32_t depth) {
  std::vector<uint8_t> firstKey;
  std::vector<uint8_t> firstReference;
  // Needed because an inner separator holds only a short key. When that key equals the searched
  // one, only the child's first leaf entry shows where the pair sorts by reference.
  if (!EdgeEntryOfSubtree(sessionID, pageNo, false, depth, firstKey, &firstReference)) return true;
  return ComparePair(sessionID, key, reference, firstKey.data(), firstReference.data()) >= 0;
}

// Fills `path` from the root down. At the leaf, `upper` false gives the first entry not below the
// pair and true gives the first entry above it. Example: leaf pairs 10, 20, 20, 30 and a pair
// equal to the first 20 give entry 1, or entry 2 with `upper`.
void TVZBTree::DescendToPair(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                             bool upper, TVZKeyPath& path, int32_t errorCode) {
  path.Clear();
  int32_t pageNo = FRootPageNo;
  for (int32_t level = 0;; ++level) {
    CheckDepth(level);
    THeldPage page(*this, sessionID, pageNo, errorCode);
    CheckLevelFlag(*page, level);
    const int32_t count = page->GetEntryCount();
    // Each level is recorded before the next is fetched. Count grows with each level, so on return
    // its last item is the leaf.
    TVZKeyPathItem& item = path.Items[static_cast<size_t>(level)];
    item.PageNo = pageNo;
    item.EntryCount = count;
    path.Count = level + 1;
    if (page->IsLeaf()) {
      item.EntryNo = FirstNotBefore(0, count, [&](int32_t entryNo) {
        const int order = ComparePair(sessionID, key, reference, page->GetPKey(entryNo),
                                      page->GetPReference(entryNo));
        return order > 0 || (upper && order == 0);
      });
      return;
    }
    // An inner page with no entries has no child to follow.
    if (count == 0) throw EVZException(20112, "Index error: page is empty");
    // The last child whose subtree may start at or below the pair; entry 0 always may.
    item.EntryNo =
        FirstNotBefore(1, count,
                       [&](int32_t entryNo) {
                         // Separator 0 is never compared, because the search starts at 1. Example:
                         // separators (-, 20, 40) and key 30: entry 1 is before and entry 2 is
                         // not, so FirstNotBefore gives 2 and the child is entry 1.
                         const int order = LKeyRef.CompareShortKeys(
                             key, page->GetPKey(entryNo), nullptr, nullptr, sessionID, false);
                         if (order != 0) return order > 0;
                         // On an equal short key, the search goes right unless reference order
                         // says the pair sorts before that child's first entry.
                         return !LKeyRef.GetOrderByReference() ||
                                SubtreeStartsAtOrBelow(sessionID, page.Child(entryNo, errorCode),
                                                       key, reference, level + 1);
                       }) -
        1;
    pageNo = page.Child(item.EntryNo, errorCode);
  }
}

// The descent uses `upper`, so a new pair lands after any equal pairs already there.
void TVZBTree::InsertEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference) {
  RequireRoot(20119);
  TVZKeyPath path;
  DescendToPair(sessionID, key, reference, true, path, 20115);
  // After Sized, the member buffer holds the short key; the append below extends it with the
  // reference to make one leaf entry.
  std::vector<uint8_t>& entry = Sized(FEntryKey, LKeyRef.GetShortKeySize());
  std::memcpy(entry.data(), key, entry.size());
  entry.insert(entry.end(), reference, reference + LKeyRef.GetReferenceSize());
  // Starts at the leaf. A full leaf splits and passes a new entry to the level above.
  InsertIntoLevel(sessionID, path, path.Count - 1, path.Leaf().EntryNo, entry.data());
}

// `entries` holds packed key plus reference entries. A trailing partial entry is dropped by the
// division, and an empty input changes nothing.
void TVZBTree::InsertEntries(int32_t sessionID, const std::vector<uint8_t>& entries) {
  RequireRoot(20119);
  const size_t keySize = static_cast<size_t>(LKeyRef.GetShortKeySize());
  const size_t entrySize = keySize + static_cast<size_t>(LKeyRef.GetReferenceSize());
  const size_t count = entries.size() / entrySize;
  if (count == 0) return;
  // The sort permutes 32-bit indices, so larger counts are refused.
  if (count > std::numeric_limits<uint32_t>::max())
    throw EVZException(20078, "Index error: invalid params");
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0U);
  const uint8_t* base = entries.data();
  const auto orderedKeySize = static_cast<size_t>(LKeyRef.GetOrderedBytesSize());
  const bool byReference = LKeyRef.GetOrderByReference();
  // The byte form is used only when the key description provides one, and references take part
  // only at 6 bytes (a 4-byte page and 2-byte item number).
  if (orderedKeySize > 0 && (!byReference || LKeyRef.GetReferenceSize() == 6)) {
    // Keys and references in a form compared byte by byte: a sort makes some twenty
    // comparisons an entry, each far cheaper than one through the key description.
    const size_t orderedSize = orderedKeySize + (byReference ? 6 : 0);
    std::vector<uint8_t> ordered(count * orderedSize);
    for (size_t i = 0; i < count; ++i) {
      uint8_t* at = ordered.data() + i * orderedSize;
      const uint8_t* entry = base + i * entrySize;
      LKeyRef.MakeOrderedBytes(entry, at);
      if (!byReference) continue;
      // Flipping the top bit of the decoded page number lets an unsigned byte compare follow
      // signed order. Example: -1 (0xFFFFFFFF) becomes 0x7FFFFFFF and 1 becomes 0x80000001, so -1
      // sorts first.
      const uint32_t pageNo = DecodeFixed32(entry + keySize) ^ (uint32_t{1} << 31);
      const uint16_t itemNo = DecodeFixed16(entry + keySize + 4);
      uint8_t* reference = at + orderedKeySize;
      // Written most significant byte first so memcmp orders page and item numbers numerically.
      for (int b = 0; b < 4; ++b) reference[b] = static_cast<uint8_t>(pageNo >> (24 - 8 * b));
      reference[4] = static_cast<uint8_t>(itemNo >> 8);
      reference[5] = static_cast<uint8_t>(itemNo);
    }
    // The sort is stable, so entries that compare equal keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t left, uint32_t right) {
      return std::memcmp(ordered.data() + left * orderedSize, ordered.data() + right * orderedSize,
                         orderedSize) < 0;
    });
  } else {
    std::stable_sort(order.begin(), order.end(), [&](uint32_t left, uint32_t right) {
      const uint8_t* first = base + left * entrySize;
      const uint8_t* second = base + right * entrySize;
      return ComparePair(sessionID, first, first + keySize, second, second + keySize) < 0;
    });
  }
  // Maps a sorted position to its entry in the caller's buffer; the entries themselves are never
  // moved.
  const auto entryAt = [&](size_t position) { return base + order[position] * entrySize; };
  bool emptyRoot = false;
  {
    THeldPage root(*this, sessionID, FRootPageNo, 20115);
    emptyRoot = root->IsLeaf() && root->GetEntryCount() == 0;
  }
  // Only an empty leaf root is bulk-loaded. Any other tree takes the sorted entries one insert at
  // a time.
  if (emptyRoot) return LoadIntoEmptyRoot(sessionID, count, entryAt);
  for (size_t position = 0; position < count; ++position) {
    const uint8_t* entry = entryAt(position);
    InsertEntry(sessionID, entry, entry + keySize);
  }
}

// Builds the tree bottom-up. While a level's entries exceed one page, FillLevel packs them into
// new pages and returns their parent entries. The last level, small enough, goes into the root
// page itself, so the root keeps its page number.
void TVZBTree::LoadIntoEmptyRoot(int32_t sessionID, size_t count, const TEntryAt& entryAt) {
  int32_t objectID = -1;
  {
    THeldPage root(*this, sessionID, FRootPageNo, 20115);
    // New pages carry the root's object ID.
    objectID = root->GetPage().GetObjectID();
  }
  const size_t innerEntrySize =
      static_cast<size_t>(LKeyRef.GetShortKeySize()) + TVZBTreePage::kChildReferenceSize;
  std::vector<uint8_t> level;
  TEntryAt levelAt = entryAt;
  bool isLeaf = true;
  for (int32_t depth = 1;; ++depth) {
    // Example: 250 entries with leaf capacity 100 give 3 leaves. Their 3 parent entries fit an
    // inner root, so the loop ends after one round.
    const auto capacity =
        static_cast<size_t>(isLeaf ? GetLeafEntriesPerPage() : GetMaxEntriesPerPage());
    if (count <= capacity) break;
    // Each round adds a level above the root, so the depth is bounded like a descent's.
    if (depth >= kMaxKeyPathLevels) RaiseInternalError(20024);
    // FillLevel reads the current level through levelAt, which after the first round points into
    // `level`. The new entries are complete before `level` is replaced.
    std::vector<uint8_t> above = FillLevel(sessionID, isLeaf, objectID, count, levelAt);
    level = std::move(above);
    count = level.size() / innerEntrySize;
    // Captures `level` by reference so later rounds read the vector just moved in.
    levelAt = [&level, innerEntrySize](size_t position) {
      return level.data() + position * innerEntrySize;
    };
    isLeaf = false;
  }
  THeldPage root(*this, sessionID, FRootPageNo, 20115);
  root.MarkDirty();
  // Set before EntrySize is read, so entries are copied with the leaf or inner layout the root now
  // has.
  root->SetIsLeaf(isLeaf);
  const auto entrySize = static_cast<size_t>(root->EntrySize());
  for (size_t position = 0; position < count; ++position) {
    std::memcpy(root->Entry(static_cast<int32_t>(position)), levelAt(position), entrySize);
  }
  root->SetEntryCount(static_cast<int32_t>(count));
  // As after a split of the root: the first separator is never compared.
  if (!isLeaf) std::memset(root->GetPKey(0), 0, static_cast<size_t>(LKeyRef.GetShortKeySize()));
}

// Splits `count` entries into ceil(count / capacity) new pages, links them left to right in order,
// and returns one parent entry per page: the page's first key and its page number.
std::vector<uint8_t> TVZBTree::FillLevel(int32_t sessionID, bool isLeaf, int32_t objectID,
                                         size_t count, const TEntryAt& entryAt) {
  const auto keySize = static_cast<size_t>(LKeyRef.GetShortKeySize());
  const auto capacity =
      static_cast<size_t>(isLeaf ? GetLeafEntriesPerPage() : GetMaxEntriesPerPage());
  // Example: 250 entries at capacity 100 give 3 pages, holding entries 0-82, 83-165 and 166-249.
  const size_t pages = (count + capacity - 1) / capacity;
  std::vector<uint8_t> above(pages * (keySize + TVZBTreePage::kChildReferenceSize));
  // The previous page stays held until the next page exists, so both links can be set.
  std::unique_ptr<THeldPage> previous;
  for (size_t pageIndex = 0; pageIndex < pages; ++pageIndex) {
    // Even shares keep every page at least half full, as deletes expect of a page.
    const size_t from = count * pageIndex / pages;
    const size_t to = count * (pageIndex + 1) / pages;
    auto page = std::make_unique<THeldPage>(
        *this, LPageManager.AddPage(sessionID, TVZPageType::ptTableIndex), isLeaf, objectID);
    const auto entrySize = static_cast<size_t>((*page)->EntrySize());
    for (size_t position = from; position < to; ++position) {
      std::memcpy((*page)->Entry(static_cast<int32_t>(position - from)), entryAt(position),
                  entrySize);
    }
    (*page)->SetEntryCount(static_cast<int32_t>(to - from));
    uint8_t* parentEntry = above.data() + pageIndex * (keySize + TVZBTreePage::kChildReferenceSize);
    // For an inner page this is its first real separator, since FillLevel never zeroes key 0.
    std::memcpy(parentEntry, (*page)->GetPKey(0), keySize);
    EncodeFixed32(parentEntry + keySize, static_cast<uint32_t>(page->PageNo()));
    if (previous != nullptr) {
      (*previous)->SetRightPageNo(page->PageNo());
      (*page)->SetLeftPageNo(previous->PageNo());
    }
    previous = std::move(page);
  }
  return above;
}

// Inserts `entry` at `position` (0 to count) on the page recorded at `level`. A page with room
// opens a gap and takes it. A full page splits, and the new right page's entry goes up to the
// parent through the same call one level up.
void TVZBTree::InsertIntoLevel(int32_t sessionID, TVZKeyPath& path, int32_t level, int32_t position,
                               const uint8_t* entry) {
  THeldPage page(*this, sessionID, path.Items[static_cast<size_t>(level)].PageNo, 20115);
  const int32_t count = page->GetEntryCount();
  const int32_t entrySize = page->EntrySize();
  if (position < 0 || position > count) throw EVZException(20099, "Index error: invalid position");
  page.MarkDirty();
  if (count < page->Capacity()) {
    page->OpenGap(position, 1);
    std::memcpy(page->Entry(position), entry, static_cast<size_t>(entrySize));
    page->SetEntryCount(count + 1);
    return;
  }
  // Full: lay out all entries with the new one in a scratch buffer, then split them.
  const int32_t total = count + 1;
  // The count existing entries and the new one are laid out in order in a scratch buffer, so the
  // split is a plain cut.
  std::vector<uint8_t> all(static_cast<size_t>(total * entrySize));
  std::memcpy(all.data(), page->Entry(0), static_cast<size_t>(position * entrySize));
  std::memcpy(all.data() + position * entrySize, entry, static_cast<size_t>(entrySize));
  std::memcpy(all.data() + (position + 1) * entrySize, page->Entry(position),
              static_cast<size_t>((count - position) * entrySize));
  // Example: 10 entries plus one give total 11 and half 5, so 5 entries stay left and 6 go right.
  const int32_t half = total / 2;
  const bool isLeaf = page->IsLeaf();
  const int32_t objectID = page->GetPage().GetObjectID();
  const auto fill = [&](TVZBTreePage& target, int32_t from, int32_t entryCount) {
    std::memcpy(target.Entry(0), all.data() + from * entrySize,
                static_cast<size_t>(entryCount * entrySize));
    target.SetEntryCount(entryCount);
  };
  std::vector<uint8_t> parentEntry(static_cast<size_t>(LKeyRef.GetShortKeySize()) +
                                   TVZBTreePage::kChildReferenceSize);
  // The root keeps its page number. Its entries move to two new pages, and it becomes an inner
  // page over them, so the tree grows one level.
  if (page->IsRoot()) {
    if (path.Count >= kMaxKeyPathLevels) RaiseInternalError(20024);
    THeldPage left(*this, LPageManager.AddPage(sessionID, TVZPageType::ptTableIndex), isLeaf,
                   objectID);
    THeldPage right(*this, LPageManager.AddPage(sessionID, TVZPageType::ptTableIndex), isLeaf,
                    objectID);
    fill(*left, 0, half);
    fill(*right, half, total - half);
    left->SetRightPageNo(right.PageNo());
    right->SetLeftPageNo(left.PageNo());
    // Made inner before its entries are written, so they take the inner layout.
    page->SetIsLeaf(false);
    page->SetEntryCount(2);
    // Key 0 is zeroed because descents never compare it. Key 1 is the right page's first key.
    std::memset(page->GetPKey(0), 0, static_cast<size_t>(LKeyRef.GetShortKeySize()));
    page->SetChildPageNo(0, left.PageNo());
    page->UpdateKey(1, right->GetPKey(0));
    page->SetChildPageNo(1, right.PageNo());
    return;
  }
  // A page that is not the root cannot sit at level 0.
  if (level == 0) RaiseInternalError(20020);
  // The new page goes between this page and its old right neighbour. -1 means there is none, so no
  // neighbour's left link needs changing.
  const int32_t oldRight = page->GetRightPageNo();
  THeldPage created(*this, LPageManager.AddPage(sessionID, TVZPageType::ptTableIndex), isLeaf,
                    objectID);
  fill(*page, 0, half);
  fill(*created, half, total - half);
  created->SetLeftPageNo(page.PageNo());
  created->SetRightPageNo(oldRight);
  page->SetRightPageNo(created.PageNo());
  if (oldRight != -1) {
    THeldPage neighbour(*this, sessionID, oldRight, 20115);
    neighbour->SetLeftPageNo(created.PageNo());
    neighbour.MarkDirty();
  }
  std::memcpy(parentEntry.data(), created->GetPKey(0),
              static_cast<size_t>(LKeyRef.GetShortKeySize()));
  EncodeFixed32(parentEntry.data() + LKeyRef.GetShortKeySize(),
                static_cast<uint32_t>(created.PageNo()));
  // The new entry goes right after the parent's entry for this page, as recorded by the descent.
  // It may split the parent in turn.
  InsertIntoLevel(sessionID, path, level - 1,
                  path.Items[static_cast<size_t>(level - 1)].EntryNo + 1, parentEntry.data());
}

bool TVZBTree::FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                         TVZKeyPath& path) {
  RequireRoot(20126);
  // A missed pair reports false. Page faults during the descent use 20117.
  return LocateEntry(sessionID, key, reference, path, 20117);
}

bool TVZBTree::LocateEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                           TVZKeyPath& path, int32_t errorCode) {
  DescendToPair(sessionID, key, reference, false, path, errorCode);
  // Equal keys may be ordered by full keys rather than references: walk the run of equal
  // keys until the reference matches.
  std::vector<uint8_t>& entryKey = EntryKey();
  std::vector<uint8_t>& entryReference = EntryReference();
  TVZKeyPathItem& leaf = path.Leaf();
  // A lower bound past the leaf's last entry means the next candidate is the first entry of the
  // following leaf. Setting the last entry and stepping reaches it.
  if (leaf.EntryNo >= leaf.EntryCount) {
    if (leaf.EntryCount == 0) return false;
    leaf.EntryNo = leaf.EntryCount - 1;
    if (!Next(sessionID, path)) return false;
  }
  for (;;) {
    ReadEntry(sessionID, path, entryKey.data(), entryReference.data());
    // Short keys only. A different key ends the run of equal keys, so the pair is absent.
    if (LKeyRef.CompareShortKeys(key, entryKey.data(), entryReference.data(), reference, sessionID,
                                 true) != 0) {
      return false;
    }
    // Without reference order, any equal key is the match.
    if (!LKeyRef.GetOrderByReference() ||
        TVZBTreeKeyRef::CompareReferences(entryReference.data(), reference,
                                          LKeyRef.GetReferenceSize()) == 0) {
      path.PositionType = TVZKeyPathPosition::kppOnKey;
      return true;
    }
    if (!Next(sessionID, path)) return false;
  }
}

bool TVZBTree::DeleteEntry(int32_t sessionID, const uint8_t* key, const uint8_t* reference) {
  RequireRoot(20120);
  TVZKeyPath path;
  if (!LocateEntry(sessionID, key, reference, path, 20116)) {
    // A miss on an empty leaf raises 20025 instead of returning false.
    if (path.Count > 0 && path.Leaf().EntryCount == 0) {
      throw EVZException(20025, "Index error: page is empty");
    }
    return false;
  }
  {
    // The leaf is fetched again and the position checked against its current count. The scope
    // releases it before Rebalance fetches it.
    THeldPage leaf(*this, sessionID, path.Leaf().PageNo, 20116);
    if (path.Leaf().EntryNo >= leaf->GetEntryCount()) {
      throw EVZException(20107, "Index error: invalid position");
    }
    leaf->RemoveEntry(path.Leaf().EntryNo);
    leaf.MarkDirty();
  }
  // Rebalancing starts at the leaf and climbs while merges leave parents thin.
  Rebalance(sessionID, path, path.Count - 1);
  return true;
}

// At each level from `level` up, a page using at least half of its data area after the header
// stays. A thinner page merges into its left sibling if the two fit in one page, else into its
// right sibling. After a merge the parent lost an entry, so its level is checked next.
void TVZBTree::Rebalance(int32_t sessionID, TVZKeyPath& path, int32_t level) {
  for (; level >= 0; --level) {
    THeldPage page(*this, sessionID, path.Items[static_cast<size_t>(level)].PageNo, 20118);
    if (page->IsRoot()) {
      // An inner root left with one child is replaced by that child's contents.
      if (!page->IsLeaf() && page->GetEntryCount() == 1) {
        page.MarkDirty();
        CollapseRoot(sessionID);
      }
      return;
    }
    if (level == 0) RaiseInternalError(20020);
    const int32_t count = page->GetEntryCount();
    const int32_t entrySize = page->EntrySize();
    const int32_t dataSize = page->DataSize();
    // Example: with 4064 bytes after the header and 20-byte entries, the threshold is 2032, so 102
    // entries (2040 bytes) stay and 101 (2020 bytes) try to merge.
    if (count * entrySize >= (dataSize - TVZBTreePage::kHeaderSize) / 2) return;
    const auto fits = [&](THeldPage& sibling) {
      if (sibling->IsLeaf() != page->IsLeaf()) RaiseInternalError(20020);
      // An empty page always merges. Otherwise the combined entries plus one header must stay
      // below the data size.
      return count == 0 ||
             (count + sibling->GetEntryCount()) * entrySize + TVZBTreePage::kHeaderSize < dataSize;
    };
    const int32_t leftNo = page->GetLeftPageNo();
    const int32_t rightNo = page->GetRightPageNo();
    if (leftNo != -1) {
      THeldPage left(*this, sessionID, leftNo, 20118);
      // Sibling links must agree both ways before either page is changed.
      if (left->GetRightPageNo() != page.PageNo()) RaiseInternalError(20020);
      if (fits(left)) {
        MergeIntoLeft(sessionID, path, level, page, left);
        continue;
      }
    }
    if (rightNo != -1) {
      THeldPage right(*this, sessionID, rightNo, 20118);
      if (right->GetLeftPageNo() != page.PageNo()) RaiseInternalError(20020);
      if (fits(right)) {
        MergeIntoRight(sessionID, path, level, page, right);
        continue;
      }
    }
    return;
  }
}

// Appends the page's entries to its left sibling, relinks the chain past the page, removes the
// page's entry from its parent, and frees the page.
void TVZBTree::MergeIntoLeft(int32_t sessionID, TVZKeyPath& path, int32_t level, THeldPage& page,
                             THeldPage& left) {
  const int32_t count = page->GetEntryCount();
  const int32_t leftCount = left->GetEntryCount();
  const TVZKeyPathItem& parentItem = path.Items[static_cast<size_t>(level - 1)];
  THeldPage parent(*this, sessionID, parentItem.PageNo, 20118);
  // The parent entry recorded by the descent must still point at this page.
  if (parentItem.EntryNo >= parent->GetEntryCount() ||
      parent->GetChildPageNo(parentItem.EntryNo) != page.PageNo()) {
    RaiseInternalError(20020);
  }
  // An inner page's key 0 may be zeroed or out of date. Once it follows the left sibling's entries
  // it is compared, so it is set to the true first key of its subtree.
  if (!page->IsLeaf() && count > 0) {
    std::vector<uint8_t> firstKey;
    if (EdgeEntryOfSubtree(sessionID, page.Child(0, 20118), false, level + 1, firstKey, nullptr)) {
      page->UpdateKey(0, firstKey.data());
    }
  }
  left->CopyFrom(*page, 0, leftCount, count);
  left->SetEntryCount(leftCount + count);
  const int32_t rightNo = page->GetRightPageNo();
  left->SetRightPageNo(rightNo);
  left.MarkDirty();
  if (rightNo != -1) {
    THeldPage right(*this, sessionID, rightNo, 20118);
    right->SetLeftPageNo(left.PageNo());
    right.MarkDirty();
  }
  const int32_t entryNo = parentItem.EntryNo;
  parent->RemoveEntry(entryNo);
  parent.MarkDirty();
  // Removing the parent's entry 0 moves the parent's first key. The nearest ancestor whose path
  // entry is not 0 holds the separator for that subtree, so it takes the new key. Levels with
  // entry 0 defer to the one above.
  if (entryNo == 0 && parent->GetEntryCount() > 0) {
    // The parent's subtree now starts later: its separator further up follows.
    for (int32_t up = level - 2; up >= 0; --up) {
      const TVZKeyPathItem& item = path.Items[static_cast<size_t>(up)];
      if (item.EntryNo == 0) continue;
      THeldPage ancestor(*this, sessionID, item.PageNo, 20118);
      if (item.EntryNo >= ancestor->GetEntryCount()) RaiseInternalError(20020);
      ancestor->UpdateKey(item.EntryNo, parent->GetPKey(0));
      ancestor.MarkDirty();
      break;
    }
  }
  // Removed last, after every link and parent entry has moved off it.
  LPageManager.RemovePage(sessionID, page.PageNo());
}

// Moves the page's entries in front of its right sibling's, relinks the chain, moves the separator
// of the right sibling's subtree to the page's first key, removes the page's parent entry, and
// frees the page.
void TVZBTree::MergeIntoRight(int32_t sessionID, TVZKeyPath& path, int32_t level, THeldPage& page,
                              THeldPage& right) {
  const int32_t count = page->GetEntryCount();
  const int32_t rightCount = right->GetEntryCount();
  const TVZKeyPathItem& parentItem = path.Items[static_cast<size_t>(level - 1)];
  {
    // The parent is only checked here and then released. The separator loop below may fetch the
    // same page as its first ancestor, and the parent is fetched again at the end.
    THeldPage parent(*this, sessionID, parentItem.PageNo, 20118);
    if (parentItem.EntryNo >= parent->GetEntryCount() ||
        parent->GetChildPageNo(parentItem.EntryNo) != page.PageNo()) {
      RaiseInternalError(20020);
    }
  }
  // The right sibling's key 0 will follow the page's entries, so it is set to the true first key
  // of its subtree.
  if (!right->IsLeaf() && rightCount > 0) {
    std::vector<uint8_t> firstKey;
    if (EdgeEntryOfSubtree(sessionID, right.Child(0, 20118), false, level + 1, firstKey, nullptr)) {
      right->UpdateKey(0, firstKey.data());
    }
  }
  std::vector<uint8_t> pageFirstKey;
  // The page's first key, read before its entries move: taken directly on a leaf, or from the
  // leftmost leaf below an inner page. False when the page is empty.
  const bool hasFirstKey =
      count > 0 &&
      (page->IsLeaf()
           ? (pageFirstKey.assign(page->GetPKey(0), page->GetPKey(0) + LKeyRef.GetShortKeySize()),
              true)
           : EdgeEntryOfSubtree(sessionID, page.Child(0, 20118), false, level + 1, pageFirstKey,
                                nullptr));
  // Shifts the sibling's entries up by `count` to make room at the front.
  right->OpenGap(0, count);
  right->CopyFrom(*page, 0, 0, count);
  right->SetEntryCount(rightCount + count);
  const int32_t leftNo = page->GetLeftPageNo();
  right->SetLeftPageNo(leftNo);
  right.MarkDirty();
  if (leftNo != -1) {
    THeldPage left(*this, sessionID, leftNo, 20118);
    left->SetRightPageNo(right.PageNo());
    left.MarkDirty();
  }
  if (hasFirstKey) {
    // The right sibling's subtree now starts with this page's first key.
    for (int32_t up = level - 1; up >= 0; --up) {
      const TVZKeyPathItem& item = path.Items[static_cast<size_t>(up)];
      THeldPage ancestor(*this, sessionID, item.PageNo, 20118);
      if (item.EntryNo + 1 >= ancestor->GetEntryCount()) continue;
      ancestor->UpdateKey(item.EntryNo + 1, pageFirstKey.data());
      ancestor.MarkDirty();
      break;
    }
  }
  THeldPage parent(*this, sessionID, parentItem.PageNo, 20118);
  parent->RemoveEntry(parentItem.EntryNo);
  parent.MarkDirty();
  LPageManager.RemovePage(sessionID, page.PageNo());
}

// Each round copies the single child's header and entries into the root page, restores the root
// flag and clears the links, then frees the child. The root keeps its page number, and a chain of
// single-child levels collapses one per round.
void TVZBTree::CollapseRoot(int32_t sessionID) {
  for (int32_t round = 0; round < kMaxKeyPathLevels; ++round) {
    THeldPage root(*this, sessionID, FRootPageNo, 20118);
    if (root->IsLeaf() || root->GetEntryCount() != 1) return;
    const int32_t childNo = root.Child(0, 20118);
    {
      THeldPage child(*this, sessionID, childNo, 20118);
      const int32_t used = TVZBTreePage::kHeaderSize + child->GetEntryCount() * child->EntrySize();
      std::memcpy(root->GetPage().PageData(), child->GetPage().PageData(),
                  static_cast<size_t>(used));
      root->SetIsRoot(true);
      root->SetLeftPageNo(-1);
      root->SetRightPageNo(-1);
      root.MarkDirty();
    }
    // Runs after the child's holder has closed.
    LPageManager.RemovePage(sessionID, childNo);
  }
  RaiseInternalError(20024);
}

// Either output pointer may be null to skip that copy. The position is checked against the leaf as
// it is now, not as the path recorded it.
void TVZBTree::ReadEntry(int32_t sessionID, const TVZKeyPath& path, uint8_t* key,
                         uint8_t* reference) {
  RequirePosition(path, 20101);
  THeldPage leaf(*this, sessionID, path.Leaf().PageNo, 20104);
  if (!leaf->IsLeaf()) RaiseInternalError(20020);
  if (path.Leaf().EntryNo < 0 || path.Leaf().EntryNo >= leaf->GetEntryCount()) {
    throw EVZException(20103, "Index error: invalid position");
  }
  if (key != nullptr) {
    std::memcpy(key, leaf->GetPKey(path.Leaf().EntryNo),
                static_cast<size_t>(LKeyRef.GetShortKeySize()));
  }
  if (reference != nullptr) {
    std::memcpy(reference, leaf->GetPReference(path.Leaf().EntryNo),
                static_cast<size_t>(LKeyRef.GetReferenceSize()));
  }
}

// Scans the leaf of `path` from its first or last entry for the first reference whose leading
// 16-bit value is below `limit`. On a hit it sets `counter`, copies the key and returns the entry
// number. -1 means no hit or an empty leaf.
int32_t TVZBTree::FindLeafCounterBelow(int32_t sessionID, const TVZKeyPath& path, bool backwards,
                                       int32_t limit, uint8_t* key, int32_t& counter) {
  RequirePosition(path, 20101);
  THeldPage leaf(*this, sessionID, path.Leaf().PageNo, 20104);
  if (!leaf->IsLeaf()) RaiseInternalError(20020);
  const int32_t count = leaf->GetEntryCount();
  if (count <= 0) return -1;
  // Stepping a pointer by the entry size keeps the loop to a load and a compare per entry:
  // the page index walks whole leaves of full pages on an append-only table.
  const ptrdiff_t stride = backwards ? -leaf->EntrySize() : leaf->EntrySize();
  const uint8_t* reference = leaf->GetPReference(backwards ? count - 1 : 0);
  for (int32_t i = 0; i < count; ++i, reference += stride) {
    const int32_t value = DecodeFixed16(reference);
    if (value < limit) {
      counter = value;
      // Example: backwards over 3 entries, i = 0 is entry 2.
      const int32_t entryNo = backwards ? count - 1 - i : i;
      std::memcpy(key, leaf->GetPKey(entryNo), static_cast<size_t>(LKeyRef.GetShortKeySize()));
      return entryNo;
    }
  }
  return -1;
}

// The callback edits the reference in place. The page is marked dirty only when it reports a
// change.
void TVZBTree::ChangeReference(int32_t sessionID, const TVZKeyPath& path,
                               const std::function<bool(uint8_t* reference)>& change) {
  RequirePosition(path, 20108);
  THeldPage leaf(*this, sessionID, path.Leaf().PageNo, 20105);
  if (!leaf->IsLeaf()) RaiseInternalError(20020);
  if (path.Leaf().EntryNo < 0 || path.Leaf().EntryNo >= leaf->GetEntryCount()) {
    throw EVZException(20108, "Index error: invalid position");
  }
  if (change(leaf->GetPReference(path.Leaf().EntryNo))) leaf.MarkDirty();
}

// Reports false instead of raising for a bad path, a non-leaf, a stale position or a key whose
// bytes differ. The check is a byte compare, not a key-description compare.
bool TVZBTree::ChangeReferenceIfKey(int32_t sessionID, const TVZKeyPath& path, const uint8_t* key,
                                    const std::function<bool(uint8_t* reference)>& change) {
  if (path.Count <= 0 || path.Count > kMaxKeyPathLevels) return false;
  THeldPage leaf(*this, sessionID, path.Leaf().PageNo, 20105);
  const int32_t entryNo = path.Leaf().EntryNo;
  if (!leaf->IsLeaf() || entryNo < 0 || entryNo >= leaf->GetEntryCount() ||
      std::memcmp(leaf->GetPKey(entryNo), key, static_cast<size_t>(LKeyRef.GetShortKeySize())) !=
          0) {
    return false;
  }
  if (change(leaf->GetPReference(entryNo))) leaf.MarkDirty();
  return true;
}

// Overwrites the whole reference at the path's position.
void TVZBTree::UpdateReference(int32_t sessionID, const TVZKeyPath& path,
                               const uint8_t* reference) {
  RequirePosition(path, 20108);
  THeldPage leaf(*this, sessionID, path.Leaf().PageNo, 20105);
  if (!leaf->IsLeaf()) RaiseInternalError(20020);
  if (path.Leaf().EntryNo < 0 || path.Leaf().EntryNo >= leaf->GetEntryCount()) {
    throw EVZException(20108, "Index error: invalid position");
  }
  std::memcpy(leaf->GetPReference(path.Leaf().EntryNo), reference,
              static_cast<size_t>(LKeyRef.GetReferenceSize()));
  leaf.MarkDirty();
}

// From `pageNo` at `level`, always takes the first or last entry down to a leaf. The max keeps
// EntryNo at 0 on an empty leaf.
void TVZBTree::DescendEdge(int32_t sessionID, int32_t pageNo, bool last, int32_t level,
                           TVZKeyPath& path, int32_t errorCode) {
  for (;; ++level) {
    CheckDepth(level);
    THeldPage page(*this, sessionID, pageNo, errorCode);
    CheckLevelFlag(*page, level);
    const int32_t count = page->GetEntryCount();
    TVZKeyPathItem& item = path.Items[static_cast<size_t>(level)];
    item.PageNo = pageNo;
    item.EntryCount = count;
    item.EntryNo = last ? std::max(count - 1, 0) : 0;
    path.Count = level + 1;
    if (page->IsLeaf()) return;
    if (count == 0) throw EVZException(20112, "Index error: page is empty");
    pageNo = page.Child(item.EntryNo, errorCode);
  }
}

bool TVZBTree::EdgePosition(int32_t sessionID, bool last, TVZKeyPath& path) {
  RequireRoot(20123);
  path.Clear();
  DescendEdge(sessionID, FRootPageNo, last, 0, path, 20117);
  // Only a lone root leaf may be empty. The path is then marked BOF or EOF for the direction
  // asked.
  if (path.Leaf().EntryCount == 0) {
    if (path.Count > 1) throw EVZException(20112, "Index error: page is empty");
    path.PositionType = last ? TVZKeyPathPosition::kppEOF : TVZKeyPathPosition::kppBOF;
    return false;
  }
  path.PositionType = TVZKeyPathPosition::kppOnKey;
  return true;
}

bool TVZBTree::GetFirstPosition(int32_t sessionID, TVZKeyPath& path) {
  return EdgePosition(sessionID, false, path);
}

bool TVZBTree::GetLastPosition(int32_t sessionID, TVZKeyPath& path) {
  return EdgePosition(sessionID, true, path);
}

// Climbs from the leaf to the lowest level that has an entry in the step's direction. It moves
// there and descends that child's near edge: the first leaf entry going forward, the last going
// back. At either end of the index it is false and the path is unchanged.
bool TVZBTree::Step(int32_t sessionID, TVZKeyPath& path, bool forward) {
  const int32_t errorCode = forward ? 20100 : 20102;
  RequirePosition(path, forward ? 20099 : 20101);
  for (int32_t level = path.Count - 1; level >= 0; --level) {
    TVZKeyPathItem& item = path.Items[static_cast<size_t>(level)];
    THeldPage page(*this, sessionID, item.PageNo, errorCode);
    const int32_t count = page->GetEntryCount();
    const int32_t target = forward ? item.EntryNo + 1 : item.EntryNo - 1;
    if (target < 0 || target >= count) continue;
    if (level + 1 < path.Count) {
      if (page->IsLeaf()) RaiseInternalError(20020);
      // The descent works on a copy, so a failure leaves `path` as it was.
      TVZKeyPath below = path;
      DescendEdge(sessionID, page.Child(target, errorCode), !forward, level + 1, below, errorCode);
      // The tree keeps every leaf at one depth, so a new leaf at another depth is a fault.
      if (below.Count != path.Count) RaiseInternalError(20020);
      if (below.Leaf().EntryCount == 0) throw EVZException(20112, "Index error: page is empty");
      path = below;
    }
    // Example: leaf at its last entry, parent at entry 1 of 3. The parent moves to entry 2, and
    // the path ends at that child's first leaf entry.
    item.EntryNo = target;
    item.EntryCount = count;
    path.PositionType = TVZKeyPathPosition::kppOnKey;
    return true;
  }
  return false;
}

bool TVZBTree::Next(int32_t sessionID, TVZKeyPath& path) { return Step(sessionID, path, true); }

bool TVZBTree::Prior(int32_t sessionID, TVZKeyPath& path) { return Step(sessionID, path, false); }

// Like DescendToPair but by key alone. It positions on the first entry not before the bound and is
// false when every entry lies before it.
bool TVZBTree::FindBound(int32_t sessionID, const uint8_t* key, bool upper, TVZKeyPath& path) {
  RequireRoot(20127);
  path.Clear();
  // An entry lies before the bound when it sorts below the key (or equal, for `upper`).
  const auto before = [&](const uint8_t* entryKey, const uint8_t* entryReference) {
    const int order =
        LKeyRef.CompareShortKeys(key, entryKey, entryReference, nullptr, sessionID, true);
    return order > 0 || (upper && order == 0);
  };
  int32_t pageNo = FRootPageNo;
  for (int32_t level = 0;; ++level) {
    CheckDepth(level);
    THeldPage page(*this, sessionID, pageNo, 20117);
    CheckLevelFlag(*page, level);
    const int32_t count = page->GetEntryCount();
    TVZKeyPathItem& item = path.Items[static_cast<size_t>(level)];
    item.PageNo = pageNo;
    item.EntryCount = count;
    path.Count = level + 1;
    if (page->IsLeaf()) {
      item.EntryNo = FirstNotBefore(0, count, [&](int32_t entryNo) {
        return before(page->GetPKey(entryNo), page->GetPReference(entryNo));
      });
      break;
    }
    if (count == 0) throw EVZException(20112, "Index error: page is empty");
    // A separator equal on a truncated prefix may hide either order; the walk below
    // settles what the descent got wrong.
    item.EntryNo =
        FirstNotBefore(1, count,
                       [&](int32_t entryNo) {
                         const int order = LKeyRef.CompareShortKeys(
                             key, page->GetPKey(entryNo), nullptr, nullptr, sessionID, false);
                         return order > 0 || (upper && order == 0);
                       }) -
        1;
    pageNo = page.Child(item.EntryNo, 20117);
  }
  std::vector<uint8_t>& entryKey = Sized(FBoundKey, LKeyRef.GetShortKeySize());
  std::vector<uint8_t>& entryReference = Sized(FBoundReference, LKeyRef.GetReferenceSize());
  TVZKeyPathItem& leaf = path.Leaf();
  // The descent ended past the leaf's end, so stepping forward continues until an entry is not
  // before the bound.
  if (leaf.EntryNo >= leaf.EntryCount) {
    if (leaf.EntryCount == 0) return false;
    leaf.EntryNo = leaf.EntryCount - 1;
    do {
      if (!Next(sessionID, path)) return false;
      ReadEntry(sessionID, path, entryKey.data(), entryReference.data());
    } while (before(entryKey.data(), entryReference.data()));
  } else if (upper && leaf.EntryNo == 0) {
    // Entries of the page before may still lie past the bound.
    TVZKeyPath prior = path;
    // Each earlier entry not before the bound pulls the position back. The walk stops at the first
    // one before it.
    while (Prior(sessionID, prior)) {
      ReadEntry(sessionID, prior, entryKey.data(), entryReference.data());
      if (before(entryKey.data(), entryReference.data())) break;
      path = prior;
    }
  }
  path.PositionType = TVZKeyPathPosition::kppOnKey;
  return true;
}

// `first` picks the lowest entry meeting the condition and otherwise the highest. Example: entries
// 10, 20, 20, 30 and key 20. scLower last is the entry before the lower bound (10), and
// scLowerEqual last is the entry before the upper bound (the second 20).
bool TVZBTree::FindByCondition(int32_t sessionID, bool first, TVZSearchCondition condition,
                               const uint8_t* key, TVZKeyPath& path) {
  using enum TVZSearchCondition;
  std::vector<uint8_t>& entryKey = EntryKey();
  std::vector<uint8_t>& entryReference = EntryReference();
  const auto keyOrder = [&]() {
    ReadEntry(sessionID, path, entryKey.data(), entryReference.data());
    return LKeyRef.CompareShortKeys(key, entryKey.data(), entryReference.data(), nullptr, sessionID,
                                    true);
  };
  // The entry before a bound, or the last entry when there is no bound.
  const auto beforeBound = [&](bool upper) {
    // No bound means every entry lies before the key, so the last entry answers, or nothing in an
    // empty index. Prior is false when the bound is the first entry.
    if (FindBound(sessionID, key, upper, path)) return Prior(sessionID, path);
    return GetLastPosition(sessionID, path);
  };
  switch (condition) {
    case scEqual:
      // The lower bound matches only if its key equals the searched key.
      if (first) return FindBound(sessionID, key, false, path) && keyOrder() == 0;
      return beforeBound(true) && keyOrder() == 0;
    case scGreaterEqual:
      // When any entry qualifies, every entry up to the index's end does too, so the highest is
      // the last entry.
      return first ? FindBound(sessionID, key, false, path)
                   : FindBound(sessionID, key, false, path) && GetLastPosition(sessionID, path);
    case scGreater:
      return first ? FindBound(sessionID, key, true, path)
                   : FindBound(sessionID, key, true, path) && GetLastPosition(sessionID, path);
    case scLower:
      // When any entry lies below the key, the index's first entry does too.
      if (first) return beforeBound(false) && GetFirstPosition(sessionID, path);
      return beforeBound(false);
    case scLowerEqual:
      if (first) return beforeBound(true) && GetFirstPosition(sessionID, path);
      return beforeBound(true);
    default:
      throw EVZException(20078, "Index error: invalid params");
  }
}

// The leftmost leaf, reached by always taking each page's first child.
int32_t TVZBTree::FirstLeafPageNo(int32_t sessionID) {
  TVZKeyPath path;
  DescendEdge(sessionID, FRootPageNo, false, 0, path, 20117);
  return path.Leaf().PageNo;
}

// Counts entries on the leaves left of the path's leaf along right links. Example: leaves of 5 and
// 7 entries and the path at entry 2 of the third leaf give 14. A repeated page raises 20024, and a
// chain ending before the path's leaf raises 20103.
int64_t TVZBTree::GetEntryNumber(int32_t sessionID, const TVZKeyPath& path) {
  RequireRoot(20110);
  RequirePosition(path, 20103);
  std::unordered_set<int32_t> visited;
  int64_t before = 0;
  for (int32_t pageNo = FirstLeafPageNo(sessionID);;) {
    if (!visited.insert(pageNo).second) RaiseInternalError(20024);
    THeldPage page(*this, sessionID, pageNo, 20100);
    if (!page->IsLeaf()) RaiseInternalError(20020);
    if (pageNo == path.Leaf().PageNo) return before + path.Leaf().EntryNo;
    before += page->GetEntryCount();
    pageNo = page->GetRightPageNo();
    if (pageNo == -1) throw EVZException(20103, "Index error: invalid position");
  }
}

// Moves leaf by leaf with Next rather than right links, so every level of the path stays
// consistent. Example: leaves of 5 and 7 and number 6 skip the first leaf (before becomes 5) and
// land on entry 1 of the second.
bool TVZBTree::GetPositionByEntryNumber(int32_t sessionID, int64_t entryNumber, TVZKeyPath& path) {
  if (entryNumber < 0) return false;
  if (!GetFirstPosition(sessionID, path)) return false;
  std::unordered_set<int32_t> visited;
  int64_t before = 0;
  for (;;) {
    THeldPage page(*this, sessionID, path.Leaf().PageNo, 20100);
    if (!visited.insert(page.PageNo()).second) RaiseInternalError(20024);
    const int32_t count = page->GetEntryCount();
    if (entryNumber < before + count) {
      path.Leaf().EntryNo = static_cast<int32_t>(entryNumber - before);
      path.Leaf().EntryCount = count;
      return true;
    }
    before += count;
    path.Leaf().EntryNo = count - 1;
    if (!Next(sessionID, path)) return false;
  }
}

int64_t TVZBTree::CountEntries(int32_t sessionID) {
  RequireRoot(20111);
  std::unordered_set<int32_t> visited;
  int64_t total = 0;
  // The leaf chain ends at -1. A page met twice raises 20024 instead of looping.
  for (int32_t pageNo = FirstLeafPageNo(sessionID); pageNo != -1;) {
    if (!visited.insert(pageNo).second) RaiseInternalError(20024);
    THeldPage page(*this, sessionID, pageNo, 20100);
    if (!page->IsLeaf()) RaiseInternalError(20020);
    total += page->GetEntryCount();
    pageNo = page->GetRightPageNo();
  }
  return total;
}

// Gives a fraction in [0, 1) without reading pages. Each level adds its entry number divided by
// the product of entry counts down to that level. Example: entry 1 of 4 at the root and entry 5 of
// 10 at the leaf give 0.25 + 5/40 = 0.375.
double TVZBTree::GetApproxPosition(const TVZKeyPath& path) {
  double position = 0;
  double scale = 1;
  for (int32_t level = 0; level < path.Count && level < kMaxKeyPathLevels; ++level) {
    const TVZKeyPathItem& item = path.Items[static_cast<size_t>(level)];
    if (item.EntryCount <= 0) break;
    scale *= item.EntryCount;
    position += item.EntryNo / scale;
  }
  return position;
}

// Takes the lowest position meeting the low condition and the highest meeting the high condition,
// then scales the gap between their fractions by `recordCount`. Example: 0.375 to 0.625 with 1000
// records gives 250. Either side missing gives 0.
int64_t TVZBTree::GetApproxRangeCount(int32_t sessionID, TVZSearchCondition lowCondition,
                                      const uint8_t* lowKey, TVZSearchCondition highCondition,
                                      const uint8_t* highKey, int64_t recordCount) {
  RequireRoot(20125);
  TVZKeyPath low;
  TVZKeyPath high;
  if (!FindByCondition(sessionID, true, lowCondition, lowKey, low)) return 0;
  if (!FindByCondition(sessionID, false, highCondition, highKey, high)) return 0;
  const double estimate =
      (GetApproxPosition(high) - GetApproxPosition(low)) * static_cast<double>(recordCount);
  const auto rounded = static_cast<int64_t>(std::llround(estimate));
  // Kept between 0 and recordCount, with a negative recordCount treated as 0.
  return std::clamp<int64_t>(rounded, 0, std::max<int64_t>(recordCount, 0));
}

// Walks the tree depth-first from the root with a stack. A child reached twice raises 20024 during
// the walk, before any page is freed.
void TVZBTree::FreePages(int32_t sessionID, bool keepRoot) {
  RequireRoot(20114);
  std::vector<int32_t> pending{FRootPageNo};
  std::unordered_set<int32_t> seen{FRootPageNo};
  std::vector<int32_t> toFree;
  while (!pending.empty()) {
    const int32_t pageNo = pending.back();
    pending.pop_back();
    THeldPage page(*this, sessionID, pageNo, 20114);
    if (!page->IsLeaf()) {
      for (int32_t i = 0; i < page->GetEntryCount(); ++i) {
        const int32_t child = page.Child(i, 20114);
        if (!seen.insert(child).second) RaiseInternalError(20024);
        pending.push_back(child);
      }
    }
    if (pageNo != FRootPageNo || !keepRoot) toFree.push_back(pageNo);
  }
  // The kept root is reset to an empty root leaf before the other pages go, so FRootPageNo stays
  // usable.
  if (keepRoot) {
    THeldPage root(*this, sessionID, FRootPageNo, 20114);
    root->InitAsRoot();
    root.MarkDirty();
  }
  for (const int32_t pageNo : toFree) LPageManager.RemovePage(sessionID, pageNo);
}

void TVZBTree::EmptyIndex(int32_t sessionID) { FreePages(sessionID, true); }

void TVZBTree::DropIndex(int32_t sessionID) {
  FreePages(sessionID, false);
  // RequireRoot raises from now on until CreateIndex or OpenIndex sets a root.
  FRootPageNo = -1;
}

}  // namespace vz
