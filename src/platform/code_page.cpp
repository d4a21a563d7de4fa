#include "platform/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/settings.h"

namespace vz {
namespace {

const char* ConverterName(int codePage) {
  switch (codePage) {
    case 1250:
      return "windows-1250";
    case 1251:
      return "windows-1251";
    case 1252:
      return "windows-1252";
    case 1253:
      return "windows-1253";
    case 1254:
      return "windows-1254";
    case 1255:
      return "windows-1255";
    case 1256:
      return "windows-1256";
    case 1257:
      return "windows-1257";
    case 1258:
      return "windows-1258";
    case 28591:
      return "ISO-8859-1";
    case 28592:
      return "ISO-8859-2";
    case 28593:
      return "ISO-8859-3";
    case 28594:
      return "ISO-8859-4";
    case 28595:
      return "ISO-8859-5";
    case 28596:
      return "ISO-8859-6";
    case 28597:
      return "ISO-8859-7";
    case 28598:
      return "ISO-8859-8";
    case 28599:
      return "ISO-8859-9";
    case 932:
      return "Shift_JIS";
    case 50220:
      return "ISO-2022-JP";
    case 51932:
      return "EUC-JP";
    case kCodePageUtf8:
      return "UTF-8";
    case kCodePageUtf16LE:
      return "UTF-16LE";
    default:
      return nullptr;
  }
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// ICU converters carry state and are not thread-safe, so each thread keeps its own,
// opened on first use; opening one costs far more than a conversion.
UConverter& Converter(int codePage) {
  thread_local std::map<int, ConverterPtr> cache;
  auto found = cache.find(codePage);
  if (found != cache.end()) return *found->second;
  const char* name = ConverterName(codePage);
  if (name == nullptr) throw ECodePageError("Unsupported code page: " + std::to_string(codePage));
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) {
    throw ECodePageError("Cannot open converter for code page " + std::to_string(codePage) + ": " +
                         u_errorName(status));
  }
  status = U_ZERO_ERROR;
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  return *cache.emplace(codePage, std::move(converter)).first->second;
}

// UTF-8 by hand: documents are saved in it, and this is several times faster than a
// converter call. A lone surrogate becomes "?", as the converters' substitute.
std::string EncodeUtf8(std::u16string_view text) {
  std::string bytes(text.size() * 3, '\0');
  char* out = bytes.data();
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  while (in < end) {
    const char32_t c = *in++;
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | c >> 6);
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (c > 0xDBFF || in == end || *in < 0xDC00 || *in > 0xDFFF) {
        *out++ = '?';
        continue;
      }
      const char32_t scalar = 0x10000 + ((c - 0xD800) << 10) + (*in++ - 0xDC00);
      *out++ = static_cast<char>(0xF0 | scalar >> 18);
      *out++ = static_cast<char>(0x80 | (scalar >> 12 & 0x3F));
      *out++ = static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | c >> 12);
      *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bytes.resize(static_cast<size_t>(out - bytes.data()));
  return bytes;
}

// A single-byte code page as tables: what each byte decodes to, and the byte of each
// character whose encoding gives that byte back. Built once per thread from the converter
// itself, so table conversions give exactly the converter's results, at a fraction of the
// cost; text holding anything outside the tables still goes through the converter.
struct TSingleByteTables {
  static constexpr int32_t kNone = -1;
  std::array<int32_t, 256> Decoded{};  // the character of each byte, or kNone
  bool AsciiAsIs = false;              // bytes and characters below 0x80 map to themselves

  // The byte of a BMP character whose encoding gives that byte back, or kNone.
  int16_t Encoded(char16_t c) const {
    const uint8_t block = FBlockOf[c >> 8];
    return block == 0 ? int16_t{kNone} : FBlocks[block - 1][c & 0xFF];
  }
  void SetEncoded(char16_t c, int16_t byte) {
    uint8_t& block = FBlockOf[c >> 8];
    if (block == 0) {
      FBlocks.emplace_back();
      FBlocks.back().fill(kNone);
      block = static_cast<uint8_t>(FBlocks.size());
    }
    FBlocks[block - 1][c & 0xFF] = byte;
  }

 private:
  // The 256 bytes' characters lie in a few blocks of 256: those alone get a table (1-based
  // numbers, 0 for none), where one table over every BMP character would cost 128 KiB to
  // clear for each code page used.
  std::array<uint8_t, 256> FBlockOf{};
  std::vector<std::array<int16_t, 256>> FBlocks;
};

// Converts every unit of `in` alone, as one call over all of them would when each unit
// gives exactly one unit back (a single-byte code page's conversions keep no state): false
// when they do not, for the caller to convert them one by one.
template <typename TIn, typename TOut, typename TConvert>
bool ConvertEachAtOnce(const TIn* in, int32_t count, TOut* out, TConvert convert) {
  std::array<int32_t, 256> offsets{};
  UErrorCode status = U_ZERO_ERROR;
  TOut* target = out;
  const TIn* source = in;
  convert(&target, out + count, &source, in + count, offsets.data(), &status);
  if (U_FAILURE(status) || target != out + count || source != in + count) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (offsets[static_cast<size_t>(i)] != i) return false;
  }
  return true;
}

