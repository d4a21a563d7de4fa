/*
 * Decides when the status line appears, using a clock injected at construction so any millisecond
 * source can drive it. RowsWritten reads the clock only on every 256th row count, shows nothing
 * during the first second after construction and then renews the line at most every 200 ms; Finish
 * and the destructor clear a line that was shown.
 */
#include "export/progress_line.h"

#include <chrono>
#include <string>

#include "platform/console.h"

namespace vz {
namespace {

constexpr int64_t kQuietMilliseconds = 1000;  // runs shorter than this show nothing
constexpr int64_t kRenewMilliseconds = 200;   // the line changes at most this often
constexpr int64_t kRowsBetweenClockReads = 256;

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TProgressLine::TProgressLine(TDisplay display, TClock clock)
    : FDisplay(std::move(display)), FClock(std::move(clock)), FStarted(FClock()) {}

TProgressLine::~TProgressLine() { Finish(); }

std::unique_ptr<TProgressLine> TProgressLine::ForStandardError() {
  if (!IsStandardErrorTerminal()) return nullptr;
  return std::make_unique<TProgressLine>(TDisplay{ShowTerminalStatus, ClearTerminalStatus},
                                         SteadyMilliseconds);
}

void TProgressLine::RowsWritten(int64_t rows) {
  // Only multiples of 256 reach the clock, so a run of fewer than 256 rows never shows a line.
  if (rows % kRowsBetweenClockReads != 0) return;
  const int64_t now = FClock();
  if (now - FStarted < kQuietMilliseconds) return;
  // FLastShown of -1 means nothing is shown yet, so the first line is not held back.
  if (FLastShown >= 0 && now - FLastShown < kRenewMilliseconds) return;
  FDisplay.Show("Rows written: " + std::to_string(rows));
  FLastShown = now;
}

void TProgressLine::Finish() {
  if (FLastShown < 0) return;
  FDisplay.Clear();
  // Reset so a later Finish, such as the destructor's after an explicit call, clears nothing
  // twice.
  FLastShown = -1;
}

}  // namespace vz
