// One open operating-system file: positioned 64-bit I/O, size, truncate, flush and
// open-file-description byte-range locks, so two handles of one process conflict as two
// processes do. Every operation returns 0 or the errno of the failure.
//
// Share modes are emulated with OFD read locks on four bytes far beyond any real file
// offset (kShareLockBase):
//
//   OFFSET            HELD BY EVERY HANDLE THAT
//   kShareLockBase+0  may read
//   kShareLockBase+1  may write
//   kShareLockBase+2  denies others reading (exclusive)
//   kShareLockBase+3  denies others writing (exclusive, deny-write)
//
// An open first tests, for each byte that would conflict with its access or its denials,
// whether another handle holds it, and fails with EBUSY if so; then it takes its own bytes.
// The test and the take are two steps, so two opens racing in the same instant may both
// succeed; the byte-range locks of the database protocol do not rely on share modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mapped_file_view.h"

namespace vz {

enum class TOSAccess { oaRead, oaReadWrite };
enum class TOSShare { osExclusive, osDenyWrite, osDenyNone };

class TOSFile {
 public:
  static constexpr int64_t kShareLockBase = INT64_MAX - 8;

  TOSFile(int descriptor, bool writable) : FDescriptor(descriptor), FWritable(writable) {}
  virtual ~TOSFile();
  TOSFile(const TOSFile&) = delete;
  TOSFile& operator=(const TOSFile&) = delete;

  // Reads up to `count` bytes at `position`; `delivered` tells how many came (fewer at the end).
  virtual int Read(void* buffer, size_t count, int64_t position, size_t& delivered);
  virtual int Write(const void* buffer, size_t count, int64_t position);
  virtual int GetSize(int64_t& size);
  virtual int SetSize(int64_t size);
  virtual int Flush();
  // Non-blocking lock of [offset, offset + count); EAGAIN when someone else holds it.
  // Exclusive on a writable handle; shared on a read-only one (POSIX allows no more there),
  // which still keeps out every writer.
  virtual int Lock(int64_t offset, int64_t count);
  virtual int Unlock(int64_t offset, int64_t count);
  virtual int Close();
  // Once `afterReads` more reads were made, serves the later ones of the bytes the file has
  // then from a memory view of them, without a system call each; reads past them, or of
  // bytes gone since, still go to the file. Nothing changes when the file cannot be mapped
  // or `afterReads` is 0.
  void MapForReading(int32_t afterReads);
  // Copies bytes from the memory view only: false, with no system call, when there is no
  // view or it cannot give them all.
  bool ReadFromView(void* buffer, size_t count, int64_t position) const {
    return FView != nullptr && FView->CopyOut(buffer, count, position);
  }

 protected:
  int FDescriptor;
  bool FWritable;

 private:
  void MakeView();

  int32_t FReadsBeforeView = 0;  // 0: no view to make
  std::unique_ptr<TMappedFileView> FView;
};

// What opening answers for a path that names a FIFO, a device or a socket: no errno, since
// no call failed; OSErrorText gives its text.
inline constexpr int kNotRegularFileError = -1;

// Opens the platform's files, regular files only (EISDIR for a folder, kNotRegularFileError
// for anything else); tests put a fault-injecting opener in its place.
class TOSFileOpener {
 public:
  virtual ~TOSFileOpener() = default;
  // Opens an existing file.
  virtual int Open(const std::string& path, TOSAccess access, TOSShare share,
                   std::unique_ptr<TOSFile>& file);
  // Creates the file anew (an existing one is replaced), read-write and exclusive.
  virtual int Create(const std::string& path, std::unique_ptr<TOSFile>& file);
};

TOSFileOpener& DefaultFileOpener();

int DeleteOSFile(const std::string& path);
int RenameOSFile(const std::string& oldPath, const std::string& newPath);
// The file's permission bits grant nobody writing: the platform's read-only attribute.
// Returns the errno when the attributes cannot be read.
int IsReadOnlyAttribute(const std::string& path, bool& readOnly);
// Sets the file's permission bits to writable by its owner (used before replacing a file).
int ClearReadOnlyAttribute(const std::string& path);
// Gives `path` the permission bits of `model` and, where the process may set them, its owner
// and group. Returns the errno when the bits cannot be read or set; an owner or group the
// process may not give is left as it is.
int CopyOSFileAccess(const std::string& model, const std::string& path);
// Bytes the file system of `path` (a file or folder) has free for this user.
int AvailableDiskSpace(const std::string& path, int64_t& bytes);
// Makes a rename or a new name in the folder survive a power cut.
int FlushFolder(const std::string& folder);
std::string OSErrorText(int error);
void SleepMilliseconds(int milliseconds);

}  // namespace vz