std::unique_ptr<TSingleByteTables> BuildSingleByteTables(UConverter& converter) {
  auto tables = std::make_unique<TSingleByteTables>();
  // Every byte at once, then every character back at once; one by one only when a
  // conversion does not give one unit for one.
  std::array<char, 256> bytes{};
  for (int byte = 0; byte < 256; ++byte) bytes[static_cast<size_t>(byte)] = static_cast<char>(byte);
  std::array<UChar, 256> chars{};
  ucnv_resetToUnicode(&converter);
  const bool decodedAtOnce = ConvertEachAtOnce(
      bytes.data(), 256, chars.data(),
      [&](UChar** target, const UChar* targetLimit, const char** source, const char* sourceLimit,
          int32_t* offsets, UErrorCode* status) {
        ucnv_toUnicode(&converter, target, targetLimit, source, sourceLimit, offsets, true, status);
      });
  ucnv_resetToUnicode(&converter);
  std::array<UChar, 256> backable{};  // the characters to encode again, by byte
  std::array<int, 256> byteOf{};
  int32_t backCount = 0;
  for (int byte = 0; byte < 256; ++byte) {
    tables->Decoded[byte] = TSingleByteTables::kNone;
    UChar out[4];
    int32_t length = 1;
    if (decodedAtOnce) {
      out[0] = chars[static_cast<size_t>(byte)];
    } else {
      const char in = static_cast<char>(byte);
      UErrorCode status = U_ZERO_ERROR;
      length = ucnv_toUChars(&converter, out, 4, &in, 1, &status);
      if (U_FAILURE(status)) continue;
    }
    if (length != 1) continue;
    tables->Decoded[byte] = out[0];
    if (out[0] >= 0xD800 && out[0] <= 0xDFFF) continue;
    backable[static_cast<size_t>(backCount)] = out[0];
    byteOf[static_cast<size_t>(backCount++)] = byte;
  }
  std::array<char, 256> back{};
  ucnv_resetFromUnicode(&converter);
  const bool encodedAtOnce =
      ConvertEachAtOnce(backable.data(), backCount, back.data(),
                        [&](char** target, const char* targetLimit, const UChar** source,
                            const UChar* sourceLimit, int32_t* offsets, UErrorCode* status) {
                          ucnv_fromUnicode(&converter, target, targetLimit, source, sourceLimit,
                                           offsets, true, status);
                        });
  ucnv_resetFromUnicode(&converter);
  for (int32_t i = 0; i < backCount; ++i) {
    const int byte = byteOf[static_cast<size_t>(i)];
    const UChar c = backable[static_cast<size_t>(i)];
    if (!encodedAtOnce) {
      char one[8];
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length = ucnv_fromUChars(&converter, one, 8, &c, 1, &status);
      if (U_FAILURE(status) || length != 1) continue;
      back[static_cast<size_t>(i)] = one[0];
    }
    if (back[static_cast<size_t>(i)] == static_cast<char>(byte))
      tables->SetEncoded(c, static_cast<int16_t>(byte));
  }
  tables->AsciiAsIs = true;
  for (int c = 0; c < 0x80; ++c) {
    if (tables->Decoded[c] != c || tables->Encoded(static_cast<char16_t>(c)) != c)
      tables->AsciiAsIs = false;
  }
  return tables;
}

// The tables of `codePage` when it is a single-byte one, else null.
const TSingleByteTables* SingleByteTables(int codePage) {
  thread_local std::map<int, std::unique_ptr<TSingleByteTables>> cache;
  auto found = cache.find(codePage);
  if (found != cache.end()) return found->second.get();
  UConverter& converter = Converter(codePage);
  std::unique_ptr<TSingleByteTables> tables;
  if (codePage != kCodePageUtf8 && ucnv_getMaxCharSize(&converter) == 1)
    tables = BuildSingleByteTables(converter);
  return cache.emplace(codePage, std::move(tables)).first->second.get();
}

// Eight bytes at a time while they are all ASCII: most memo text is.
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

bool IsAsciiWordAt(std::string_view bytes, size_t at) {
  if (bytes.size() - at < 8) return false;
  uint64_t word;
  std::memcpy(&word, bytes.data() + at, 8);
  return (word & kHighBits) == 0;
}

