#include "platform/random_source.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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

// A forked child draws numbers of its own: page states the parent draws again would let a
// reused page pass for the content the other process still caches.
TEST(RandomSourceTest, AForkedChildDoesNotRepeatItsParentsNumbers) {
  RandomInRange(0, 1);  // the parent's generator exists before the fork
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  std::array<int32_t, 4> drawn{};
  for (int32_t& value : drawn) value = RandomInRange(0, 0x3FFFFFFE);
  if (child == 0) {
    const bool written = write(pipeEnds[1], drawn.data(), sizeof drawn) == sizeof drawn;
    _exit(written ? 0 : 1);
  }
  std::array<int32_t, 4> childDrawn{};
  ASSERT_EQ(read(pipeEnds[0], childDrawn.data(), sizeof childDrawn),
            static_cast<ssize_t>(sizeof childDrawn));
  waitpid(child, nullptr, 0);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_NE(drawn, childDrawn);
}

}  // namespace
}  // namespace vz
