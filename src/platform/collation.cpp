/*
 * Compares texts in a locale's collation order, deciding most comparisons from tables and handing
 * the rest to ICU. Each TCollator is built once per locale and then shared. It opens collators at
 * tertiary, secondary and primary strength, and derives from them a rank for each Latin-1
 * character and each single-byte ANSI byte, plus weights for printable ASCII. UTF-16, ANSI and
 * UTF-16LE byte texts first try the ranks of their first differing characters, then, where the
 * locale allows, a weight walk over printable ASCII; only after both are they decoded for ICU.
 * Every path ends a text at its bound or at its first zero unit.
 */
#include "platform/collation.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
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
#include "platform/scope_guard.h"

namespace vz {
namespace {

constexpr unsigned kFirstPrintable = 0x20;
constexpr unsigned kLastPrintable = 0x7E;

bool IsPrintableAscii(unsigned code) { return code >= kFirstPrintable && code <= kLastPrintable; }

// Non-ignorable alternate handling gives spaces and punctuation primary weights like letters, so
// every printable ASCII character can yield the single primary the fast tables need.
UCollator* OpenCollator(const std::string& localeId, UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(localeId.c_str(), &status);
  if (U_FAILURE(status)) {
    throw std::runtime_error("Cannot open the collator of locale '" + localeId +
                             "': " + u_errorName(status));
  }
  // ICU calls do nothing once the status holds a failure, so one check after both settings covers
  // either.
  ucol_setAttribute(collator, UCOL_STRENGTH, strength, &status);
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  if (U_FAILURE(status)) {
    ucol_close(collator);
    throw std::runtime_error(std::string("Cannot configure the collator: ") + u_errorName(status));
  }
  return collator;
}

// Every contraction (and prefix context) of the locale; nothing when ICU cannot tell.
std::optional<std::vector<std::u16string>> Contractions(const UCollator* collator) {
  std::vector<std::u16string> strings;
  UErrorCode status = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
  // A contraction longer than this buffer sets an overflow status, which ends the loop and makes
  // the result nullopt.
  std::vector<UChar> text(64);
  for (int32_t i = 0; U_SUCCESS(status) && i < uset_getItemCount(contractions); ++i) {
    UChar32 start = 0, end = 0;
    const int32_t length = uset_getItem(contractions, i, &start, &end, text.data(),
                                        static_cast<int32_t>(text.size()), &status);
    if (length > 0) strings.emplace_back(text.begin(), text.begin() + length);
  }
  uset_close(contractions);
  if (U_FAILURE(status)) return std::nullopt;
  return strings;
}

// True when the locale contracts or expands any printable ASCII text.
bool TailorsAscii(const UCollator* collator,
                  const std::optional<std::vector<std::u16string>>& contractions) {
  // An unknown contraction set counts as tailoring, which keeps the ASCII walk off.
  if (!contractions) return true;
  for (const std::u16string& contraction : *contractions) {
    if (std::all_of(contraction.begin(), contraction.end(),
                    [](char16_t c) { return IsPrintableAscii(c); })) {
      return true;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, nullptr, expansions, true, &status);
  bool tailored = U_FAILURE(status);
  for (UChar32 c = kFirstPrintable; c <= static_cast<UChar32>(kLastPrintable) && !tailored; ++c) {
    tailored = uset_contains(expansions, c) != 0;
  }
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
  // ucol_getSortKey returns the size it needs, which may exceed the buffer; such a key is
  // incomplete, so the character is refused.
  if (size <= 0 || size > static_cast<int32_t>(sizeof key)) return false;
  int32_t at = 0;
  int primaryBytes = 0;
  while (at < size && key[at] != 0x01) {
    if (++primaryBytes > 4) return false;
    weights.Primary = weights.Primary << 8 | key[at++];
  }
  if (primaryBytes == 0) return false;
  // For example, primary 2D 05 becomes 0x2D050000 and 2D 05 10 becomes 0x2D051000, ordered just as
  // the key bytes 2D 05 01 and 2D 05 10 are.
  weights.Primary <<=
      8 * (4 - primaryBytes);  // left-aligned, so shorter weights compare as ICU does
  // Past the separator come one secondary byte, 01, one tertiary byte and 00, five bytes in all; a
  // longer weight at either level fails these checks.
  if (at + 5 > size || key[at + 2] != 0x01 || key[at + 4] != 0x00) return false;
  weights.Secondary = key[at + 1];
  weights.Tertiary = key[at + 3];
  return true;
}

// The 8-bit code page's characters as UTF-16; empty for multi-byte code pages.
struct TAnsiTable {
  bool SingleByte = false;
  std::array<char16_t, 256> Chars{};
};

const TAnsiTable& AnsiTable() {
  // Built once per process from the code page set at first use, so later changes reach neither it
  // nor any collator's ANSI ranks; a byte not decoding to exactly one unit is stored as '?'.
  static const TAnsiTable table = [] {
    TAnsiTable result;
    const int codePage = AnsiCodePage();
    result.SingleByte = IsSingleByteCodePage(codePage);
    if (result.SingleByte) {
      for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const std::u16string decoded = DecodeCodePage(std::string_view(&byte, 1), codePage);
        result.Chars[b] = decoded.size() == 1 ? decoded[0] : u'?';
      }
    }
    return result;
  }();
  return table;
}

// Text decoded into UTF-16 by `decode(i)` for each unit; short texts stay on the stack.
class TDecodedText {
 public:
  // Decodes up to `bound` units, ending at the first zero.
  template <typename TDecode>
  TDecodedText(size_t bound, TDecode decode) {
    // The stack buffer fills first; only when all 256 slots fill with no zero and units remain
    // does decoding move to a heap buffer of `bound` units and resume at unit 256. A 300-unit text
    // decodes 256, copies them, then decodes 44 more.
    size_t length = Decode(FStack.data(), 0, std::min(bound, FStack.size()), decode);
    char16_t* out = FStack.data();
    if (length == FStack.size() && bound > length) {
      FHeap = std::make_unique<char16_t[]>(bound);
      std::copy(FStack.begin(), FStack.end(), FHeap.get());
      out = FHeap.get();
      length = Decode(out, length, bound, decode);
    }
    FView = std::u16string_view(out, length);
  }
  explicit TDecodedText(std::u16string text) : FOwned(std::move(text)), FView(FOwned) {}
  // Copying is deleted because FView points into the object's own buffers; DecodeAnsi returns it
  // by value only through guaranteed copy elision.
  TDecodedText(const TDecodedText&) = delete;
  TDecodedText& operator=(const TDecodedText&) = delete;
  std::u16string_view View() const { return FView; }

