/*
 * Owns each parameter through a unique pointer in one vector, so SetValue frees the item it
 * replaces and Clear frees them all. Index access raises std::out_of_range outside 0..Count()-1.
 * Name lookup scans from the front and returns the first case-insensitive match, so a later
 * duplicate name is never found.
 */
#include "sql/lexer/sql_params.h"

#include <stdexcept>

#include "platform/ascii_text.h"

namespace vz {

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
  // The reference points at the heap object, so it survives vector growth until SetValue or Clear
  // frees it.
  return *FParamList.back();
}

void TVZSQLParams::Clear() { FParamList.clear(); }

TVZSQLParam* TVZSQLParams::GetParamByName(std::u16string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? nullptr : FParamList[static_cast<size_t>(index)].get();
}

int TVZSQLParams::IndexOfName(std::u16string_view name) const {
  for (size_t i = 0; i < FParamList.size(); ++i) {
    if (EqualsIgnoreAsciiCase(FParamList[i]->Name, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vz
