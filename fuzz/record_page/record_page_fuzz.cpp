// A record page from the file: any page bytes and any record size must give answers or
// engine errors from every operation of the page view, never an access outside the page.
// Input: record size (2 bytes), then the page's data area.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "storage/exception.h"
#include "storage/page_manager.h"
#include "tables/records/record_page.h"

namespace {

// Input beyond the page's data area is dropped by the copy in InternalReadPage.
constexpr uint16_t kPageSize = 1024;

// Serves one page whose data area holds the input.
class TInputPageManager : public vz::TVZPageManager {
 public:
  // The span is kept, not copied, so the input bytes must outlive the manager; the entry point
  // keeps both in one call.
  explicit TInputPageManager(std::span<const uint8_t> data) : FData(data) {
    SetPageSize(kPageSize);
    FPageCount = 2;
  }

 protected:
  // Adding, removing and writing pages do nothing, so no change made by the exercise reaches a
  // file.
  void InternalAddPage(vz::TVZPage&) override {}
  void InternalRemovePage(int32_t) override {}
  bool InternalReadPage(vz::TVZPage& page) override {
    page.AllocPageBuffer();
    // The copy is bounded by the data area size, and shorter input fills only its front; with 2000
    // input bytes exactly PageDataSize bytes are copied.
    std::memcpy(page.PageData(), FData.data(), std::min<size_t>(FData.size(), page.PageDataSize()));
    return true;
  }
  void InternalWritePage(vz::TVZPage&) override {}

 private:
  std::span<const uint8_t> FData;
};

// The std::logic_error checks are not engine errors, so they escape the entry point's catch and
// reach the fuzzer as findings.
void Exercise(vz::TVZPage& page, int32_t recordSize) {
  const int32_t slots = vz::RecordSlotsPerPage(page.PageDataSize(), recordSize);
  vz::TVZSmallRecordPage view(page, slots, recordSize);
  // Filled with 0x5A, then overwritten by each stored record in turn; it is the payload of every
  // update and add below.
  std::vector<uint8_t> record(recordSize, 0x5A);
  const int32_t count = view.GetRecordCount();
  for (int32_t k = 0; k < count; ++k) {
    const vz::TVZPageItemID id = view.GetRecordID(k);
    if (view.GetRecNoOnPage(id) != k) throw std::logic_error("record numbers disagree");
    const std::span<const uint8_t> stored = view.RecordBytes(id);
    if (stored.size() != record.size()) throw std::logic_error("a numbered record has no bytes");
    std::copy(stored.begin(), stored.end(), record.begin());
  }
  if (count > 0) {
    vz::TVZPageItemID id = view.GetFirstRecordID();
    // The first record counts as 1 and each step adds one: with 3 records two forward steps give
    // 3, and two backward steps bring it back to 1.
    int32_t seen = 1;
    while (view.GetNextRecordID(id)) ++seen;
    if (seen != count) throw std::logic_error("forward walk disagrees with the count");
    id = view.GetLastRecordID();
    while (view.GetPriorRecordID(id)) --seen;
    if (seen != 1) throw std::logic_error("backward walk disagrees with the count");
  }
  // Slot 65535 lies beyond any slot count a page of this size gives, so update and delete see an
  // id that names no record.
  const vz::TVZPageItemID far{page.GetPageNo(), 65535};
  view.UpdateRecord(record, far);
  view.DeleteRecord(far);
  // A record is added only while the count shows a free slot.
  if (count < slots) {
    vz::TVZPageItemID added;
    view.AddRecord(record, added);
    view.UpdateRecord(record, added);
    view.DeleteRecord(added);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The record size is little-endian, 0 to 65535.
  const int32_t recordSize = data[0] | (data[1] << 8);
  TInputPageManager pageManager({data + 2, size - 2});
  vz::TVZPage& page = pageManager.GetPage(0, 1, vz::TVZPageType::ptAny);
  try {
    Exercise(page, recordSize);
  } catch (const vz::EVZException&) {
  }
  // The page is marked clean before it is handed back, since its bytes came from the input.
  page.SetIsDirty(false);
  pageManager.PutPage(page);
  return 0;
}
