// Conversion of one value from one base type into the encoding of another.
//
// Strings produced here carry their terminator; 8-bit text goes to and from UTF-16
// through the system ANSI code page. A pair of types without a conversion gives no data,
// which callers treat as NULL. Text that is not a number, date or time raises the host's
// EConvertError (values/value_text.h); a number that the target cannot hold raises 30300.
#pragma once

#include <cstdint>
#include <memory>

#include "values/field_types.h"
#include "values/value_codec.h"

namespace vz {

// Frees a block of the engine's memory manager.
struct TVZFreeMem {
  void operator()(uint8_t* block) const;
};
using TVZOwnedData = std::unique_ptr<uint8_t, TVZFreeMem>;

// A block from the engine's memory manager; `size` must be positive.
TVZOwnedData AllocateValueData(int32_t size);

struct TVZConvertedValue {
  TVZOwnedData Data;  // empty: no conversion (NULL)
  int32_t Size = 0;
};

TVZConvertedValue ConvertValue(TVZBytes data, TVZBaseFieldType source, TVZBaseFieldType target);

}  // namespace vz
