/*
 * Exercises TVZLocalBLOBStream over an in-memory stream that holds the four bytes of kValue. Read
 * mode returns the data, refuses Write and SetSize with engine errors and stays unmodified. The
 * write and read-write modes grow the value, truncate it and flag it as modified.
 */
#include "access/local/local_blob_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "storage/compression/memory_stream.h"
#include "support/engine_error.h"

namespace vz {
namespace {

using test::ExpectEngineError;

const std::vector<uint8_t> kValue = {'m', 'e', 'm', 'o'};

TVZLocalBLOBStream OpenStream(TVZBLOBOpenMode mode) {
  return TVZLocalBLOBStream(std::make_unique<TVZMemoryStream>(kValue), mode, 2, nullptr);
}

TEST(LocalBLOBStream, ReadOnlyStreamRefusesChanges) {
  TVZLocalBLOBStream stream = OpenStream(TVZBLOBOpenMode::bomRead);
  ExpectEngineError([&] { stream.Write(kValue); }, 10115, "Cannot write to read only stream");
  ExpectEngineError([&] { stream.SetSize(0); }, 10116, "Cannot write to read only stream");
  std::vector<uint8_t> read(8);
  EXPECT_EQ(stream.Read(read), 4);
  read.resize(4);
  EXPECT_EQ(read, kValue);
  EXPECT_FALSE(stream.GetModified());
}

TEST(LocalBLOBStream, WritingModesChangeTheValue) {
  for (TVZBLOBOpenMode mode : {TVZBLOBOpenMode::bomWrite, TVZBLOBOpenMode::bomReadWrite}) {
    TVZLocalBLOBStream stream = OpenStream(mode);
    // Seeking to the end returns position 4, so the write appends: 4 + 4 gives size 8, and SetSize
    // then cuts it to 2.
    EXPECT_EQ(stream.Seek(0, TVZSeekOrigin::soEnd), 4);
    EXPECT_EQ(stream.Write(kValue), 4);
    EXPECT_EQ(stream.GetSize(), 8);
    stream.SetSize(2);
    EXPECT_EQ(stream.GetSize(), 2);
    EXPECT_TRUE(stream.GetModified());
    EXPECT_EQ(stream.GetFieldNo(), 2);
  }
}

}  // namespace
}  // namespace vz
