// Locale-aware string comparison for value, key and LIKE comparisons, served by ICU
// collators: tertiary strength when case matters, secondary when it is ignored, and
// punctuation and blanks always significant (alternate handling non-ignorable).
//
// A collator is built once per locale and kept for the process; comparing is const and
// safe from several threads. Strings of printable ASCII only take a fast path whose
// weights are read from the collator itself, so it orders exactly as the collator does;
// the fast path is off for locales that contract or expand ASCII characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct UCollator;

namespace vz {

class TCollator {
 public:
  // The collation locale of the environment (LC_ALL, then LC_COLLATE, then LANG); the
  // root collation for C and POSIX.
  static const TCollator& UserDefault();
  // The collator of an ICU locale id ("" is the root collation).
  static const TCollator& ForLocale(const std::string& localeId);

  explicit TCollator(const std::string& localeId);
  ~TCollator();
  TCollator(const TCollator&) = delete;
  TCollator& operator=(const TCollator&) = delete;

  const std::string& GetLocaleId() const { return FLocaleId; }
  bool HasAsciiFastPath() const { return FAsciiFastPath; }

  // Negative, zero or positive as `left` sorts before, with or after `right`.
  int Compare(std::u16string_view left, std::u16string_view right, bool caseInsensitive) const;
  // The same for 8-bit text in the system ANSI code page.
  int CompareAnsi(std::string_view left, std::string_view right, bool caseInsensitive) const;
  // ICU alone, without the fast path (for tests and benchmarks that check the fast path).
  int CompareWithIcu(std::u16string_view left, std::u16string_view right, bool caseInsensitive) const;

 private:
  static constexpr int kNotFast = 2;

  // kNotFast when either string holds a character outside the fast path.
  template <typename TChar>
  int CompareAscii(const TChar* left, size_t leftLength, const TChar* right, size_t rightLength,
                   bool caseInsensitive) const;
  void BuildAsciiWeights();

  std::string FLocaleId;
  UCollator* FCaseSensitive = nullptr;
  UCollator* FCaseInsensitive = nullptr;
  bool FAsciiFastPath = false;
  // Primary and tertiary weights of the printable ASCII characters (0x20..0x7E).
  std::array<uint32_t, 128> FPrimary{};
  std::array<uint8_t, 128> FTertiary{};
};

}  // namespace vz