 private:
  // Decodes units from..bound into `out`; answers where the text ends.
  template <typename TDecode>
  static size_t Decode(char16_t* out, size_t from, size_t bound, TDecode decode) {
    for (size_t i = from; i < bound; ++i) {
      const char16_t unit = decode(i);
      if (unit == 0) return i;
      out[i] = unit;
    }
    return bound;
  }

  std::array<char16_t, 256> FStack;
  std::unique_ptr<char16_t[]> FHeap;
  std::u16string FOwned;
  std::u16string_view FView;
};

TDecodedText DecodeAnsi(std::string_view text, const TAnsiTable& table) {
  // A multi-byte code page goes through the converter on the text cut at its first zero byte; for
  // an unknown code page DecodeCodePage raises ECodePageError here, even on empty text.
  if (!table.SingleByte) return TDecodedText(AnsiToUnicode(text.substr(0, text.find('\0'))));
  return TDecodedText(text.size(),
                      [&](size_t i) { return table.Chars[static_cast<unsigned char>(text[i])]; });
}

// UTF-16LE units read from bytes.
struct TUtf16LEUnits {
  const uint8_t* Bytes;
  // Assembles each unit low byte first, so the input needs no alignment and the result does not
  // depend on host byte order.
  char16_t operator[](size_t i) const {
    return static_cast<char16_t>(Bytes[2 * i] | Bytes[2 * i + 1] << 8);
  }
};

// The number of primary weights of one character: -1 when ICU cannot tell.
int PrimaryCount(const UCollator* collator, UChar c) {
  // Counts collation elements that start a primary weight: zero for an ignorable character, more
  // than one for an expansion; the -1 on failure also keeps the character unranked.
  UErrorCode status = U_ZERO_ERROR;
  UCollationElements* elements = ucol_openElements(collator, &c, 1, &status);
  if (U_FAILURE(status)) return -1;
  int count = 0;
  for (int32_t ce = ucol_next(elements, &status); ce != UCOL_NULLORDER && U_SUCCESS(status);
       ce = ucol_next(elements, &status)) {
    // The second half of a long weight carries 0xC0 in its low byte and starts nothing.
    if ((ce & 0xC0) != 0xC0 && ucol_primaryOrder(ce) != 0) count++;
  }
  ucol_closeElements(elements);
  return U_FAILURE(status) ? -1 : count;
}

int Sign(UCollationResult result) {
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace

const TCollator& TCollator::UserDefault() {
  // The LC_COLLATE locale seen on the first call fixes the default for the rest of the process.
  static const TCollator& collator = ForLocale(EnvironmentLocale("LC_COLLATE"));
  return collator;
}

// Collators are built under the lock and kept until exit, so returned references stay valid; a
// throwing constructor leaves the slot empty and the next call retries.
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
  // Each guard closes a collator already opened if a later OpenCollator throws; once all three are
  // open, the destructor owns them.
  TScopeGuard closeOnFailure([this] { ucol_close(FCaseSensitive); });
  FCaseInsensitive = OpenCollator(localeId, UCOL_SECONDARY);
  TScopeGuard closeSecondOnFailure([this] { ucol_close(FCaseInsensitive); });
  FPrimaryOnly = OpenCollator(localeId, UCOL_PRIMARY);
  closeSecondOnFailure.Dismiss();
  closeOnFailure.Dismiss();
  // Read once and shared: nullopt switches the ASCII walk off and, since every character then
  // counts as in a contraction, leaves every rank 0.
  const auto contractions = Contractions(FCaseSensitive);
  BuildAsciiWeights(contractions);
  BuildPrimaryRanks(contractions);
}

TCollator::~TCollator() {
  ucol_close(FCaseSensitive);
  ucol_close(FCaseInsensitive);
  ucol_close(FPrimaryOnly);
}

void TCollator::BuildAsciiWeights(const TContractions& contractions) {
  FAsciiFastPath = false;
  if (TailorsAscii(FCaseSensitive, contractions)) return;
  std::optional<uint8_t> commonSecondary;
  // One character whose key does not parse, or whose secondary differs from the first one's,
  // abandons the whole table with the fast path off.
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

void TCollator::BuildPrimaryRanks(const TContractions& contractions) {
  const TAnsiTable& ansi = AnsiTable();
  std::vector<char16_t> contractionChars;
  if (contractions) {
    for (const std::u16string& contraction : *contractions) {
      contractionChars.insert(contractionChars.end(), contraction.begin(), contraction.end());
    }
  }
  std::sort(contractionChars.begin(), contractionChars.end());
  const auto inContraction = [&](UChar c) {
    return !contractions || std::binary_search(contractionChars.begin(), contractionChars.end(), c);
  };
  std::vector<UChar> candidates;
  // Candidates are U+0020..U+00FF plus the characters of ANSI bytes 0x80..0xFF, deduplicated after
  // sorting.
  for (unsigned c = kFirstPrintable; c <= 0xFF; ++c) candidates.push_back(static_cast<UChar>(c));
  if (ansi.SingleByte)
    candidates.insert(candidates.end(), ansi.Chars.begin() + 0x80, ansi.Chars.end());
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  // Characters in any contraction and those without exactly one primary (ignorables, expansions,
  // ICU failures) keep rank 0, meaning no rank.
  std::erase_if(candidates,
                [&](UChar c) { return inContraction(c) || PrimaryCount(FCaseSensitive, c) != 1; });

  UCollator* primary = OpenCollator(FLocaleId, UCOL_PRIMARY);
  const auto primaryOrder = [primary](UChar a, UChar b) {
    return ucol_strcoll(primary, &a, 1, &b, 1);
  };
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](UChar a, UChar b) { return primaryOrder(a, b) == UCOL_LESS; });
  std::map<UChar, uint16_t> ranks;
  // Ranks start at 1 and rise only between primary-distinct neighbours: where 'a' and 'A' are
  // equal at primary strength they share a rank and 'b' gets the next, so 'a' against 'B' is
  // decided as less by rank alone, even case-sensitively.
  uint16_t rank = 0;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (k == 0 || primaryOrder(candidates[k - 1], candidates[k]) != UCOL_EQUAL) rank++;
    ranks[candidates[k]] = rank;
  }
  ucol_close(primary);

