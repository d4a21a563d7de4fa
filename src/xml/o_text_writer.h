// Encodes program text into a byte stream through a character buffer, so that a document
// is encoded and written in blocks of about fBufferSize characters and never copied whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/output_stream.h"

namespace vz {

class TOTextWriter {
 public:
  static constexpr int32_t kBufferSize = 10240;

  TOTextWriter(TOutputStream& stream, int encoding);
  TOTextWriter(const TOTextWriter&) = delete;
  TOTextWriter& operator=(const TOTextWriter&) = delete;

  int GetEncoding() const { return fEncoding; }
  void SetEncoding(int codePage) { fEncoding = codePage; }
  // The encoding's preamble goes before the first bytes of text when this is on.
  bool GetWriteBOM() const { return fWriteBOM; }
  void SetWriteBOM(bool writeBOM) { fWriteBOM = writeBOM; }

  // Buffers the text; one call's text is always encoded in one piece, so a surrogate
  // pair inside it is never split.
  void WriteString(std::u16string_view text) {
    // Most calls are short pieces that fit the buffer as it is.
    if (fTempStringPosition <= static_cast<size_t>(fBufferSize) &&
        fTempStringPosition - 1 + text.size() <= fTempStringLength) {
      std::copy(text.begin(), text.end(), fTempString.get() + fTempStringPosition - 1);
      fTempStringPosition += text.size();
    } else {
      WriteStringSlowly(text);
    }
  }
  // Encodes and writes whatever is buffered.
  void Flush();

 private:
  void WriteStringSlowly(std::u16string_view text);
  void WriteOut(std::u16string_view text);

  TOutputStream& fStream;
  const int32_t fBufferSize = kBufferSize;
  int fEncoding;
  bool fWriteBOM = true;
  bool fBOMWritten = false;
  std::unique_ptr<char16_t[]> fTempString;
  size_t fTempStringLength;
  size_t fTempStringPosition = 1;  // 1-based position of the next free character
};

}  // namespace vz
