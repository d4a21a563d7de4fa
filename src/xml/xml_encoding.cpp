/*
 * Maps encoding names to code pages through a fixed table compared ignoring ASCII case, and reads
 * the encoding out of an xml declaration's data, falling back to UTF-8.
 */
#include "xml/xml_encoding.h"

#include <algorithm>
#include <iterator>

namespace vz {
namespace {

struct TEncodingName {
  std::u16string_view Name;
  int CodePage;
};

constexpr TEncodingName kEncodingNames[] = {
    {u"shift-jis", 932},     {u"utf-16", 1200},       {u"windows-1250", 1250},
    {u"windows-1251", 1251}, {u"windows-1252", 1252}, {u"windows-1253", 1253},
    {u"windows-1254", 1254}, {u"windows-1255", 1255}, {u"windows-1256", 1256},
    {u"windows-1257", 1257}, {u"windows-1258", 1258}, {u"iso-8859-1", 28591},
    {u"iso-8859-2", 28592},  {u"iso-8859-3", 28593},  {u"iso-8859-4", 28594},
    {u"iso-8859-5", 28595},  {u"iso-8859-6", 28596},  {u"iso-8859-7", 28597},
    {u"iso-8859-8", 28598},  {u"iso-8859-9", 28599},  {u"iso-2022-jp", 50220},
    {u"euc-jp", 51932},      {u"utf-8", 65001},
};

// Only A to Z are folded; every other character must match exactly.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  // Both ranges are sized, so texts of different lengths compare unequal before any character is
  // looked at.
  return std::ranges::equal(a, b,
                            [](char16_t x, char16_t y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace

std::optional<int> CodePageOfEncodingName(std::u16string_view name) {
  const auto* found = std::ranges::find_if(kEncodingNames, [&](const TEncodingName& entry) {
    return EqualIgnoringCase(entry.Name, name);
  });
  if (found == std::end(kEncodingNames)) return std::nullopt;
  return found->CodePage;
}

bool IsXMLDeclarationTarget(std::u16string_view target) {
  return EqualIgnoringCase(target, u"xml");
}

int EncodingOfDeclaration(std::u16string_view data) {
  constexpr std::u16string_view kKey = u"encoding=";
  // The key is matched exactly and its first occurrence wins; with blanks around the equals sign
  // it is not found.
  const size_t key = data.find(kKey);
  if (key == std::u16string_view::npos) return kDefaultXMLEncoding;
  const size_t quotePosition = key + kKey.size();
  // A key at the very end of the data leaves no character for a quote.
  if (quotePosition >= data.size()) return kDefaultXMLEncoding;
  const char16_t quote = data[quotePosition];
  if (quote != u'"' && quote != u'\'') return kDefaultXMLEncoding;
  const size_t close = data.find(quote, quotePosition + 1);
  // Without a closing quote the name is empty, which no encoding matches.
  if (close == std::u16string_view::npos) return kDefaultXMLEncoding;
  // For version="1.0" encoding='utf-8', the key is at 14 and the quote at 23, so the name is utf-8
  // and the result is 65001.
  return CodePageOfEncodingName(data.substr(quotePosition + 1, close - quotePosition - 1))
      .value_or(kDefaultXMLEncoding);
}

}  // namespace vz
