// The engine's streams: an abstract stream with a lock for callers that share it, a copy
// block size, a progress callback and a modified flag, and whole-content copies to and from
// other streams and files.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "storage/abstract_stream.h"

namespace vz {

class TVZStream : public TVZAbstractStream {
 public:
  static constexpr int32_t kDefaultBlockSize = 102400;
  using TProgressEvent = std::function<void(int percent)>;

  TVZStream() = default;
  TVZStream(const TVZStream&) = delete;
  TVZStream& operator=(const TVZStream&) = delete;

  void Lock() { FCSect.lock(); }
  void Unlock() { FCSect.unlock(); }

  int32_t GetBlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t value) { FBlockSize = value; }
  void SetOnProgress(TProgressEvent handler) { FOnProgress = std::move(handler); }
  bool GetModified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }

  // Appends this stream's whole content to `stream` at its position, in pieces of the block
  // size, reporting 0..100 %; both positions are restored afterwards.
  void SaveToStream(TVZAbstractStream& stream);
  // Replaces this stream's content by the whole content of `stream`.
  void LoadFromStream(TVZAbstractStream& stream);
  // Replaces this stream's content by the bytes of `stream` from its position to its end.
  void LoadFromStreamWithPosition(TVZAbstractStream& stream);
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);

 protected:
  bool FModified = false;

 private:
  // Copies `count` bytes from source (at its position) to target (at its position).
  void CopyPieces(TVZAbstractStream& source, TVZAbstractStream& target, int64_t count);
  void LoadFrom(TVZAbstractStream& stream, int64_t from);

  std::recursive_mutex FCSect;
  int32_t FBlockSize = kDefaultBlockSize;
  TProgressEvent FOnProgress;
};

}  // namespace vz
