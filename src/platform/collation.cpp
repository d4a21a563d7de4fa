#include "platform/collation.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/code_page.h"
#include "platform/locale_formats.h"

namespace vz {
namespace {

constexpr unsigned kFirstPrintable = 0x20;
constexpr unsigned kLastPrintable = 0x7E;

template <typename TChar>
bool IsPrintableAscii(TChar c) {
  const auto code = static_cast<std::make_unsigned_t<TChar>>(c);
  return code >= kFirstPrintable && code <= kLastPrintable;
}

UCollator* OpenCollator(const std::string& localeId, UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(localeId.c_str(), &status);
  if (U_FAILURE(status)) {
    throw std::runtime_error("Cannot open the collator of locale '" + localeId + "': " + u_errorName(status));
  }
  ucol_setAttribute(collator, UCOL_STRENGTH, strength, &status);
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    throw std::runtime_error(std::string("Cannot configure the collator: ") + u_errorName(status));
  }
  return collator;
}

// True when the locale contracts or expands any printable ASCII text.
bool TailorsAscii(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &status);
  bool tailored = U_FAILURE(status);
  for (UChar32 c = kFirstPrintable; c <= static_cast<UChar32>(kLastPrintable) && !tailored; ++c) {
    tailored = uset_contains(expansions, c);
  }
  std::vector<UChar> text(64);
  for (int32_t i = 0; i < uset_getItemCount(contractions) && !tailored; ++i) {
    UChar32 start = 0, end = 0;
    status = U_ZERO_ERROR;
    const int32_t length = uset_getItem(contractions, i, &start, &end, text.data(),
                                        static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
      tailored = true;
    } else if (length > 0) {
      bool ascii = true;
      for (int32_t k = 0; k < length; ++k) ascii = ascii && IsPrintableAscii(text[k]);
      tailored = ascii;
    }
  }
  uset_close(contractions);
  uset_close(expansions);
  return tailored;
}

// The weights of one character from its sort key: primary bytes, 01, secondary, 01,
// tertiary, 00. False unless the character has one primary of at most four bytes and
// single-byte secondary and tertiary weights.
struct TCharWeights {
  uint32_t Primary = 0;
  uint8_t Secondary = 0;
  uint8_t Tertiary = 0;
};

bool ReadCharWeights(const UCollator* collator, UChar c, TCharWeights& weights) {
  uint8_t key[32];
  const int32_t size = ucol_getSortKey(collator, &c, 1, key, sizeof key);
  if (size <= 0 || size > static_cast<int32_t>(sizeof key)) return false;
  int32_t at = 0;
  int primaryBytes = 0;
  while (at < size && key[at] != 0x01) {
    if (++primaryBytes > 4) return false;
    weights.Primary = weights.Primary << 8 | key[at++];
  }
  if (primaryBytes == 0) return false;
  weights.Primary <<= 8 * (4 - primaryBytes);  // left-aligned, so shorter weights compare as ICU does
  if (at + 5 > size || key[at + 2] != 0x01 || key[at + 4] != 0x00) return false;
  weights.Secondary = key[at + 1];
  weights.Tertiary = key[at + 3];
  return true;
}

// The 8-bit code page's characters as UTF-16; empty for multi-byte code pages.
struct TAnsiTable {
  int CodePage = 0;
  bool SingleByte = false;
  std::array<char16_t, 256> Chars{};
};

const TAnsiTable& AnsiTable() {
  static const TAnsiTable table = [] {
    TAnsiTable result;
    result.CodePage = AnsiCodePage();
    result.SingleByte = IsSingleByteCodePage(result.CodePage);
    if (result.SingleByte) {
      for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const std::u16string decoded = DecodeCodePage(std::string_view(&byte, 1), result.CodePage);
        result.Chars[b] = decoded.size() == 1 ? decoded[0] : u'?';
      }
    }
    return result;
  }();
  return table;
}

// 8-bit text decoded into UTF-16; short texts stay on the stack.
class TDecodedAnsi {
 public:
  explicit TDecodedAnsi(std::string_view text) {
    const TAnsiTable& table = AnsiTable();
    if (!table.SingleByte) {
      FHeap = AnsiToUnicode(text);
      FView = FHeap;
      return;
    }
    char16_t* out = FStack.data();
    if (text.size() > FStack.size()) {
      FHeap.resize(text.size());
      out = FHeap.data();
    }
    for (size_t i = 0; i < text.size(); ++i) out[i] = table.Chars[static_cast<unsigned char>(text[i])];
    FView = std::u16string_view(out, text.size());
  }
  std::u16string_view View() const { return FView; }

