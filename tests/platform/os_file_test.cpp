// Reads served from a file's memory view agree with the file whatever happens to it after the
// view was made: later writes are seen, bytes added later are read from the file, and bytes
// cut off by another handle give a short read, not a crash.
#include "platform/os_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace vz::test {
namespace {

class MappedReadTest : public testing::Test {
 protected:
  void SetUp() override {
    FPath = (std::filesystem::temp_directory_path() /
             ("ql-mapped-read-" + std::to_string(getpid()) + ".bin"))
                .string();
    // Another process's handle, as plain as it gets.
    FWriter = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(FWriter, 0);
    FBytes.resize(3 * 4096 + 100);
    std::iota(FBytes.begin(), FBytes.end(), uint8_t{1});
    Write(0, FBytes.size());
    ASSERT_EQ(DefaultFileOpener().Open(FPath, TOSAccess::oaRead, TOSShare::osDenyNone, FReader), 0);
    FReader->MapForReading(1);
  }
  void TearDown() override {
    FReader.reset();
    ::close(FWriter);
    std::filesystem::remove(FPath);
  }

  void Write(size_t position, size_t count) {
    ASSERT_EQ(::pwrite(FWriter, &FBytes[position], count, static_cast<off_t>(position)),
              static_cast<ssize_t>(count));
  }

  std::vector<uint8_t> Read(size_t count, int64_t position, size_t& delivered) {
    std::vector<uint8_t> bytes(count, 0xEE);
    EXPECT_EQ(FReader->Read(bytes.data(), count, position, delivered), 0);
    bytes.resize(delivered);
    return bytes;
  }
  std::vector<uint8_t> Expected(size_t count, int64_t position) const {
    const auto from = FBytes.begin() + position;
    return {from, from + static_cast<std::ptrdiff_t>(count)};
  }

  std::string FPath;
  std::vector<uint8_t> FBytes;
  int FWriter = -1;
  std::unique_ptr<TOSFile> FReader;
};

TEST_F(MappedReadTest, ReadsFollowWritesAndGrowthAfterTheViewWasMade) {
  size_t delivered = 0;
  EXPECT_EQ(Read(4096, 4000, delivered), Expected(4096, 4000));
  FBytes[5000] = 0xAB;
  Write(5000, 1);
  FBytes.resize(FBytes.size() + 5000, 0x5A);
  Write(3 * 4096 + 100, 5000);
  const struct {
    size_t Count;
    int64_t Position;
  } reads[] = {{1, 5000}, {4096, 4096}, {4096, 3 * 4096}, {5000, 3 * 4096 + 100}, {1, 0}};
  for (const auto& read : reads) {
    SCOPED_TRACE(read.Position);
    EXPECT_EQ(Read(read.Count, read.Position, delivered), Expected(read.Count, read.Position));
  }
  // Past the end of the file the read is short, as from the file itself.
  EXPECT_EQ(Read(200, static_cast<int64_t>(FBytes.size()) - 100, delivered),
            Expected(100, static_cast<int64_t>(FBytes.size()) - 100));
}

TEST_F(MappedReadTest, BytesCutOffByAnotherHandleGiveAShortReadNotACrash) {
  size_t delivered = 0;
  EXPECT_EQ(Read(4096, 2 * 4096, delivered), Expected(4096, 2 * 4096));
  ASSERT_EQ(::ftruncate(FWriter, 4096), 0);
  EXPECT_EQ(Read(4096, 2 * 4096, delivered), std::vector<uint8_t>());
  EXPECT_EQ(Read(100, 4000, delivered), Expected(96, 4000));
  EXPECT_EQ(Read(4096, 0, delivered), Expected(4096, 0));
}

}  // namespace
}  // namespace vz::test
