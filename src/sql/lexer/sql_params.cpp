#include "sql/lexer/sql_params.h"

#include <stdexcept>

namespace vz {

bool SameTextAscii(std::u16string_view left, std::u16string_view right) {
  if (left.size() != right.size()) return false;
  const auto upper = [](char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? char16_t(ch - (u'a' - u'A')) : ch;
  };
  for (size_t i = 0; i < left.size(); ++i) {
    if (upper(left[i]) != upper(right[i])) return false;
  }
  return true;
}

TVZSQLParam& TVZSQLParams::GetValue(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return *FParamList[static_cast<size_t>(index)];
}

void TVZSQLParams::SetValue(int index, std::unique_ptr<TVZSQLParam> param) {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  FParamList[static_cast<size_t>(index)] = std::move(param);
}

TVZSQLParam& TVZSQLParams::AddCreated() {
  FParamList.push_back(std::make_unique<TVZSQLParam>());
  return *FParamList.back();
}

void TVZSQLParams::Clear() { FParamList.clear(); }

TVZSQLParam* TVZSQLParams::GetParamByName(std::u16string_view name) const {
  for (const auto& param : FParamList) {
    if (SameTextAscii(param->Name, name)) return param.get();
  }
  return nullptr;
}

}  // namespace vz
