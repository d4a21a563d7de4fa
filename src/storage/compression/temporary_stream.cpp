/*
 * Forwards every stream call to Current(), which is the memory stream until a write or resize
 * would reach past FMemoryLimit and the temporary file after that; the switch happens at most once
 * and is never undone.
 */
#include "storage/compression/temporary_stream.h"

namespace vz {

TVZTemporaryStream::TVZTemporaryStream(bool disableTempFiles)
    : FMemoryStream(std::make_unique<TVZMemoryStream>()), FDisableTempFiles(disableTempFiles) {}

TVZStream& TVZTemporaryStream::Current() const {
  if (FInMemory) return *FMemoryStream;
  return *FFileStream;
}

void TVZTemporaryStream::MakeRoomFor(int64_t position, int64_t count) {
  // The test position <= limit - count is position + count <= limit without the addition. With the
  // 1048576 limit, a 1000-byte write at 1048000 would end at 1049000, so the content moves to a
  // file.
  if (!FInMemory || FDisableTempFiles || position <= FMemoryLimit - count) return;
  auto file = TVZFileStream::CreateTemporary("VOR");
  const int64_t current = FMemoryStream->GetPosition();
  FMemoryStream->SaveToStream(*file);
  // SaveToStream restores the new file's own position, so the memory stream's position has to be
  // set on the file afterwards.
  file->SetPosition(current);
  FFileName = file->GetFileName();
  FFileStream = std::move(file);
  FMemoryStream.reset();
  FInMemory = false;
}

int64_t TVZTemporaryStream::Read(std::span<uint8_t> buffer) { return Current().Read(buffer); }

int64_t TVZTemporaryStream::Write(std::span<const uint8_t> data) {
  MakeRoomFor(GetPosition(), static_cast<int64_t>(data.size()));
  const int64_t written = Current().Write(data);
  if (written > 0) FModified = true;
  return written;
}

int64_t TVZTemporaryStream::Seek(int64_t offset, TVZSeekOrigin origin) {
  return Current().Seek(offset, origin);
}

int64_t TVZTemporaryStream::GetSize() const { return Current().GetSize(); }

void TVZTemporaryStream::SetSize(int64_t size) {
  MakeRoomFor(size, 0);
  Current().SetSize(size);
  FModified = true;
}

int64_t TVZTemporaryStream::GetPosition() const { return Current().GetPosition(); }

}  // namespace vz
