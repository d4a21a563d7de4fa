/*
 * Raises the engine's EVZException for value errors: 30016 when a NULL is read, 30300 when a
 * number lies outside a type's range, and 30155 when a buffer is too short.
 */
#include "values/value_errors.h"

#include <cstdio>

#include "storage/exception.h"

namespace vz {

void RaiseValueIsNull() { throw EVZException(30016, "Value is Null"); }

void RaiseValueOutOfRange(double value, std::string_view typeName) {
  char text[64];
  // "%.15g" keeps up to 15 significant digits, so 1e20 reads "1e+20".
  std::snprintf(text, sizeof text, "%.15g", value);
  RaiseValueOutOfRange(std::string_view(text), typeName);
}

void RaiseValueOutOfRange(std::string_view valueText, std::string_view typeName) {
  throw EVZException(30300, "Value %s is out of range for type '%s'", {valueText, typeName});
}

void RaiseBadValueSize(int64_t size, TVZBaseFieldType type) {
  throw EVZException(30155, "Value of %d bytes does not fit type '%s'", {size, BaseTypeName(type)});
}

}  // namespace vz