  const auto rankOf = [&](UChar c) -> uint16_t {
    const auto found = ranks.find(c);
    return found == ranks.end() ? 0 : found->second;
  };
  // FAnsiRank reads each byte's rank through the ANSI table, so it is all zero when the code page
  // is not single-byte.
  for (unsigned c = 0; c <= 0xFF; ++c) {
    FLatinRank[c] = rankOf(static_cast<UChar>(c));
    FAnsiRank[c] = ansi.SingleByte ? rankOf(ansi.Chars[c]) : 0;
  }
}

// Below the first differing characters both texts are identical, so the primary weights
// they contribute are too: when those two characters have one primary weight each and
// the weights differ, they decide. A contraction that joined the identical part with a
// differing character would contain that character, and such characters have no rank.
template <typename TUnits, typename TIndex>
int TCollator::CompareFirstDifference(TUnits left, size_t leftBound, TUnits right,
                                      size_t rightBound, TIndex index,
                                      const std::array<uint16_t, 256>& ranks) const {
  unsigned l = 0, r = 0;
  bool printable = true;
  for (size_t i = 0;; ++i) {
    l = i < leftBound ? static_cast<unsigned>(left[i]) : 0;
    r = i < rightBound ? static_cast<unsigned>(right[i]) : 0;
    if (l != r) break;
    if (l == 0) return 0;
    printable = printable && IsPrintableAscii(l);
  }
  // For example, were 'c' and 'd' ranked 7 and 8, "abc" against "abd" stops at i = 2 and returns
  // -1 without ICU.
  const size_t li = index(l), ri = index(r);
  const uint16_t lr = li <= 0xFF ? ranks[li] : 0, rr = ri <= 0xFF ? ranks[ri] : 0;
  if (lr != 0 && rr != 0 && lr != rr) return lr < rr ? -1 : 1;
  // With no rank decision, the ASCII walk may try when the shared prefix and both differing units
  // are printable ASCII or an end; otherwise kNeedsIcu keeps CompareFast from trying it.
  printable = printable && (l == 0 || IsPrintableAscii(l)) && (r == 0 || IsPrintableAscii(r));
  return printable ? kNotFast : kNeedsIcu;
}

