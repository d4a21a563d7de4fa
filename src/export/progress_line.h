// Tells a person at a terminal how far a long export has come: once it has run about a
// second, a status line "Rows written: N", renewed a few times a second and removed when
// the export ends. Short runs show nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace vz {

class TProgressLine {
 public:
  struct TDisplay {
    std::function<void(std::string_view)> Show;  // replaces the line shown before
    std::function<void()> Clear;
  };
  using TClock = std::function<int64_t()>;  // milliseconds, never going back

  TProgressLine(TDisplay display, TClock clock);
  // Clears a line still shown.
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // The status line on standard error when that is a terminal, else none.
  static std::unique_ptr<TProgressLine> ForStandardError();

  // Cheap enough for every row: the clock is read only now and then.
  void RowsWritten(int64_t rows);
  // Removes the line, if one is shown.
  void Finish();

 private:
  TDisplay FDisplay;
  TClock FClock;
  int64_t FStarted;
  int64_t FLastShown = -1;  // -1: nothing shown
};

}  // namespace vz
