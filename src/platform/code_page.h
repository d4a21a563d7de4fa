// Conversion between UTF-16 program text and 8-bit text in Windows code page numbers,
// served by ICU converters. Unrepresentable characters become "?".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vz {

constexpr int kCodePageUtf16LE = 1200;
constexpr int kCodePageUtf8 = 65001;
constexpr int kDefaultAnsiCodePage = 1252;

class ECodePageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for the code pages this platform converts (windows-1250..1258, ISO-8859-1..9,
// 932, 50220, 51932, 65001, 1200).
bool IsKnownCodePage(int codePage);
// True when every character takes one byte in that code page.
bool IsSingleByteCodePage(int codePage);
// True for the known code pages where a character may take a single byte (8-bit and
// multi-byte ones): those that can hold 8-bit text. UTF-16LE is not one.
bool IsByteOrientedCodePage(int codePage);

// Both raise ECodePageError for a code page that IsKnownCodePage rejects.
std::u16string DecodeCodePage(std::string_view bytes, int codePage);
std::string EncodeCodePage(std::u16string_view text, int codePage);
// Appends what EncodeCodePage gives to `bytes`, without a string of its own in between
// where the code page's tables serve.
void AppendEncoded(std::u16string_view text, int codePage, std::string& bytes);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The "system ANSI code page": the AnsiCodePage setting, else 1252.
int AnsiCodePage();
std::u16string AnsiToUnicode(std::string_view bytes);
std::string UnicodeToAnsi(std::u16string_view text);

}  // namespace vz
