// Index pages from arbitrary bytes: the pages of a small database are overwritten with the
// input and a B-tree rooted at the first is verified, counted, walked both ways, searched
// with every condition, estimated, and changed by inserts and deletes. Any input must end
// in results or engine errors, never in a crash, a hang or an access outside a page.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "index_page_harness.h"
#include "storage/exception.h"
#include "tables/btree/btree.h"

namespace {

using namespace vz;
using namespace vz::fuzz;

// Caps a walk, so that damaged sibling links that form a cycle cannot hang the target.
constexpr int kMaxSteps = 20000;

struct TDatabase {
  TDatabase() {
    // mkstemp reserves a unique name; the file is then closed and unlinked so that
    // CreateIndexPages creates a fresh database at that path.
    char pattern[] = "/tmp/index_page_fuzz-XXXXXX";
    const int descriptor = mkstemp(pattern);
    if (descriptor >= 0) close(descriptor);
    Path = pattern;
    unlink(Path.c_str());
    Pages = CreateIndexPages(Manager, Path);
  }
  // Runs at process exit, because the only instance is static.
  ~TDatabase() {
    Manager.CloseDatabase();
    unlink(Path.c_str());
  }
  std::string Path;
  TVZDiskPageManager Manager;
  std::vector<int32_t> Pages;
};

template <typename TAction>
void Try(TAction action) {
  try {
    action();
  } catch (const EVZException&) {
  }
}

void Walk(TVZBTree& tree, bool forward) {
  Try([&] {
    TVZKeyPath path;
    bool on =
        forward ? tree.GetFirstPosition(kSession, path) : tree.GetLastPosition(kSession, path);
    for (int steps = 0; on && steps < kMaxSteps; ++steps) {
      tree.ReadEntry(kSession, path, nullptr, nullptr);
      on = forward ? tree.Next(kSession, path) : tree.Prior(kSession, path);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Created once per process and reused by every input; each input overwrites the pages and
  // cancels its changes at the end.
  static TDatabase database;
  if (size < 1) return 0;
  const int32_t dataSize = database.Manager.GetPageDataSize();
  for (int i = 0; i < kPageCount; ++i) {
    TVZPage& page = database.Manager.GetPage(kSession, database.Pages[static_cast<size_t>(i)],
                                             TVZPageType::ptTableIndex);
    // Byte 0 is the key-shape byte, so with data size D, page i reads bytes 1 + i*D up to 1 +
    // (i+1)*D. Pages past the end of the input stay all zero.
    const size_t from = 1 + static_cast<size_t>(i) * static_cast<size_t>(dataSize);
    const size_t available = from < size ? std::min(size - from, static_cast<size_t>(dataSize)) : 0;
    // Zeroing first keeps a short page from holding bytes of the previous input.
    std::memset(page.PageData(), 0, static_cast<size_t>(dataSize));
    if (available > 0) std::memcpy(page.PageData(), data + from, available);
    database.Manager.PutPage(page);
  }
  std::unique_ptr<TVZBTreeKeyRef> keyRef = MakeKeyRef(data[0]);
  TVZBTree tree(database.Manager, *keyRef);
  tree.OpenIndex(database.Pages[0]);

  tree.Verify(kSession);
  Try([&] { tree.CountEntries(kSession); });
  Walk(tree, true);
  Walk(tree, false);

  // Keys and references taken from the input itself.
  std::vector<uint8_t> key(static_cast<size_t>(keyRef->GetShortKeySize()));
  std::vector<uint8_t> reference(static_cast<size_t>(keyRef->GetReferenceSize()));
  // Because size >= 1, the modulo is always defined. Strides of 7 and 13 spread the picks across
  // the input.
  for (size_t i = 0; i < key.size(); ++i) key[i] = data[(i * 7) % size];
  for (size_t i = 0; i < reference.size(); ++i) reference[i] = data[(i * 13 + 5) % size];
  using enum TVZSearchCondition;
  for (const TVZSearchCondition condition :
       {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual}) {
    for (const bool first : {true, false}) {
      Try([&] {
        TVZKeyPath path;
        if (tree.FindByCondition(kSession, first, condition, key.data(), path)) {
          tree.GetEntryNumber(kSession, path);
        }
      });
    }
  }
  Try([&] {
    tree.GetApproxRangeCount(kSession, scGreaterEqual, key.data(), scLower, key.data(), 100);
  });
  Try([&] {
    TVZKeyPath path;
    // data[0] gives an entry number from 0 to 255.
    tree.GetPositionByEntryNumber(kSession, data[0], path);
  });
  for (int round = 0; round < 24; ++round) {
    key[0] = static_cast<uint8_t>(round & 1);  // NULL markers and values
    // round * 11 runs 0 to 253 without wrapping, so the 24 rounds insert 24 distinct keys.
    key[key.size() - 1] = static_cast<uint8_t>(round * 11);
    Try([&] { tree.InsertEntry(kSession, key.data(), reference.data()); });
  }
  // Deletes the same 24 keys in the same order as they were inserted.
  for (int round = 0; round < 24; ++round) {
    key[0] = static_cast<uint8_t>(round & 1);
    key[key.size() - 1] = static_cast<uint8_t>(round * 11);
    Try([&] { tree.DeleteEntry(kSession, key.data(), reference.data()); });
  }
  tree.Verify(kSession);
  Try([&] { tree.EmptyIndex(kSession); });
  // Undoes the session's changes so that nothing this input did is applied to the shared database.
  database.Manager.CancelChanges(kSession);
  return 0;
}
