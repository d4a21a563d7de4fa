// Locale-aware upper and lower casing of UTF-16 text in the user's default locale.
#pragma once

#include <string>
#include <string_view>

namespace vz {

std::u16string UpperCaseLocale(std::u16string_view text);
std::u16string LowerCaseLocale(std::u16string_view text);

}  // namespace vz
