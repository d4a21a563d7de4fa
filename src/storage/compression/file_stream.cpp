/*
 * Wraps a platform file handle with its own read/write position: Read and Write go through
 * positioned ReadAt and WriteAt at FPosition and advance it by the bytes actually moved. Writes
 * that move bytes and successful truncation mark the stream modified. The public constructor
 * creates or opens the named file, and CreateTemporary makes a uniquely named one; both raise an
 * engine error when the handle does not open.
 */
#include "storage/compression/file_stream.h"

#include "storage/exception.h"

namespace vz {
namespace {

TFileAccess AccessOf(uint32_t mode) {
  // Only the low two bits choose access; the value 3 falls to the default and opens read-only.
  switch (mode & 0x3) {
    case TVZFileStream::kOpenWrite:
      return TFileAccess::faWrite;
    case TVZFileStream::kOpenReadWrite:
      return TFileAccess::faReadWrite;
    default:
      return TFileAccess::faRead;
  }
}

}  // namespace

TVZFileStream::TVZFileStream(const std::string& fileName, uint32_t mode, bool isTemporary)
    : FFileName(fileName), FMode(mode), FIsTemporary(isTemporary) {
  if (mode == kCreateMode) {
    FHandle = TPlatformFile::Create(fileName);
    if (!FHandle.IsOpen())
      throw EVZException(10104, "Cannot create file. FileName = %s", {fileName});
  } else {
    FHandle = TPlatformFile::Open(fileName, AccessOf(mode));
    if (!FHandle.IsOpen()) {
      throw EVZException(10105, "Cannot open file. FileName = %s, Mode = %d", {fileName, mode});
    }
  }
  // The name is removed only after the handle is open, and the open handle keeps the file usable.
  if (isTemporary) TPlatformFile::RemoveName(fileName);
}

// Takes a handle CreateTemporary already opened, recording it as created and temporary.
TVZFileStream::TVZFileStream(TPlatformFile handle, std::string fileName)
    : FHandle(std::move(handle)),
      FFileName(std::move(fileName)),
      FMode(kCreateMode),
      FIsTemporary(true) {}

std::unique_ptr<TVZFileStream> TVZFileStream::CreateTemporary(const std::string& prefix) {
  std::string fileName;
  TPlatformFile handle = TPlatformFile::CreateTemporary(prefix, fileName);
  if (!handle.IsOpen()) throw EVZException(10104, "Cannot create file. FileName = %s", {fileName});
  return std::unique_ptr<TVZFileStream>(new TVZFileStream(std::move(handle), std::move(fileName)));
}

int64_t TVZFileStream::Read(std::span<uint8_t> buffer) {
  const int64_t read = FHandle.ReadAt(FPosition, buffer);
  FPosition += read;
  return read;
}

int64_t TVZFileStream::Write(std::span<const uint8_t> data) {
  const int64_t written = FHandle.WriteAt(FPosition, data);
  FPosition += written;
  if (written > 0) FModified = true;
  return written;
}

int64_t TVZFileStream::Seek(int64_t offset, TVZSeekOrigin origin) {
  // A negative target leaves the position unchanged, and the current position is returned either
  // way.
  const int64_t target = SeekTarget(FPosition, GetSize(), offset, origin);
  if (target >= 0) FPosition = target;
  return FPosition;
}

int64_t TVZFileStream::GetSize() const { return FHandle.Size(); }

void TVZFileStream::SetSize(int64_t size) {
  // Negative sizes are ignored; the stream is marked modified only when Truncate succeeds.
  if (size >= 0 && FHandle.Truncate(size)) FModified = true;
}

}  // namespace vz