// Collation compares all primary weights first and the tertiary ones only on a tie; with
// one weight per character that is: first differing primary, else length, else first
// differing tertiary. A primary difference decides before the ends are known; a string
// that ends first must meet a printable tail in the other, since an ignorable character
// there would make the lengths irrelevant.
template <typename TUnits>
int TCollator::CompareAscii(TUnits left, size_t leftBound, TUnits right, size_t rightBound,
                            bool caseInsensitive) const {
  // Only the first tertiary difference is kept, and it decides only when primaries and lengths
  // tie: "Abc" against "abd" records the A/a difference, then c/d decide by primary.
  int tertiary = 0;
  for (size_t i = 0;; ++i) {
    const unsigned l = i < leftBound ? static_cast<unsigned>(left[i]) : 0;
    const unsigned r = i < rightBound ? static_cast<unsigned>(right[i]) : 0;
    if (l == r) {
      if (l == 0) return caseInsensitive ? 0 : tertiary;
      if (!IsPrintableAscii(l)) return kNotFast;
      continue;
    }
    if (l == 0 || r == 0) {
      // "ab" against "ab!" returns -1 here; "ab" against "ab\t" leaves the walk for ICU.
      const TUnits longer = l == 0 ? right : left;
      const size_t bound = l == 0 ? rightBound : leftBound;
      for (size_t k = i; k < bound && longer[k] != 0; ++k) {
        if (!IsPrintableAscii(static_cast<unsigned>(longer[k]))) return kNotFast;
      }
      return l == 0 ? -1 : 1;
    }
    if (!IsPrintableAscii(l) || !IsPrintableAscii(r)) return kNotFast;
    const uint32_t lp = FPrimary[l], rp = FPrimary[r];
    if (lp != rp) return lp < rp ? -1 : 1;
    if (tertiary == 0)
      tertiary = FTertiary[l] < FTertiary[r] ? -1 : FTertiary[l] > FTertiary[r] ? 1 : 0;
  }
}

