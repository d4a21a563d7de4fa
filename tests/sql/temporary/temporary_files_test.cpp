// The temporary files of spilled records, index pages and BLOB values exist only as open
// handles: no name is ever left in the temporary folder, and the handles go with their
// owners, also when an exception passes in the middle.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sql/temporary/private_tmpdir.h"
#include "sql/temporary/result_blob_store.h"
#include "sql/temporary/temporary_page_manager.h"
#include "sql/temporary/temporary_record_manager.h"
#include "storage/fetched_page.h"

namespace vz::test {
namespace {

constexpr int32_t kSession = 0;

// Records, index pages and BLOB values of one result, each past its memory budget.
struct TSpilledResult {
  TVZTemporaryRecordManager Records{64, false, 64 * 10};
  TVZTemporaryPageManager Pages{false, 2 * 4096};
  TVZTemporaryBlobFile Blobs{false};

  TSpilledResult() {
    TVZPageItemID id;
    for (int i = 0; i < 500; ++i) Records.AddRecord(kSession, std::vector<uint8_t>(64, 1), id);
    for (int i = 0; i < 5; ++i) {
      TVZFetchedPage page(Pages, Pages.AddPage(kSession, TVZPageType::ptTableIndex));
      page.MarkDirty();
    }
    Pages.ApplyChanges(kSession);
    Blobs.Store({0, 2 << 20, 2 << 20}, std::vector<uint8_t>(2 << 20, 2));
  }
};

TEST(TemporaryFiles, LeaveNoNameAndCloseWithTheResult) {
  TPrivateTmpDir tmp;
  {
    TSpilledResult result;
    EXPECT_EQ(tmp.OpenVorFiles(), 3);
    EXPECT_TRUE(tmp.Entries().empty());
  }
  EXPECT_EQ(tmp.OpenVorFiles(), 0);
}

TEST(TemporaryFiles, CloseWhenAnExceptionPassesMidway) {
  TPrivateTmpDir tmp;
  EXPECT_THROW(
      {
        TSpilledResult result;
        TVZPartialTemporaryBLOBDescriptor descriptor;
        std::vector<uint8_t> data;
        result.Blobs.Load(-1, descriptor, data);  // names no value: raises
      },
      EVZException);
  EXPECT_EQ(tmp.OpenVorFiles(), 0);
  EXPECT_TRUE(tmp.Entries().empty());
}

}  // namespace
}  // namespace vz::test
