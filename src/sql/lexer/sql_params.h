// The engine-side parameter list of a statement: named values that the lexer copies into
// its parameter tokens. The query component fills it before each execution.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "values/variant.h"

namespace vz {

class TVZSQLParam : public TVZVariant {
 public:
  std::u16string Name;
};

class TVZSQLParams {
 public:
  TVZSQLParams() = default;
  TVZSQLParams(const TVZSQLParams&) = delete;
  TVZSQLParams& operator=(const TVZSQLParams&) = delete;

  int Count() const { return static_cast<int>(FParamList.size()); }
  // Both raise on an index outside 0..Count()-1.
  TVZSQLParam& GetValue(int index) const;
  // Replaces (and frees) the item at `index`.
  void SetValue(int index, std::unique_ptr<TVZSQLParam> param);
  // Appends a parameter of type bftUnknown with an empty name.
  TVZSQLParam& AddCreated();
  void Clear();
  // The first parameter whose name equals `name` ignoring ASCII case, or null.
  TVZSQLParam* GetParamByName(std::u16string_view name) const;
  // Its index, or -1.
  int IndexOfName(std::u16string_view name) const;

 private:
  std::vector<std::unique_ptr<TVZSQLParam>> FParamList;
};

}  // namespace vz
