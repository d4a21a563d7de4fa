#include "platform/random_source.h"

#include <gtest/gtest.h>

#include <set>

namespace vz {
namespace {

TEST(RandomSourceTest, DrawsEveryValueOfTheRangeAndNothingOutside) {
  std::set<int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const int32_t value = RandomInRange(-2, 2);
    ASSERT_GE(value, -2);
    ASSERT_LE(value, 2);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(RandomInRange(7, 7), 7);
  EXPECT_EQ(RandomInRange(7, 3), 7);  // an empty range answers its low end
}

}  // namespace
}  // namespace vz
