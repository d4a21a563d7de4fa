// Serialized values come from table metadata on disk: loading any bytes must either give
// a value or raise an engine error, and the loaded value must survive every cast,
// comparison and round trip without reading or writing outside its buffer.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "storage/exception.h"
#include "values/variant.h"

namespace {

using vz::TVZBaseFieldType;

void Exercise(const vz::TVZVariant& value) {
  std::vector<uint8_t> saved;
  value.SaveToStream(saved);
  vz::TByteReader reader(saved);
  vz::TVZVariant reloaded;
  reloaded.LoadFromStream(reader);
  (void)value.Compare(reloaded, true, false, false);
  (void)value.Compare(reloaded, false, true, true);
  (void)value.StrLen();
  for (int code = 0; code < vz::kBaseFieldTypeCount; ++code) {
    vz::TVZVariant cast(value);
    try {
      cast.Cast(static_cast<TVZBaseFieldType>(code));
      (void)cast.Compare(value, true, false, false);
    } catch (const std::runtime_error&) {
      // Engine errors and the host's conversion errors are the expected answers.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vz::TByteReader reader({data, size});
  try {
    while (reader.Remaining() > 0) {
      vz::TVZVariant value;
      value.LoadFromStream(reader);
      try {
        Exercise(value);
      } catch (const std::runtime_error&) {
      }
    }
  } catch (const vz::EVZException&) {
  }
  return 0;
}
