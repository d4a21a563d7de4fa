// Which code page a document is saved in, as its "xml" processing instruction declares.
#pragma once

#include <optional>
#include <string_view>

namespace vz {

constexpr int kDefaultXMLEncoding = 65001;  // UTF-8

// The code page of an encoding name the writer knows (compared ignoring case).
std::optional<int> CodePageOfEncodingName(std::u16string_view name);

// True for the target "xml" in any letter case.
bool IsXMLDeclarationTarget(std::u16string_view target);

// The encoding named by `encoding="..."` or `encoding='...'` in the declaration's data;
// UTF-8 when there is none or the name is not known.
int EncodingOfDeclaration(std::u16string_view data);

}  // namespace vz
