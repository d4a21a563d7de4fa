// The rows the export writes: those of its query over table "verk". The query component
// implements the source; the writers only ever see rows, so they work the same on any
// source, a generated one included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tables/date_time.h"

namespace vz {

// One row of the query; an empty value is NULL.
struct TExportRow {
  std::optional<int32_t> Id;  // selected, never written
  std::optional<TVZDateTime> DagsTimi;
  std::optional<std::u16string> Texti;
};

class TExportRowSource {
 public:
  virtual ~TExportRowSource() = default;
  // Fills `row` with the next row (values of the previous one may be reused as storage);
  // false once there is none. A failure to read raises.
  virtual bool Next(TExportRow& row) = 0;
};

}  // namespace vz
