// The progress line: only after about a second, only on a terminal's standard error.
#include "export/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "export/export_program.h"
#include "export/export_run.h"
#include "export/export_test_rows.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

// The expected list shows the line first appearing at 1000 ms and not at 999. It also shows that
// 1100 ms is skipped after a line at 1000, and that at 1200 ms 1025 rows stays hidden while 1280
// is shown. The inner block ends the progress line's life, so its clear callback adds "(cleared)"
// before the check.
TEST(ProgressLine, ShowsOnlyLongRunsAndAtMostFiveTimesASecond) {
  int64_t now = 0;
  std::vector<std::string> shown;
  {
    // The first two callbacks receive the shown text and the clear; the clock lambda reads `now`
    // by reference, so each step moves time by assigning to it.
    TProgressLine progress({[&](std::string_view text) { shown.emplace_back(text); },
                            [&] { shown.emplace_back("(cleared)"); }},
                           [&] { return now; });
    struct Step {
      int64_t at;
      int64_t rows;
    } steps[] = {{0, 256}, {999, 512}, {1000, 768}, {1100, 1024}, {1200, 1025}, {1200, 1280}};
    for (const auto& step : steps) {
      now = step.at;
      progress.RowsWritten(step.rows);
    }
  }
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Rows written: 768", "Rows written: 1280", "(cleared)"}));
}

// Reads what is there within `milliseconds`, until the writer closes.
std::string Drain(int descriptor, int milliseconds) {
  std::string text;
  char buffer[4096];
  pollfd poller{descriptor, POLLIN, 0};
  // With a timeout of 0 this takes only what is already buffered. Reading stops when poll times
  // out, or when read returns 0 or an error once the writing side is closed.
  while (poll(&poller, 1, milliseconds) > 0) {
    const ssize_t n = read(descriptor, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

struct TRunOutput {
  std::string Stdout;
  std::string Stderr;
};

// An export of a source that takes over a second, in a child whose standard error is a
// terminal (a pseudo-terminal here) or a pipe; standard output is always a pipe.
TRunOutput SlowExport(bool stderrIsTerminal, const std::string& destination) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  int terminal = -1;
  std::string terminalName;
  if (stderrIsTerminal) {
    // The primary side stays in the parent. grantpt and unlockpt must succeed before the secondary
    // named by ptsname can be opened in the child.
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
      throw std::runtime_error("no pseudo-terminal");
    terminalName = ptsname(terminal);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (stderrIsTerminal) {
      // Opening the secondary in the child makes its standard error a terminal, while standard
      // output stays the pipe.
      const int secondary = open(terminalName.c_str(), O_RDWR | O_NOCTTY);
      dup2(secondary, STDERR_FILENO);
    } else {
      dup2(err[1], STDERR_FILENO);
    }
    // 1000 generated rows; reaching row 300 sleeps 1100 ms, which carries the run past the
    // one-second mark, so the terminal run shows "Rows written: 512".
    test::TGeneratedSource source(1000, [](int64_t row) {
      if (row == 300) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    });
    const int status = ExportAndReport(source, {{2013, 4, 1}, {2013, 4, 1}, destination, "CSV", ""},
                                       "", [](std::string_view message) {
                                         const std::string line = std::string(message) + "\n";
                                         (void)!write(STDOUT_FILENO, line.data(), line.size());
                                       });
    // _exit leaves the child without running the parent's exit handlers and test teardown it
    // inherited from fork.
    _exit(status);
  }
  // The parent closes its copies of the write ends, so that the read ends report end of file once
  // the child has exited.
  close(out[1]);
  close(err[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), kExitWritten);
  // Members of a braced initializer are evaluated left to right, so standard output is drained
  // first; the child has exited, so its output is already buffered.
  TRunOutput output{Drain(out[0], 0), Drain(stderrIsTerminal ? terminal : err[0], 100)};
  close(out[0]);
  close(err[0]);
  if (terminal >= 0) close(terminal);
  return output;
}

TEST(ProgressLine, OnATerminalOnly) {
  test::TTempFolder folder;
  // Both runs write to the same file, and the second overwrites the first.
  const std::string destination = folder / "out.csv";
  const TRunOutput onTerminal = SlowExport(true, destination);
  EXPECT_EQ(onTerminal.Stdout, "Wrote to file: " + destination + "\n");
  // A carriage return, the text, then the terminal's erase-to-end-of-line sequence; clearing
  // writes the return and the erase again.
  EXPECT_EQ(onTerminal.Stderr, "\rRows written: 512\x1b[K\r\x1b[K");
  const TRunOutput inPipe = SlowExport(false, destination);
  EXPECT_EQ(inPipe.Stdout, "Wrote to file: " + destination + "\n");
  // With standard error a pipe, nothing at all is written there, not even the clear.
  EXPECT_EQ(inPipe.Stderr, "");
}

}  // namespace
}  // namespace vz
