// The rows the export writes: those of its query over table "verk". The query component
// implements the source; the writers only ever see rows, so they work the same on any
// source, a generated one included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "values/date_time.h"

namespace vz {

// One row of the query; an empty value is NULL.
struct TExportRow {
  std::optional<int32_t> Id;  // selected, never written
  std::optional<TVZDateTime> DagsTimi;
  // The memo, NULL when both forms are empty. A source that stores it as bytes of an 8-bit
  // code page hands those bytes as they are, with their code page, so that a writer to that
  // code page copies them without decoding; any other source hands the text.
  std::optional<std::u16string> Texti;
  std::optional<std::string> TextiBytes;
  int TextiCodePage = 0;

  // The memo as text, whichever form holds it.
  std::optional<std::u16string> TextiText() const {
    if (TextiBytes) return DecodeCodePage(*TextiBytes, TextiCodePage);
    return Texti;
  }
};

class TExportRowSource {
 public:
  virtual ~TExportRowSource() = default;
  // Fills `row` with the next row (values of the previous one may be reused as storage);
  // false once there is none. A failure to read raises.
  virtual bool Next(TExportRow& row) = 0;
};

}  // namespace vz
