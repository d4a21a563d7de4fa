// The verification walk of a B-tree: level by level from the root, collecting findings
// instead of raising, so that a checking tool can list everything wrong with a tree.
#include <unordered_map>
#include <unordered_set>

#include "storage/exception.h"
#include "storage/fetched_page.h"
#include "tables/btree/btree.h"

namespace vz {
namespace {

// Key range of a page's subtree: a leaf fills it from its first and last entries, an inner page
// from its children in the bottom-up pass. A subtree with no keys stays Empty and is skipped by
// the separator checks.
struct TPageSummary {
  std::vector<uint8_t> FirstKey;
  std::vector<uint8_t> LastKey;
  bool Empty = true;
};

}  // namespace

// Walks breadth first, one level of page numbers at a time, then checks separators bottom up.
// Findings beyond maxFindings are dropped but the walk goes on, so `pages` still gets every page
// reached, unreadable ones included.
std::vector<TVZBTreeFinding> TVZBTree::Verify(int32_t sessionID, size_t maxFindings,
                                              std::vector<int32_t>* pages) {
  std::vector<TVZBTreeFinding> findings;
  const auto report = [&](int32_t pageNo, std::string what) {
    if (findings.size() < maxFindings) findings.push_back({pageNo, std::move(what)});
  };
  if (FRootPageNo <= 0) {
    report(FRootPageNo, "the index has no root page");
    return findings;
  }
  const int32_t keySize = LKeyRef.GetShortKeySize();
  const int32_t referenceSize = LKeyRef.GetReferenceSize();
  // A page linked a second time, the root included, is reported and not walked again, so a cycle
  // cannot loop.
  std::unordered_set<int32_t> seen{FRootPageNo};
  std::vector<std::vector<int32_t>> levels{{FRootPageNo}};
  // Per page: the child pages in entry order (inner pages) and the key range of its subtree.
  std::unordered_map<int32_t, std::vector<int32_t>> children;
  std::unordered_map<int32_t, std::vector<std::vector<uint8_t>>> separators;
  std::unordered_map<int32_t, TPageSummary> summaries;
  std::vector<uint8_t> previousKey;
  std::vector<uint8_t> previousReference;
  bool havePrevious = false;

  // `levels` grows inside this loop: the children queued by one level become the next level, and
  // the walk ends at a level that queues none.
  for (size_t depth = 0; depth < levels.size(); ++depth) {
    // A key path holds at most this many items, so a deeper tree could not be positioned on.
    if (depth >= static_cast<size_t>(kMaxKeyPathLevels)) {
      report(-1, "the tree is deeper than 32 levels");
      break;
    }
    std::vector<int32_t> next;
    int levelLeaf = -1;
    const std::vector<int32_t>& level = levels[depth];
    for (size_t index = 0; index < level.size(); ++index) {
      const int32_t pageNo = level[index];
      const auto where = [&](const std::string& what) { report(pageNo, what); };
      try {
        TVZFetchedPage fetched(LPageManager, sessionID, pageNo, TVZPageType::ptTableIndex);
        TVZBTreePage page(fetched.Get(), keySize, referenceSize);
        try {
          page.Check();
        } catch (const EVZException&) {
          where("damaged header: flags, key size or entry count out of range");
          // No entry of a damaged page is read, so its children are never queued.
          continue;
        }
        if (page.IsRoot() != (depth == 0)) {
          where(depth == 0 ? "the root page is not marked as root"
                           : "a page below the root is marked as root");
        }
        const int isLeaf = page.IsLeaf() ? 1 : 0;
        if (levelLeaf == -1) levelLeaf = isLeaf;
        if (isLeaf != levelLeaf) where("leaf and inner pages on the same level");
        // A level lists its pages in their parents' entry order, so a page's siblings are its
        // neighbours in `level`, -1 at either end; a page that could not be read still counts as a
        // neighbour.
        const int32_t expectedLeft = index == 0 ? -1 : level[index - 1];
        const int32_t expectedRight = index + 1 == level.size() ? -1 : level[index + 1];
        if (page.GetLeftPageNo() != expectedLeft) where("left sibling link is wrong");
        if (page.GetRightPageNo() != expectedRight) where("right sibling link is wrong");
        const int32_t count = page.GetEntryCount();
        // Only the root may be empty, as in a tree with no keys.
        if (count == 0 && depth > 0) where("page below the root has no entries");
        for (int32_t i = 1; i < count; ++i) {
          const int order =
              isLeaf ? ComparePair(sessionID, page.GetPKey(i - 1), page.GetPReference(i - 1),
                                   page.GetPKey(i), page.GetPReference(i))
                     : LKeyRef.CompareShortKeys(page.GetPKey(i - 1), page.GetPKey(i), nullptr,
                                                nullptr, sessionID, false);
          // Leaf pairs of key and reference must strictly increase. Inner keys may repeat, are
          // compared without full keys, and entry 0 is never held against entry 1: with 3 entries
          // only the pair 1 and 2 can be flagged.
          const bool unordered = isLeaf ? order >= 0 : (i > 1 && order > 0);
          if (unordered) where("entries out of order at entry " + std::to_string(i));
        }
        TPageSummary& summary = summaries[pageNo];
        if (isLeaf) {
          if (count > 0) {
            summary.Empty = false;
            summary.FirstKey.assign(page.GetPKey(0), page.GetPKey(0) + keySize);
            summary.LastKey.assign(page.GetPKey(count - 1), page.GetPKey(count - 1) + keySize);
            // Leaves are visited left to right across the level, so this leaf's first pair must
            // sort after the previous leaf's last pair.
            if (havePrevious && ComparePair(sessionID, previousKey.data(), previousReference.data(),
                                            page.GetPKey(0), page.GetPReference(0)) >= 0) {
              where("first entry does not follow the last entry of the page before");
            }
            havePrevious = true;
            previousKey = summary.LastKey;
            previousReference.assign(page.GetPReference(count - 1),
                                     page.GetPReference(count - 1) + referenceSize);
          }
          continue;
        }
        for (int32_t i = 0; i < count; ++i) {
          const int32_t child = page.GetChildPageNo(i);
          if (child <= 0) {
            where("invalid child page number at entry " + std::to_string(i));
            continue;
          }
          if (!seen.insert(child).second) {
            where("child page " + std::to_string(child) + " is listed more than once");
            continue;
          }
          // `children` and `separators` grow together, so index i matches in both; after a skipped
          // entry it no longer equals the entry number used in messages.
          children[pageNo].push_back(child);
          separators[pageNo].emplace_back(page.GetPKey(i), page.GetPKey(i) + keySize);
          next.push_back(child);
        }
      } catch (const EVZException& error) {
        where(std::string("cannot be read: ") + error.what());
      }
    }
    if (!next.empty()) levels.push_back(std::move(next));
  }
  if (pages != nullptr) {
    for (const std::vector<int32_t>& level : levels)
      pages->insert(pages->end(), level.begin(), level.end());
  }

  // Bottom up: every separator lies between the subtrees it divides.
  for (size_t depth = levels.size(); depth-- > 0;) {
    for (const int32_t pageNo : levels[depth]) {
      const auto found = children.find(pageNo);
      if (found == children.end()) continue;
      TPageSummary& summary = summaries[pageNo];
      const std::vector<int32_t>& kids = found->second;
      const std::vector<std::vector<uint8_t>>& keys = separators[pageNo];
      for (size_t i = 0; i < kids.size(); ++i) {
        // A child that was never read gets a new Empty summary here and is skipped.
        const TPageSummary& child = summaries[kids[i]];
        if (child.Empty) continue;
        if (summary.Empty) {
          summary.FirstKey = child.FirstKey;
          summary.Empty = false;
        }
        summary.LastKey = child.LastKey;
        // Separator 0 is not checked, as in the first pass.
        if (i == 0) continue;
        // Separator i may equal but not exceed the first key under child i, nor fall below the
        // last key under child i-1.
        if (LKeyRef.CompareShortKeys(keys[i].data(), child.FirstKey.data(), nullptr, nullptr,
                                     sessionID, false) > 0) {
          report(pageNo, "separator " + std::to_string(i) + " lies above its subtree");
        }
        // Only the immediately previous child is consulted: when it is Empty, the lower bound goes
        // unchecked.
        const TPageSummary& before = summaries[kids[i - 1]];
        if (!before.Empty && LKeyRef.CompareShortKeys(keys[i].data(), before.LastKey.data(),
                                                      nullptr, nullptr, sessionID, false) < 0) {
          report(pageNo, "separator " + std::to_string(i) + " lies below the subtree before it");
        }
      }
    }
  }
  return findings;
}

}  // namespace vz