// Counts units before the first zero, at most `bound`: the same end the fast paths read, so ICU
// sees the same text.
template <typename TUnits>
size_t TextLength(TUnits text, size_t bound) {
  size_t length = 0;
  while (length < bound && text[length] != 0) length++;
  return length;
}

namespace {

// Indexes of the 256-entry tables: UTF-16 units up to U+00FF and ANSI bytes.
size_t LatinIndex(unsigned unit) { return unit <= 0xFF ? unit : 256; }
// A plain char sign-extends when signed: byte 0xE9 reads as 0xFFFFFFE9 and masks back to 0xE9.
// LatinIndex sends units above U+00FF to 256, which CompareFirstDifference treats as unranked.
size_t AnsiIndex(unsigned unit) { return unit & 0xFF; }

}  // namespace

// kNotFast from the first difference lets the ASCII walk try; kNeedsIcu becomes kNotFast so the
// caller goes straight to ICU.
template <typename TUnits, typename TIndex>
int TCollator::CompareFast(TUnits left, size_t leftBound, TUnits right, size_t rightBound,
                           TIndex index, const std::array<uint16_t, 256>& ranks,
                           bool caseInsensitive) const {
  const int first = CompareFirstDifference(left, leftBound, right, rightBound, index, ranks);
  if (first != kNotFast) return first == kNeedsIcu ? kNotFast : first;
  return FAsciiFastPath ? CompareAscii(left, leftBound, right, rightBound, caseInsensitive)
                        : kNotFast;
}

int TCollator::Compare(std::u16string_view left, std::u16string_view right,
                       bool caseInsensitive) const {
  const int fast = CompareFast(left.data(), left.size(), right.data(), right.size(), LatinIndex,
                               FLatinRank, caseInsensitive);
  if (fast != kNotFast) return fast;
  return CompareWithIcu(left.substr(0, TextLength(left.data(), left.size())),
                        right.substr(0, TextLength(right.data(), right.size())), caseInsensitive);
}

