/*
 * Drives TOTextWriter against a recording stream to check how it buffers and encodes UTF-16 text.
 * It holds text until its buffer fills, and writes text longer than the buffer as a block of its
 * own after what was already buffered. It keeps a surrogate pair whole across the buffer edge and
 * emits the code page preamble once, only when there is text. Characters the code page cannot hold
 * become a substitute.
 */
#include "xml/o_text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_page.h"

namespace vz {
namespace {

// Keeps every block the writer hands down, to see where it cut the text.
class TRecordingStream final : public TOutputStream {
 public:
  // Each call becomes its own entry, so a test can see the exact block boundaries the writer
  // chose.
  void Write(std::string_view bytes) override { Blocks.emplace_back(bytes); }
  std::string All() const {
    std::string all;
    for (const auto& block : Blocks) all += block;
    return all;
  }
  std::vector<std::string> Blocks;
};

TEST(OTextWriter, WritesInBlocksOfAtLeastTheBufferSize) {
  TRecordingStream stream;
  TOTextWriter writer(stream, kCodePageUtf8);
  std::string expected;
  // 5000 copies of an 8-byte tag give 40000 bytes of UTF-8. At i == 1000, 8000 bytes are already
  // buffered, and the test requires that none of them has reached the stream yet.
  for (int i = 0; i < 5000; ++i) {
    if (i == 1000) {
      EXPECT_TRUE(stream.Blocks.empty()) << "nothing before the buffer is full";
    }
    writer.WriteString(u"<record>");
    expected += "<record>";
  }
  writer.Flush();
  EXPECT_EQ(stream.All(), expected);
  ASSERT_GE(stream.Blocks.size(), 3u);
  // Only the last block, which comes from Flush, may be shorter than kBufferSize.
  for (size_t i = 0; i + 1 < stream.Blocks.size(); ++i) {
    EXPECT_GE(stream.Blocks[i].size(), static_cast<size_t>(TOTextWriter::kBufferSize));
  }
}

TEST(OTextWriter, TextLongerThanTheBufferIsWrittenOnItsOwnAfterWhatWasBuffered) {
  TRecordingStream stream;
  TOTextWriter writer(stream, kCodePageUtf8);
  writer.WriteString(u"head");
  const std::u16string longText(TOTextWriter::kBufferSize + 1, u'x');
  writer.WriteString(longText);
  writer.WriteString(u"tail");
  writer.Flush();
  ASSERT_EQ(stream.Blocks.size(), 3u);
  EXPECT_EQ(stream.Blocks[0], "head");
  EXPECT_EQ(stream.Blocks[1], std::string(longText.size(), 'x'));
  EXPECT_EQ(stream.Blocks[2], "tail");
}

TEST(OTextWriter, SurrogatePairOnTheBufferBoundaryIsEncodedWhole) {
  for (int codePage : {kCodePageUtf8, kCodePageUtf16LE}) {
    TRecordingStream stream;
    TOTextWriter writer(stream, codePage);
    writer.SetWriteBOM(false);
    // The filler stops one unit short of kBufferSize, so the emoji's two UTF-16 units straddle the
    // buffer's end in both code pages.
    const std::u16string filler(TOTextWriter::kBufferSize - 1, u'a');
    writer.WriteString(filler);
    writer.WriteString(u"\U0001F600");
    writer.WriteString(u"b");
    writer.Flush();
    EXPECT_EQ(DecodeCodePage(stream.All(), codePage), filler + u"\U0001F600b") << codePage;
  }
}

TEST(OTextWriter, PreambleComesOnceBeforeTheFirstTextAndNeverWithoutText) {
  TRecordingStream silent;
  TOTextWriter nothing(silent, kCodePageUtf16LE);
  nothing.WriteString(u"");
  nothing.Flush();
  EXPECT_EQ(silent.All(), "");

  TRecordingStream stream;
  TOTextWriter writer(stream, kCodePageUtf16LE);
  writer.WriteString(u"A");
  writer.Flush();
  writer.WriteString(u"B");
  writer.Flush();
  // The UTF-16LE byte order mark comes once, then A and B as two-byte little-endian units, even
  // though Flush ran twice.
  EXPECT_EQ(stream.All(), std::string("\xFF\xFE"
                                      "A\0B\0",
                                      6));
}

TEST(OTextWriter, UnrepresentableCharactersBecomeTheSubstitute) {
  TRecordingStream stream;
  TOTextWriter writer(stream, 1252);
  writer.WriteString(u"caf\u00e9 \u65e5");
  writer.Flush();
  // é maps to byte 0xE9 in code page 1252, while the CJK character has no mapping there and
  // becomes '?'.
  EXPECT_EQ(stream.All(), "caf\xE9 ?");
}

}  // namespace
}  // namespace vz
