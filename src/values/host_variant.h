// The host's variant: a tagged value of the component layer (field values, parameter
// values). Kind numbers follow the platform's variant type codes; the two 8-bit and
// UTF-16 string kinds of the host come after them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vz {

enum class THostVariantKind : uint16_t {
  hvEmpty = 0,
  hvNull = 1,
  hvSmallint = 2,  // Int16
  hvInteger = 3,   // Int32
  hvSingle = 4,
  hvDouble = 5,
  hvCurrency = 6,  // the amount as a double
  hvDate = 7,      // host date-time value (days since 1899-12-30)
  hvOleStr = 8,    // UTF-16 text
  hvError = 10,
  hvBoolean = 11,
  hvDecimal = 14,
  hvShortInt = 16,  // Int8
  hvByte = 17,      // UInt8
  hvWord = 18,      // UInt16
  hvLongWord = 19,  // UInt32
  hvInt64 = 20,
  hvUInt64 = 21,
  hvString = 256,   // 8-bit text in the ANSI code page
  hvUString = 258,  // UTF-16 text
};

struct THostVariant {
  using TValue =
      std::variant<std::monostate, int64_t, uint64_t, double, bool, std::string, std::u16string>;

  THostVariantKind Kind = THostVariantKind::hvEmpty;
  TValue Value;

  bool operator==(const THostVariant&) const = default;
};

}  // namespace vz