bool DecodeByTable(const TSingleByteTables& tables, std::string_view bytes,
                   std::u16string& result) {
  result.resize(bytes.size());
  char16_t* out = result.data();
  size_t i = 0;
  while (i < bytes.size()) {
    if (tables.AsciiAsIs && IsAsciiWordAt(bytes, i)) {
      for (size_t k = 0; k < 8; ++k) *out++ = static_cast<unsigned char>(bytes[i + k]);
      i += 8;
      continue;
    }
    const int32_t c = tables.Decoded[static_cast<unsigned char>(bytes[i++])];
    if (c == TSingleByteTables::kNone) return false;
    *out++ = static_cast<char16_t>(c);
  }
  return true;
}

// Appends to `result`; on false it holds what it held before.
bool EncodeByTable(const TSingleByteTables& tables, std::u16string_view text, std::string& result) {
  const size_t start = result.size();
  result.resize(start + text.size());
  char* out = result.data() + start;
  size_t i = 0;
  while (i < text.size()) {
    if (tables.AsciiAsIs && i + 4 <= text.size() &&
        (text[i] | text[i + 1] | text[i + 2] | text[i + 3]) < 0x80) {
      for (size_t k = 0; k < 4; ++k) *out++ = static_cast<char>(text[i + k]);
      i += 4;
      continue;
    }
    const int16_t byte = tables.Encoded(text[i++]);
    if (byte == TSingleByteTables::kNone) {
      result.resize(start);
      return false;
    }
    *out++ = static_cast<char>(byte);
  }
  return true;
}

}  // namespace

bool IsKnownCodePage(int codePage) { return ConverterName(codePage) != nullptr; }

bool IsSingleByteCodePage(int codePage) {
  return IsKnownCodePage(codePage) && ucnv_getMaxCharSize(&Converter(codePage)) == 1;
}

bool IsByteOrientedCodePage(int codePage) {
  return IsKnownCodePage(codePage) && ucnv_getMinCharSize(&Converter(codePage)) == 1;
}

std::u16string DecodeCodePage(std::string_view bytes, int codePage) {
  UConverter& converter = Converter(codePage);
  if (bytes.empty()) return {};
  std::u16string result;
  if (const TSingleByteTables* tables = SingleByteTables(codePage)) {
    if (DecodeByTable(*tables, bytes, result)) return result;
  }
  result.assign(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(&converter, result.data(), static_cast<int32_t>(result.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    result.assign(static_cast<size_t>(length) + 1, u'\0');
    status = U_ZERO_ERROR;
    length = ucnv_toUChars(&converter, result.data(), static_cast<int32_t>(result.size()),
                           bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status))
    throw ECodePageError(std::string("Decoding failed: ") + u_errorName(status));
  result.resize(static_cast<size_t>(length));
  return result;
}

std::string EncodeCodePage(std::u16string_view text, int codePage) {
  if (codePage == kCodePageUtf8) return EncodeUtf8(text);
  UConverter& converter = Converter(codePage);
  if (text.empty()) return {};
  std::string result;
  if (const TSingleByteTables* tables = SingleByteTables(codePage)) {
    if (EncodeByTable(*tables, text, result)) return result;
  }
  result.assign(text.size() * ucnv_getMaxCharSize(&converter) + 8, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(&converter, result.data(), static_cast<int32_t>(result.size()),
                                   text.data(), static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    result.assign(static_cast<size_t>(length) + 1, '\0');
    status = U_ZERO_ERROR;
    length = ucnv_fromUChars(&converter, result.data(), static_cast<int32_t>(result.size()),
                             text.data(), static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status))
    throw ECodePageError(std::string("Encoding failed: ") + u_errorName(status));
  result.resize(static_cast<size_t>(length));
  return result;
}

void AppendEncoded(std::u16string_view text, int codePage, std::string& bytes) {
  if (codePage != kCodePageUtf8 && !text.empty()) {
    if (const TSingleByteTables* tables = SingleByteTables(codePage)) {
      if (EncodeByTable(*tables, text, bytes)) return;
    }
  }
  bytes += EncodeCodePage(text, codePage);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  if (IsAsciiText(text)) return std::u16string(text.begin(), text.end());
  return DecodeCodePage(text, kCodePageUtf8);
}

std::string Utf16ToUtf8(std::u16string_view text) { return EncodeUtf8(text); }

int AnsiCodePage() { return UserSettings().AnsiCodePage.value_or(kDefaultAnsiCodePage); }

std::u16string AnsiToUnicode(std::string_view bytes) {
  return DecodeCodePage(bytes, AnsiCodePage());
}

std::string UnicodeToAnsi(std::u16string_view text) { return EncodeCodePage(text, AnsiCodePage()); }

}  // namespace vz
