// A forked child that takes something (a session slot, a table lock), tells the parent it
// holds it, and keeps it until the parent lets it go; for tests of the protocol between
// processes. The child must not touch files the parent opened before the fork.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>

namespace vz::test {

class TChildProcess {
 public:
  // `body` runs in the child and calls `ready` once it holds what the test needs; `ready`
  // returns when the parent calls Finish. An exception in the body fails the child.
  explicit TChildProcess(const std::function<void(const std::function<void()>& ready)>& body) {
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      close(toParent[0]);
      close(toChild[1]);
      int status = 0;
      try {
        body([&] {
          const char signal = 'r';
          if (write(toParent[1], &signal, 1) != 1) _exit(3);
          char ignored;
          while (read(toChild[0], &ignored, 1) > 0) {
          }
        });
      } catch (const std::exception& error) {
        std::fprintf(stderr, "child failed: %s\n", error.what());
        status = 1;
      }
      _exit(status);
    }
    close(toParent[1]);
    close(toChild[0]);
    FFromChild = toParent[0];
    FToChild = toChild[1];
  }
  ~TChildProcess() { Finish(); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // True once the child holds what it took; false when it ended before.
  bool WaitReady() {
    char signal = 0;
    return FFromChild >= 0 && read(FFromChild, &signal, 1) == 1;
  }

  // Lets the child finish; its exit status (0 when its body succeeded).
  int Finish() {
    if (FPid <= 0) return FStatus;
    close(FToChild);
    close(FFromChild);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
    FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return FStatus;
  }

 private:
  pid_t FPid = -1;
  int FFromChild = -1;
  int FToChild = -1;
  int FStatus = -1;
};

}  // namespace vz::test
