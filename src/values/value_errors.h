// Engine errors shared by the value routines.
#pragma once

#include <string>
#include <string_view>

#include "values/field_types.h"

namespace vz {

// 30016 "Value is Null": a typed accessor reads a NULL value.
[[noreturn]] void RaiseValueIsNull();
// 30300: a number that the target type cannot hold (named by its SQL name).
[[noreturn]] void RaiseValueOutOfRange(double value, std::string_view typeName);
[[noreturn]] void RaiseValueOutOfRange(std::string_view valueText, std::string_view typeName);
// 30155: a buffer too short for the fixed width of its type.
[[noreturn]] void RaiseBadValueSize(int64_t size, TVZBaseFieldType type);

}  // namespace vz