int TCollator::CompareAnsi(std::string_view left, std::string_view right,
                           bool caseInsensitive) const {
  // Runs on the raw bytes with byte-indexed ranks; a byte above 0x7E is not printable ASCII, so it
  // leaves the ASCII walk.
  const int fast = CompareFast(left.data(), left.size(), right.data(), right.size(), AnsiIndex,
                               FAnsiRank, caseInsensitive);
  if (fast != kNotFast) return fast;
  const TAnsiTable& table = AnsiTable();
  const TDecodedText wideLeft = DecodeAnsi(left, table), wideRight = DecodeAnsi(right, table);
  return CompareWithIcu(wideLeft.View(), wideRight.View(), caseInsensitive);
}

int TCollator::CompareUtf16LE(const uint8_t* left, size_t leftUnits, const uint8_t* right,
                              size_t rightUnits, bool caseInsensitive) const {
  // Units are built from byte pairs on each read, so the fast path needs no decoded copy; both
  // bounds count units, not bytes.
  const TUtf16LEUnits leftText{left}, rightText{right};
  const int fast = CompareFast(leftText, leftUnits, rightText, rightUnits, LatinIndex, FLatinRank,
                               caseInsensitive);
  if (fast != kNotFast) return fast;
  const TDecodedText wideLeft(leftUnits, [&](size_t i) { return leftText[i]; });
  const TDecodedText wideRight(rightUnits, [&](size_t i) { return rightText[i]; });
  return CompareWithIcu(wideLeft.View(), wideRight.View(), caseInsensitive);
}

// The first differing characters decide at primary strength when their ranks differ.
bool TCollator::EqualAtPrimary(std::u16string_view left, std::u16string_view right) const {
  // 0 means identical texts, and a rank difference settles inequality at primary strength; every
  // other answer goes to the primary-only collator.
  const int first = CompareFirstDifference(left.data(), left.size(), right.data(), right.size(),
                                           LatinIndex, FLatinRank);
  if (first == 0) return true;
  if (first == -1 || first == 1) return false;
  return ucol_strcoll(FPrimaryOnly, reinterpret_cast<const UChar*>(left.data()),
                      static_cast<int32_t>(TextLength(left.data(), left.size())),
                      reinterpret_cast<const UChar*>(right.data()),
                      static_cast<int32_t>(TextLength(right.data(), right.size()))) == UCOL_EQUAL;
}

bool TCollator::EqualAtPrimaryAnsi(std::string_view left, std::string_view right) const {
  const int first = CompareFirstDifference(left.data(), left.size(), right.data(), right.size(),
                                           AnsiIndex, FAnsiRank);
  if (first == 0) return true;
  if (first == -1 || first == 1) return false;
  const TAnsiTable& table = AnsiTable();
  const TDecodedText wideLeft = DecodeAnsi(left, table), wideRight = DecodeAnsi(right, table);
  return EqualAtPrimary(wideLeft.View(), wideRight.View());
}

bool TCollator::EqualAtPrimaryUtf16LE(const uint8_t* left, size_t leftUnits, const uint8_t* right,
                                      size_t rightUnits) const {
  const TUtf16LEUnits leftText{left}, rightText{right};
  // Both texts are decoded first; EqualAtPrimary then runs the rank check and ICU as needed.
  const TDecodedText wideLeft(leftUnits, [&](size_t i) { return leftText[i]; });
  const TDecodedText wideRight(rightUnits, [&](size_t i) { return rightText[i]; });
  return EqualAtPrimary(wideLeft.View(), wideRight.View());
}

int TCollator::CompareWithIcu(std::u16string_view left, std::u16string_view right,
                              bool caseInsensitive) const {
  // Case differs only at tertiary strength, so the secondary-strength collator ignores it; callers
  // have already cut both texts at their first zero.
  const UCollator* collator = caseInsensitive ? FCaseInsensitive : FCaseSensitive;
  return Sign(ucol_strcoll(
      collator, reinterpret_cast<const UChar*>(left.data()), static_cast<int32_t>(left.size()),
      reinterpret_cast<const UChar*>(right.data()), static_cast<int32_t>(right.size())));
}

}  // namespace vz