 private:
  std::array<char16_t, 256> FStack;
  std::u16string FHeap;
  std::u16string_view FView;
};

int Sign(UCollationResult result) { return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0; }

}  // namespace

const TCollator& TCollator::UserDefault() {
  static const TCollator& collator = ForLocale(EnvironmentLocale("LC_COLLATE"));
  return collator;
}

const TCollator& TCollator::ForLocale(const std::string& localeId) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<TCollator>> collators;
  std::lock_guard guard(lock);
  auto& slot = collators[localeId];
  if (!slot) slot = std::make_unique<TCollator>(localeId);
  return *slot;
}

TCollator::TCollator(const std::string& localeId) : FLocaleId(localeId) {
  FCaseSensitive = OpenCollator(localeId, UCOL_TERTIARY);
  try {
    FCaseInsensitive = OpenCollator(localeId, UCOL_SECONDARY);
  } catch (...) {
    ucol_close(FCaseSensitive);
    throw;
  }
  BuildAsciiWeights();
}

TCollator::~TCollator() {
  ucol_close(FCaseSensitive);
  ucol_close(FCaseInsensitive);
}

void TCollator::BuildAsciiWeights() {
  FAsciiFastPath = false;
  if (TailorsAscii(FCaseSensitive)) return;
  std::optional<uint8_t> commonSecondary;
  for (unsigned c = kFirstPrintable; c <= kLastPrintable; ++c) {
    TCharWeights weights;
    if (!ReadCharWeights(FCaseSensitive, static_cast<UChar>(c), weights)) return;
    // Accents never occur in ASCII; a secondary difference would need a third pass.
    if (commonSecondary && *commonSecondary != weights.Secondary) return;
    commonSecondary = weights.Secondary;
    FPrimary[c] = weights.Primary;
    FTertiary[c] = weights.Tertiary;
  }
  FAsciiFastPath = true;
}

// Collation compares all primary weights first and the tertiary ones only on a tie; with
// one weight per character that is: first differing primary, else length, else first
// differing tertiary.
template <typename TChar>
int TCollator::CompareAscii(const TChar* left, size_t leftLength, const TChar* right, size_t rightLength,
                            bool caseInsensitive) const {
  const size_t common = std::min(leftLength, rightLength);
  int tertiary = 0;
  for (size_t i = 0; i < common; ++i) {
    const TChar l = left[i], r = right[i];
    if (!IsPrintableAscii(l) || !IsPrintableAscii(r)) return kNotFast;
    if (l == r) continue;
    const uint32_t lp = FPrimary[static_cast<unsigned>(l)], rp = FPrimary[static_cast<unsigned>(r)];
    if (lp != rp) return lp < rp ? -1 : 1;
    if (tertiary == 0) {
      const uint8_t lt = FTertiary[static_cast<unsigned>(l)], rt = FTertiary[static_cast<unsigned>(r)];
      tertiary = lt < rt ? -1 : lt > rt ? 1 : 0;
    }
  }
  // A longer tail may hold ignorable characters, which would make the lengths irrelevant.
  const TChar* tail = leftLength > common ? left : right;
  for (size_t i = common; i < std::max(leftLength, rightLength); ++i) {
    if (!IsPrintableAscii(tail[i])) return kNotFast;
  }
  if (leftLength != rightLength) return leftLength < rightLength ? -1 : 1;
  return caseInsensitive ? 0 : tertiary;
}

int TCollator::Compare(std::u16string_view left, std::u16string_view right, bool caseInsensitive) const {
  if (FAsciiFastPath) {
    const int fast = CompareAscii(left.data(), left.size(), right.data(), right.size(), caseInsensitive);
    if (fast != kNotFast) return fast;
  }
  return CompareWithIcu(left, right, caseInsensitive);
}

int TCollator::CompareAnsi(std::string_view left, std::string_view right, bool caseInsensitive) const {
  if (FAsciiFastPath) {
    const int fast = CompareAscii(left.data(), left.size(), right.data(), right.size(), caseInsensitive);
    if (fast != kNotFast) return fast;
  }
  const TDecodedAnsi wideLeft(left), wideRight(right);
  return CompareWithIcu(wideLeft.View(), wideRight.View(), caseInsensitive);
}

int TCollator::CompareWithIcu(std::u16string_view left, std::u16string_view right, bool caseInsensitive) const {
  const UCollator* collator = caseInsensitive ? FCaseInsensitive : FCaseSensitive;
  return Sign(ucol_strcoll(collator, reinterpret_cast<const UChar*>(left.data()), static_cast<int32_t>(left.size()),
                           reinterpret_cast<const UChar*>(right.data()), static_cast<int32_t>(right.size())));
}

}  // namespace vz
