#include "line_editor.h"

#include <fcntl.h>
#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "sql_completion.h"
#include "storage/interrupt.h"

namespace vz {

namespace {

constexpr int kHistoryLines = 1000;

// Set by the key reader while readline runs; readline is not reentrant, so one editor at a
// time is all there can be.
bool gLineDropped = false;
std::function<std::vector<std::string>()> gNames;
std::vector<std::string> gCandidates;
bool gCandidatesRead = false;
// The terminal opened a second time, non-blocking, for the key reader alone (-1: none).
int gKeyDescriptor = -1;

void OnInterruptSignal(int) { RequestInterrupt(); }

// Keeps Ctrl-C's signal blocked while the key reader runs, so it can only arrive inside
// ppoll: a signal landing between the check of the request and the wait would otherwise
// leave the wait blocked on a line the terminal has already flushed.
class TInterruptSignalBlock {
 public:
  TInterruptSignalBlock() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &FPrevious);
  }
  ~TInterruptSignalBlock() { sigprocmask(SIG_SETMASK, &FPrevious, nullptr); }
  TInterruptSignalBlock(const TInterruptSignalBlock&) = delete;
  TInterruptSignalBlock& operator=(const TInterruptSignalBlock&) = delete;
  const sigset_t* Previous() const { return &FPrevious; }

 private:
  sigset_t FPrevious;
};

// Readline's key reader. It waits in ppoll, which the signal always breaks off, so that
// Ctrl-C ends the line at once: the line is emptied and accepted. Its reads do not block:
// Ctrl-C pressed between the wait and the read flushes the keys the wait saw.
int ReadKey(std::FILE* stream) {
  const int descriptor = gKeyDescriptor >= 0 ? gKeyDescriptor : fileno(stream);
  const TInterruptSignalBlock block;
  for (;;) {
    if (InterruptRequested()) {
      ClearInterrupt();
      gLineDropped = true;
      rl_replace_line("", 0);
      std::fputs("^C", rl_outstream);
      return '\n';
    }
    pollfd ready{descriptor, POLLIN, 0};
    if (ppoll(&ready, 1, nullptr, block.Previous()) < 0) {
      if (errno == EINTR) continue;
      return EOF;
    }
    unsigned char key = 0;
    const ssize_t read = ::read(descriptor, &key, 1);
    if (read == 1) return key;
    if (read < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return EOF;
  }
}

char* NextCandidate(const char* text, int state) {
  static std::vector<std::string> matches;
  static size_t next = 0;
  if (state == 0) {
    if (!gCandidatesRead) {
      gCandidates = gNames ? gNames() : std::vector<std::string>{};
      gCandidatesRead = true;
    }
    matches = CompletionsOf(text, gCandidates);
    next = 0;
  }
  if (next >= matches.size()) return nullptr;
  return strdup(matches[next++].c_str());
}

char** Complete(const char* text, int, int) {
  // No file names when nothing matches.
  rl_attempted_completion_over = 1;
  return rl_completion_matches(text, NextCandidate);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  // Writes of rows to the terminal go on; the loops that check the request stop them.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

TVzdbLineEditor::TVzdbLineEditor(std::function<std::vector<std::string>()> names) {
  gNames = std::move(names);
  // The shell's own handler takes Ctrl-C, also while a line is typed.
  rl_catch_signals = 0;
  rl_getc_function = ReadKey;
  // A descriptor of its own, so that the terminal's shared one never turns non-blocking.
  if (const char* terminal = ttyname(fileno(rl_instream != nullptr ? rl_instream : stdin)))
    gKeyDescriptor = open(terminal, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  rl_attempted_completion_function = Complete;
  // Names hold "$"; brackets and quotes start a quoted name.
  rl_basic_word_break_characters = const_cast<char*>(" \t\n\"'`@><=;|&{(,.*+-/[]");
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    FHistoryFile = std::string(home) + "/.vzdb_history";
    // Lines are appended as they come; the file must be there for that.
    if (std::FILE* file = std::fopen(FHistoryFile.c_str(), "a")) std::fclose(file);
    read_history(FHistoryFile.c_str());
  }
}

TVzdbLineEditor::~TVzdbLineEditor() {
  rl_getc_function = rl_getc;
  if (gKeyDescriptor >= 0) close(gKeyDescriptor);
  gKeyDescriptor = -1;
  rl_attempted_completion_function = nullptr;
  gNames = nullptr;
  if (!FHistoryFile.empty()) history_truncate_file(FHistoryFile.c_str(), kHistoryLines);
}

std::optional<std::string> TVzdbLineEditor::ReadLine(const std::string& prompt) {
  gLineDropped = false;
  gCandidatesRead = false;
  ClearInterrupt();
  const std::unique_ptr<char, decltype(&std::free)> line(readline(prompt.c_str()), &std::free);
  if (gLineDropped) {
    FInterrupted = true;
    std::fputs("\n", stdout);
    return std::string();
  }
  if (!line) {
    std::fputs("\n", stdout);
    return std::nullopt;
  }
  std::string text(line.get());
  if (text.find_first_not_of(" \t") != std::string::npos) {
    add_history(line.get());
    if (!FHistoryFile.empty()) append_history(1, FHistoryFile.c_str());
  }
  return text;
}

bool TVzdbLineEditor::TakeInterrupt() { return std::exchange(FInterrupted, false); }

}  // namespace vz
