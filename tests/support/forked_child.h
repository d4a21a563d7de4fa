// A forked child for tests of what two processes see of one file: the child runs a body in
// lock-step with the parent over two pipes, each side waiting for the other's turn. A turn
// carries one byte, so the child can tell the parent what it found. The child reports a
// failed check through its exit status (the check's number), so the parent's test names
// what the child saw. The child must not touch files the parent opened before the fork.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>

namespace vz::test {

class TForkedChild {
 public:
  // `body` runs in the child; it calls Turn() to hand over to the parent and wait for it
  // to hand back (or to let it go). An exception in the body ends the child with status
  // 100; the child ends without running this process's exit handlers.
  explicit TForkedChild(const std::function<void(TForkedChild&)>& body) {
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0) return;
    if (pipe(toChild) != 0) {
      close(toParent[0]);
      close(toParent[1]);
      return;
    }
    FPid = fork();
    if (FPid == 0) {
      close(toParent[0]);
      close(toChild[1]);
      FWrite = toParent[1];
      FRead = toChild[0];
      int status = 0;
      try {
        body(*this);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "child failed: %s\n", error.what());
        status = 100;
      }
      _exit(status);
    }
    close(toParent[1]);
    close(toChild[0]);
    FRead = toParent[0];
    FWrite = toChild[1];
  }
  ~TForkedChild() { Wait(); }
  TForkedChild(const TForkedChild&) = delete;
  TForkedChild& operator=(const TForkedChild&) = delete;

  // Parent only: whether the fork took place.
  bool Started() const { return FPid > 0 || FStatus != -1; }

  // Hands `token` over to the other side and waits until it hands back; false when the
  // other side ended (or, in the child, the parent let it go) instead.
  bool Turn(char token = 't') {
    if (write(FWrite, &token, 1) != 1) return false;
    char answer = 0;
    return read(FRead, &answer, 1) == 1;
  }
  // Parent only: waits for the child's first hand-over; `token` receives what it carried.
  bool WaitForChild(char* token = nullptr) {
    char answer = 0;
    if (FRead < 0 || read(FRead, &answer, 1) != 1) return false;
    if (token != nullptr) *token = answer;
    return true;
  }
  // In the child: ends it with `code` unless `condition` holds.
  static void Check(bool condition, int code) {
    if (!condition) {
      std::fprintf(stderr, "child check %d failed\n", code);
      _exit(code);
    }
  }
  // Parent only: lets the child go; its exit status (0: every check held), or 128 + the
  // signal that ended it.
  int Wait() {
    if (FPid <= 0) return FStatus;
    close(FWrite);
    close(FRead);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = 0;
    FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return FStatus;
  }
  // Parent only: ends the child where it stands, as a crash would; its status as Wait's.
  int Kill() {
    if (FPid > 0) kill(FPid, SIGKILL);
    return Wait();
  }

 private:
  pid_t FPid = -1;
  int FRead = -1;
  int FWrite = -1;
  int FStatus = -1;
};

}  // namespace vz::test
