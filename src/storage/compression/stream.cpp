/*
 * Copies whole stream contents in pieces. CopyPieces moves a byte count from one stream's current
 * position to another's through one reused buffer, raises on any short read or write, and reports
 * progress in percent. SaveToStream and LoadFrom hold this stream's own recursive lock around it,
 * set the start positions first and restore both positions afterwards. The file variants open a
 * TVZFileStream and hand it to them.
 */
#include "storage/compression/stream.h"

#include <algorithm>
#include <vector>

#include "storage/compression/file_stream.h"
#include "storage/exception.h"

namespace vz {

void TVZStream::CopyPieces(TVZAbstractStream& source, TVZAbstractStream& target, int64_t count) {
  if (FBlockSize <= 0) throw EVZException(10418, "Stream block size = 0 is not allowed");
  // The buffer holds min(block size, count) bytes, at least one, and is reused for every piece.
  // Example: a count of 250000 with the default 102400 copies 102400, 102400 and 45200 bytes and
  // reports 0, 40, 81 and 100 percent.
  std::vector<uint8_t> piece(
      static_cast<size_t>(std::min<int64_t>(FBlockSize, std::max<int64_t>(count, 1))));
  if (FOnProgress) FOnProgress(0);
  for (int64_t done = 0; done < count;) {
    const auto size =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(piece.size()), count - done));
    const std::span<uint8_t> bytes(piece.data(), size);
    // Captured before the read so that the error message shows where the failing piece started.
    const int64_t position = source.GetPosition();
    const int64_t read = source.Read(bytes);
    if (read != static_cast<int64_t>(size)) {
      throw EVZException(
          10146,
          "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, "
          "Bytes Read = %d",
          {position, source.GetSize(), size, read});
    }
    const int64_t targetPosition = target.GetPosition();
    const int64_t written = target.Write(bytes);
    if (written != static_cast<int64_t>(size)) {
      throw EVZException(
          10147,
          "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, "
          "Bytes Write = %d",
          {targetPosition, target.GetSize(), size, written});
    }
    done += static_cast<int64_t>(size);
    if (FOnProgress) FOnProgress(static_cast<int>(done * 100 / count));
  }
  // With nothing to copy the loop never runs, so 100 is sent here to close the 0 sent above.
  if (FOnProgress && count == 0) FOnProgress(100);
}

void TVZStream::SaveToStream(TVZAbstractStream& stream) {
  std::lock_guard lock(FCSect);
  const int64_t ownPosition = GetPosition();
  const int64_t targetPosition = stream.GetPosition();
  SetPosition(0);
  CopyPieces(*this, stream, GetSize());
  SetPosition(ownPosition);
  stream.SetPosition(targetPosition);
}

void TVZStream::LoadFrom(TVZAbstractStream& stream, int64_t from) {
  std::lock_guard lock(FCSect);
  const int64_t ownPosition = GetPosition();
  const int64_t sourcePosition = stream.GetPosition();
  SetSize(0);
  SetPosition(0);
  stream.SetPosition(from);
  // A start past the end gives a count of zero and leaves this stream empty.
  CopyPieces(stream, *this, std::max<int64_t>(stream.GetSize() - from, 0));
  SetPosition(ownPosition);
  stream.SetPosition(sourcePosition);
}

void TVZStream::LoadFromStream(TVZAbstractStream& stream) { LoadFrom(stream, 0); }

void TVZStream::LoadFromStreamWithPosition(TVZAbstractStream& stream) {
  LoadFrom(stream, stream.GetPosition());
}

void TVZStream::SaveToFile(const std::string& fileName) {
  TVZFileStream file(fileName, TVZFileStream::kCreateMode, false);
  SaveToStream(file);
}

void TVZStream::LoadFromFile(const std::string& fileName) {
  TVZFileStream file(fileName, TVZFileStream::kOpenRead, false);
  LoadFromStream(file);
}

}  // namespace vz
