// The shared containers of scans: bit arrays (record bitmaps) and scan condition arrays.
#include <gtest/gtest.h>

#include "support/engine_error.h"
#include "tables/data/bits_array.h"
#include "tables/data/scan_search_condition.h"
#include "values/variant.h"

namespace vz::test {
namespace {

using enum TVZSearchCondition;

// The chosen bits include both ends of the 70-bit array (0 and 69) and the neighbours 63 and 64,
// so every search below has to step across bit 64.
TEST(BitsArrayTest, FindsCountsAndPositionsSetBitsAndRoundTripsItsStreamForm) {
  TVZBitsArray bits;
  bits.SetSize(70);
  for (const int64_t bitNo : {0, 9, 63, 64, 69}) bits.SetBit(bitNo, true);
  bits.SetBit(9, true);  // setting twice counts once
  // Six SetBit calls set only five distinct bits, because bit 9 is set twice; the non-zero count
  // is 5, not 6.
  EXPECT_EQ(bits.GetNonZeroBitCount(), 5);
  struct Case {
    int64_t From;
    bool Forward;
    int64_t Found;
  };
  // FindBit returns the first set bit at or after From when going forward, or at or before it when
  // going backward, and -1 if there is none. For example, from 10 forward it skips to 63, and from
  // 70 forward, past the last bit 69, it gives -1. Backward from 62 it finds 9. Backward from 200,
  // beyond the array, it still finds 69.
  for (const Case& c : std::vector<Case>{{0, true, 0},
                                         {1, true, 9},
                                         {10, true, 63},
                                         {65, true, 69},
                                         {70, true, -1},
                                         {69, false, 69},
                                         {62, false, 9},
                                         {8, false, 0},
                                         {-1, false, -1},
                                         {200, false, 69}}) {
    // The streamed From and Forward name the failing case in the test output.
    EXPECT_EQ(bits.FindBit(c.From, c.Forward), c.Found) << c.From << " " << c.Forward;
  }
  // Positions count set bits from zero (0, 9, 63, 64, 69), so position 3 is bit 64. Position 5 is
  // past the fifth set bit, so it gives -1. GetBitPositionByBitNo maps back the other way.
  EXPECT_EQ(bits.GetBitNoByBitPosition(3), 64);
  EXPECT_EQ(bits.GetBitNoByBitPosition(5), -1);
  EXPECT_EQ(bits.GetBitPositionByBitNo(64), 3);
  // Shrinking to 64 bits keeps only 0..63, which leaves 0, 9 and 63 and a count of 3.
  bits.SetSize(64);  // cuts 64 and 69 off
  EXPECT_EQ(bits.GetNonZeroBitCount(), 3);
  // Growing back does not bring bit 64 back: the new bits read clear.
  bits.SetSize(70);
  EXPECT_FALSE(bits.GetBit(64));
  // Valid bit numbers run from 0 to count-1, and 70 is one past the end. GetBit and SetBit report
  // the bad number with different codes, 10394 and 10395.
  ExpectEngineError([&] { bits.GetBit(70); }, 10394, "Invalid bit no = 70, number of bits = 70");
  ExpectEngineError([&] { bits.SetBit(-1, true); }, 10395,
                    "Invalid bit no = -1, number of bits = 70");

  // The reloaded array has the saved size (70) and the same three set bits.
  std::vector<uint8_t> stream;
  bits.SaveToStream(stream);
  TVZBitsArray loaded;
  TByteReader reader(stream);
  loaded.LoadFromStream(reader);
  EXPECT_EQ(loaded.GetBitCount(), 70);
  EXPECT_EQ(loaded.GetNonZeroBitCount(), 3);
  EXPECT_TRUE(loaded.GetBit(63));
  // Dropping the last byte must make LoadFromStream fail with 10396 instead of reading beyond the
  // buffer.
  stream.resize(stream.size() - 1);  // truncated: refused, nothing read past the end
  TByteReader truncated(stream);
  EXPECT_EQ(ErrorCodeOf([&] { loaded.LoadFromStream(truncated); }), 10396);
}

// Offers one comparison per index it is asked about.
class TOfferingFilter : public TVZSQLFilter {
 public:
  bool IsEmpty() const override { return false; }
  bool Matches(std::span<const uint8_t>) override { return true; }
  // Each index passed in gets one scGreater offer that names this filter, so every index the array
  // asks about yields a candidate condition.
  std::vector<TVZSQLFilterOffer> GetIndexOffers(
      const std::vector<TVZSQLFilterIndex>& indexes) override {
    std::vector<TVZSQLFilterOffer> offers;
    for (const TVZSQLFilterIndex& index : indexes)
      offers.push_back({index.IndexID, scGreater, false, this});
    return offers;
  }
  // ExtractOffers adds the number of offers it is given, and ReturnExtractedOffers counts its
  // calls. That lets the test see how many offers the array hands back and whether it returns
  // them.
  void ExtractOffers(const std::vector<TVZSQLFilterOffer>& offers) override {
    Extracted += offers.size();
  }
  void ReturnExtractedOffers() override { ++Returned; }
  size_t Extracted = 0;
  int Returned = 0;
};

TEST(ScanSearchConditionArrayTest, BuildsConditionsFromFilterOffersAndKeepsTheChosenOnes) {
  TVZScanSearchConditionArray conditions;
  TOfferingFilter filter;
  conditions.AddExpression(&filter);
  // A default-constructed condition carries IndexID -1, and AddCondition refuses it with 10388.
  TVZScanSearchCondition invalid;
  ExpectEngineError([&] { conditions.AddCondition(invalid); }, 10388,
                    "Invalid scan condition - indexID = -1, count = 1");
  // The callback writes each offer's index ID into the first key byte. It returns false for index
  // 9, so only the offers for 7 and 8 become conditions.
  conditions.CreateIndexScanConditionsFromExpressions(
      {{7, {}, false}, {8, {}, false}, {9, {}, false}},
      [](TVZSQLFilter&, const TVZSQLFilterOffer& offer, TVZScanSearchCondition& condition) {
        condition.AllocateKeyRecordBuffer(4)[0] = static_cast<uint8_t>(offer.IndexID);
        return offer.IndexID != 9;  // no key for this one: left out
      });
  ASSERT_EQ(conditions.Count(), 3);
  // Zeroing the stored item's key after copying it leaves the copy's byte at 8, so the copy has a
  // separate key buffer.
  const TVZScanSearchCondition copy = conditions.Items[2];
  conditions.Items[2].KeyRecordBuffer[0] = 0;
  EXPECT_EQ(copy.KeyRecordBuffer[0], 8);  // copies own their key buffer
  EXPECT_TRUE(copy.CreatedFromExpression);
  // Extracting item 2 passes exactly one offer to the filter, and returning it calls
  // ReturnExtractedOffers once.
  conditions.ExtractChosenConditionsFromExpressions(2, 2);
  EXPECT_EQ(filter.Extracted, 1u);
  conditions.ReturnExtractedConditionsToExpressions(2, 2);
  EXPECT_EQ(filter.Returned, 1);
  // Two conditions remain afterwards, and the one for index 8 now sits at position 1.
  conditions.RemoveUnusedConditionsCreatedFromExpressions(2, -1);
  ASSERT_EQ(conditions.Count(), 2);
  EXPECT_EQ(conditions.Items[1].IndexID, 8);
  // Valid item numbers run from 0 to Count-1, so 2 is rejected when there are two items.
  ExpectEngineError([&] { conditions.Delete(2); }, 10413,
                    "Invalid item number - ItemNo = 2, ItemCount = 2");
}

}  // namespace
}  // namespace vz::test
