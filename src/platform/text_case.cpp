/*
 * Cases text with ICU's UnicodeString in the locale named by LC_CTYPE, which is looked up once per
 * process and then kept. Each call converts to a UnicodeString and back.
 */
#include "platform/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/locale_formats.h"

namespace vz {

namespace {

const icu::Locale& CaseLocale() {
  static const icu::Locale locale(EnvironmentLocale("LC_CTYPE").c_str());
  return locale;
}

std::u16string FromIcu(const icu::UnicodeString& text) {
  // Copies the UTF-16 units out, so the result outlives the temporary UnicodeString.
  return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()),
                        static_cast<size_t>(text.length()));
}

icu::UnicodeString ToIcu(std::u16string_view text) {
  return icu::UnicodeString(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

std::u16string UpperCaseLocale(std::u16string_view text) {
  return FromIcu(ToIcu(text).toUpper(CaseLocale()));
}

std::u16string LowerCaseLocale(std::u16string_view text) {
  return FromIcu(ToIcu(text).toLower(CaseLocale()));
}

}  // namespace vz
