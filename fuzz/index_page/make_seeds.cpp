// Writes the seed corpus of the index_page fuzz target into the folder named on the
// command line: real trees of each key shape, from an empty root leaf to three levels,
// laid out as the fuzz target reads them.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "index_page_harness.h"
#include "storage/coding.h"
#include "storage/exception.h"
#include "tables/btree/btree.h"

namespace {

using namespace vz;
using namespace vz::fuzz;

// Entries until the tree would need more pages than the target provides.
bool WriteSeed(const std::string& file, uint8_t shape, int entries) {
  const std::string path = file + ".db";
  std::remove(path.c_str());
  TVZDiskPageManager layout;
  const std::vector<int32_t> pages = CreateIndexPages(layout, path);
  layout.CloseDatabase();
  std::remove(path.c_str());

  TVZDiskPageManager manager;
  manager.CreateAndOpenDatabase(path, {}, kPageSize, 8);
  std::unique_ptr<TVZBTreeKeyRef> keyRef = MakeKeyRef(shape);
  TVZBTree tree(manager, *keyRef);
  if (tree.CreateIndex(kSession) != pages[0]) return false;
  std::vector<uint8_t> key(static_cast<size_t>(keyRef->GetShortKeySize()));
  std::vector<uint8_t> reference(static_cast<size_t>(keyRef->GetReferenceSize()));
  for (int i = 0; i < entries; ++i) {
    std::fill(key.begin(), key.end(), 0);
    const auto value = static_cast<uint32_t>((i * 7919) % 1000);
    if (shape == 0) {
      EncodeFixed32(key.data(), value);
    } else if (shape == 1) {
      EncodeFixed32(key.data() + 1, value);
    } else {
      const std::string text = "prefix-shared-by-many-" + std::to_string(value);
      std::copy_n(text.begin(), std::min<size_t>(20, text.size()), key.begin() + 1);
    }
    EncodeFixed16(reference.data(), static_cast<uint16_t>(i));
    tree.InsertEntry(kSession, key.data(), reference.data());
  }
  std::string content(1, static_cast<char>(shape));
  for (const int32_t pageNo : pages) {
    std::string data(manager.GetPageDataSize(), '\0');  // a page the tree did not take
    try {
      TVZPage& page = manager.GetPage(kSession, pageNo, TVZPageType::ptTableIndex);
      data.assign(reinterpret_cast<const char*>(page.PageData()), page.PageDataSize());
      manager.PutPage(page);
    } catch (const EVZException&) {
    }
    content += data;
  }
  manager.CancelChanges(kSession);
  manager.CloseDatabase();
  std::remove(path.c_str());
  std::ofstream(file, std::ios::binary) << content;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: index_page_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const char* const shapes[] = {"page", "integer", "string"};
  const int sizes[] = {0, 20, 60, 150};
  for (uint8_t shape = 0; shape < 3; ++shape) {
    for (const int entries : sizes) {
      const std::string name =
          folder + "/" + shapes[shape] + "_" + std::to_string(entries) + ".bin";
      if (!WriteSeed(name, shape, entries)) {
        std::fprintf(stderr, "the tree's pages differ from the target's: %s\n", name.c_str());
        return 1;
      }
    }
  }
  return 0;
}
