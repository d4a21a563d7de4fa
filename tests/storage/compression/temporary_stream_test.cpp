/*
 * Tests TVZTemporaryStream, which keeps its data in memory up to kMemoryLimit bytes and moves it
 * into a file once a write or a resize passes that limit. The fixture points TMPDIR at a fresh
 * folder for each test, so the tests can check where the file is made and that no name of it is
 * left in the folder. A stream built with true stays in memory at any size.
 */
#include "storage/compression/temporary_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace vz {
namespace {

// Points $TMPDIR at a fresh folder for the test's lifetime.
class TemporaryStream : public testing::Test {
 protected:
  // An unset TMPDIR is recorded as an empty string, so TearDown unsets it again; an empty but set
  // TMPDIR is treated the same way.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) FOldTmpDir = old;
    // The third argument 1 overwrites any value already set.
    setenv("TMPDIR", FFolder.Path().c_str(), 1);
  }
  void TearDown() override {
    if (FOldTmpDir.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", FOldTmpDir.c_str(), 1);
    }
  }
  bool FolderIsEmpty() const { return std::filesystem::is_empty(FFolder.Path()); }

  test::TTempFolder FFolder;
  std::string FOldTmpDir;
};

std::vector<uint8_t> Value(size_t size) {
  std::vector<uint8_t> data(size);
  // Deterministic bytes; the i >> 9 term keeps them from repeating every 256.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i ^ (i >> 9));
  return data;
}

TEST_F(TemporaryStream, SpillsPastOneMebibyteIntoANamelessFile) {
  TVZTemporaryStream stream;
  const std::vector<uint8_t> first = Value(TVZTemporaryStream::kMemoryLimit);
  // Exactly kMemoryLimit bytes: the first size that could spill is one more.
  ASSERT_EQ(stream.Write(first), TVZTemporaryStream::kMemoryLimit);
  EXPECT_TRUE(stream.GetInMemory()) << "exactly the limit still fits";

  stream.SetPosition(1000);
  const std::vector<uint8_t> second = Value(TVZTemporaryStream::kMemoryLimit);
  stream.SetPosition(1000);
  // Only the first 10 bytes are written, over positions 1000 to 1009, so the size does not change.
  ASSERT_EQ(stream.Write(std::span(second).first(10)), 10);
  EXPECT_TRUE(stream.GetInMemory()) << "rewriting inside the limit";

  stream.Seek(0, TVZSeekOrigin::soEnd);
  // One byte appended at the end makes the size kMemoryLimit + 1, the first size over the limit,
  // and moves the data into the file.
  ASSERT_EQ(stream.Write(std::vector<uint8_t>{0xAB}), 1);
  EXPECT_FALSE(stream.GetInMemory());
  EXPECT_EQ(stream.GetPosition(), TVZTemporaryStream::kMemoryLimit + 1);
  const std::filesystem::path name = stream.GetFileName();
  EXPECT_EQ(name.parent_path(), std::filesystem::path(FFolder.Path()));
  EXPECT_EQ(name.filename().string().rfind("VOR", 0), 0u) << name;
  // The file starts with "VOR" inside TMPDIR, yet the folder is empty: its name is removed while
  // the stream still holds it open.
  EXPECT_TRUE(FolderIsEmpty()) << "the file has no name while open";

  // The data read back from the file must include the rewrite made while still in memory and the
  // byte appended after the move.
  std::vector<uint8_t> expected = first;
  std::copy(second.begin(), second.begin() + 10, expected.begin() + 1000);
  expected.push_back(0xAB);
  std::vector<uint8_t> content(expected.size());
  stream.SetPosition(0);
  ASSERT_EQ(stream.Read(content), static_cast<int64_t>(content.size()));
  EXPECT_TRUE(content == expected);
}

TEST_F(TemporaryStream, ResizingPastTheLimitSpillsToo) {
  TVZTemporaryStream stream;
  stream.Write(Value(100));
  // Growing by SetSize alone passes the limit too; the first 100 bytes must survive the move.
  stream.SetSize(TVZTemporaryStream::kMemoryLimit + 100);
  EXPECT_FALSE(stream.GetInMemory());
  EXPECT_EQ(stream.GetSize(), TVZTemporaryStream::kMemoryLimit + 100);
  std::vector<uint8_t> head(100);
  stream.SetPosition(0);
  stream.Read(head);
  EXPECT_EQ(head, Value(100));
}

TEST_F(TemporaryStream, StaysInMemoryWhenTempFilesAreDisabled) {
  // With true the stream never uses a file, so three times the limit stays in memory and TMPDIR
  // stays empty.
  TVZTemporaryStream stream(true);
  ASSERT_EQ(stream.Write(Value(3 * TVZTemporaryStream::kMemoryLimit)),
            3 * TVZTemporaryStream::kMemoryLimit);
  EXPECT_TRUE(stream.GetInMemory());
  EXPECT_TRUE(stream.GetFileName().empty());
  EXPECT_TRUE(FolderIsEmpty());
}

}  // namespace
}  // namespace vz
