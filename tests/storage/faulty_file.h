// A file opener for tests that injects failures into real files: lost handles (every call
// on a handle opened before the loss fails with EBADF, as after a dropped network share),
// failing opens, failing reads, failing writes and flushes, and lock errors.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "platform/os_file.h"

namespace vz::test {

struct TFaults {
  int Generation = 0;            // handles opened in an older generation are lost
  int FailingOpens = 0;          // the next n opens fail with ENOENT
  int FailingReads = 0;          // the next n reads on live handles fail with EIO
  int LockError = 0;             // errno that every lock call returns while set
  int WritesBeforeFailure = -1;  // after n more successful writes, writes fail with EIO
  int FailingWrites = 0;         // the next n writes fail with EIO
  int FailingFlushes = 0;        // the next n flushes fail with EIO
  int WriteError = EIO;          // what failing writes answer (ENOSPC: a full disk)
  int OpenCount = 0;
  int FlushCount = 0;
  std::function<void()> BeforeOpen;  // runs at every open, before the file is opened
};

class TFaultyFile : public TOSFile {
 public:
  TFaultyFile(std::unique_ptr<TOSFile> inner, TFaults& faults)
      : TOSFile(-1, false),
        FInner(std::move(inner)),
        LFaults(faults),
        FGeneration(faults.Generation) {}

  int Read(void* buffer, size_t count, int64_t position, size_t& delivered) override {
    if (Lost()) return EBADF;
    if (LFaults.FailingReads > 0) {
      LFaults.FailingReads--;
      return EIO;
    }
    return FInner->Read(buffer, count, position, delivered);
  }
  int Write(const void* buffer, size_t count, int64_t position) override {
    if (Lost()) return EBADF;
    if (LFaults.WritesBeforeFailure == 0) return LFaults.WriteError;
    if (LFaults.FailingWrites > 0) {
      LFaults.FailingWrites--;
      return LFaults.WriteError;
    }
    if (LFaults.WritesBeforeFailure > 0) LFaults.WritesBeforeFailure--;
    return FInner->Write(buffer, count, position);
  }
  int GetSize(int64_t& size) override { return Lost() ? EBADF : FInner->GetSize(size); }
  int SetSize(int64_t size) override { return Lost() ? EBADF : FInner->SetSize(size); }
  int Flush() override {
    if (Lost()) return EBADF;
    if (LFaults.FailingFlushes > 0) {
      LFaults.FailingFlushes--;
      return EIO;
    }
    LFaults.FlushCount++;
    return FInner->Flush();
  }
  int Lock(int64_t offset, int64_t count) override {
    if (Lost()) return EBADF;
    return LFaults.LockError != 0 ? LFaults.LockError : FInner->Lock(offset, count);
  }
  int Unlock(int64_t offset, int64_t count) override {
    return Lost() ? EBADF : FInner->Unlock(offset, count);
  }
  int Close() override { return FInner->Close(); }

 private:
  bool Lost() const { return FGeneration < LFaults.Generation; }

  std::unique_ptr<TOSFile> FInner;
  TFaults& LFaults;
  int FGeneration;
};

class TFaultyOpener : public TOSFileOpener {
 public:
  TFaults Faults;

  int Open(const std::string& path, TOSAccess access, TOSShare share,
           std::unique_ptr<TOSFile>& file) override {
    Faults.OpenCount++;
    if (Faults.BeforeOpen) Faults.BeforeOpen();
    if (Faults.FailingOpens > 0) {
      Faults.FailingOpens--;
      return ENOENT;
    }
    std::unique_ptr<TOSFile> inner;
    if (const int error = TOSFileOpener::Open(path, access, share, inner); error != 0) return error;
    file = std::make_unique<TFaultyFile>(std::move(inner), Faults);
    return 0;
  }
  int Create(const std::string& path, std::unique_ptr<TOSFile>& file) override {
    std::unique_ptr<TOSFile> inner;
    if (const int error = TOSFileOpener::Create(path, inner); error != 0) return error;
    file = std::make_unique<TFaultyFile>(std::move(inner), Faults);
    return 0;
  }
};

}  // namespace vz::test
