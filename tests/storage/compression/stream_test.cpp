/*
 * Tests the stream classes. TVZMemoryStream must grow with zero-filled gaps, refuse seeks before 0
 * or past 64 bits and drop bytes cut by SetSize. TVZFileStream must name the file in its create
 * and open errors. The block-wise copies between memory and file streams must report progress,
 * restore the source position and raise their own error codes when a side cannot be read or
 * written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "storage/compression/file_stream.h"
#include "storage/compression/memory_stream.h"
#include "storage/exception.h"
#include "support/engine_error.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

std::vector<uint8_t> Value(size_t size) {
  std::vector<uint8_t> data(size);
  // The i / 251 term shifts the i * 7 pattern, so it does not repeat every 256 bytes.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return data;
}

TEST(TVZMemoryStream, GrowsAndFillsGapsWithZeros) {
  TVZMemoryStream stream(std::vector<uint8_t>{1, 2, 3});
  EXPECT_EQ(stream.GetSize(), 3);
  // Seeking 5 past the end of 3 bytes gives position 8 without growing the stream; the write at 8
  // then extends it to 9 bytes and fills positions 3 to 7 with zeros.
  EXPECT_EQ(stream.Seek(5, TVZSeekOrigin::soEnd), 8);
  ASSERT_EQ(stream.Write(std::vector<uint8_t>{9}), 1);
  EXPECT_EQ(std::vector<uint8_t>(stream.Memory().begin(), stream.Memory().end()),
            (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 9}));
  // 9 - 10 would be -1, so the position stays at 9.
  EXPECT_EQ(stream.Seek(-10, TVZSeekOrigin::soCurrent), 9) << "a seek before 0 is refused";
  EXPECT_EQ(stream.Seek(INT64_MAX, TVZSeekOrigin::soCurrent), 9)
      << "a seek past 64 bits is refused";
  stream.Seek(INT64_MAX, TVZSeekOrigin::soBeginning);
  EXPECT_EQ(stream.Write(std::vector<uint8_t>{1}), 0)
      << "a write whose end passes 64 bits stores nothing";
  EXPECT_EQ(stream.GetSize(), 9);

  // Cut, then grow again: the cut bytes do not come back.
  stream.SetSize(2);
  stream.SetSize(4);
  EXPECT_EQ(std::vector<uint8_t>(stream.Memory().begin(), stream.Memory().end()),
            (std::vector<uint8_t>{1, 2, 0, 0}));
  std::vector<uint8_t> buffer(10);
  stream.SetPosition(1);
  // From position 1 of 4 bytes only 3 remain; the next read starts at the end and gets 0.
  EXPECT_EQ(stream.Read(buffer), 3);
  EXPECT_EQ(stream.Read(buffer), 0);
}

TEST(TVZFileStream, CreateAndOpenFailuresNameTheFile) {
  const test::TTempFolder folder;
  const std::string missing = folder / "no/such/file";
  EXPECT_EQ(
      test::ErrorMessageOf([&] { TVZFileStream(missing, TVZFileStream::kCreateMode, false); }),
      "Cannot create file. FileName = " + missing + " - Native error: 10104");
  EXPECT_EQ(
      test::ErrorMessageOf([&] { TVZFileStream(missing, TVZFileStream::kOpenReadWrite, false); }),
      "Cannot open file. FileName = " + missing + ", Mode = 2 - Native error: 10105");
}

TEST(TVZStream, SavesAndLoadsFilesInBlocksWithProgress) {
  const test::TTempFolder folder;
  const std::vector<uint8_t> data = Value(250000);
  TVZMemoryStream source(data);
  source.SetPosition(17);
  std::vector<int> progress;
  source.SetOnProgress([&](int percent) { progress.push_back(percent); });
  source.SaveToFile(folder / "saved");
  // The whole stream is saved although the position was 17, and the position is put back
  // afterwards.
  EXPECT_EQ(source.GetPosition(), 17);
  // Progress is reported at the start and after each piece: 102400 / 250000 is 40 percent, 204800
  // / 250000 is 81 after rounding down, then 100.
  EXPECT_EQ(progress, (std::vector<int>{0, 40, 81, 100}));  // three pieces of 102400 bytes
  EXPECT_EQ(std::filesystem::file_size(folder / "saved"), data.size());

  TVZMemoryStream loaded;
  // A block size of 1000 makes the load run through 250 blocks.
  loaded.SetBlockSize(1000);
  loaded.LoadFromFile(folder / "saved");
  EXPECT_TRUE(std::vector<uint8_t>(loaded.Memory().begin(), loaded.Memory().end()) == data);

  TVZFileStream file(folder / "saved", TVZFileStream::kOpenRead, false);
  file.SetPosition(249990);
  // Only the 10 bytes from the source's position to its end are copied, and the source's position
  // is left where it was.
  loaded.LoadFromStreamWithPosition(file);
  EXPECT_EQ(loaded.GetSize(), 10);
  EXPECT_EQ(file.GetPosition(), 249990);
}

TEST(TVZStream, CopyFailuresRaise) {
  const test::TTempFolder folder;
  TVZMemoryStream memory(Value(100));
  memory.SaveToFile(folder / "file");

  TVZFileStream readOnly(folder / "file", TVZFileStream::kOpenRead, false);
  // A read-only target cannot be written and a write-only source cannot be read; each gives its
  // own code, and a block size of 0 gives a third.
  EXPECT_EQ(test::ErrorCodeOf([&] { memory.SaveToStream(readOnly); }), 10147);
  TVZFileStream writeOnly(folder / "file", TVZFileStream::kOpenWrite, false);
  EXPECT_EQ(test::ErrorCodeOf([&] { memory.LoadFromStream(writeOnly); }), 10146);
  memory.SetBlockSize(0);
  EXPECT_EQ(test::ErrorCodeOf([&] { memory.SaveToStream(readOnly); }), 10418);
}

}  // namespace
}  // namespace vz
