// A file that takes the place of its destination only once it is complete: the
// destination holds either its previous content or the whole new one, never a part.
//
//   1. construction: an unnamed file (O_TMPFILE) is opened in the destination's folder, or
//      a hidden named one where the file system has no unnamed files;
//   2. Write: the bytes go to that file;
//   3. Commit: the file is flushed to disk, given a name, renamed over the destination,
//      and the folder is flushed so the rename survives a power cut.
//
// Destroyed without Commit (an error, an exception) it removes what it wrote; killed
// before Commit, the unnamed file vanishes with the process. A destination that exists
// and is no regular file (a pipe, a device) is written in place, as nothing can replace it.
// A symbolic link is followed, so the file it names is replaced, not the link. Every
// failure raises EFileError naming the destination.
#pragma once

#include <string>

#include "platform/file_output_stream.h"

namespace vz {

class TAtomicFileOutputStream final : public TOutputStream {
 public:
  // Raises when the destination's folder takes no new file, or when the destination is a
  // folder or a file that may not be written (as creating it in place would).
  explicit TAtomicFileOutputStream(std::string fileName);
  ~TAtomicFileOutputStream() override;
  TAtomicFileOutputStream(const TAtomicFileOutputStream&) = delete;
  TAtomicFileOutputStream& operator=(const TAtomicFileOutputStream&) = delete;

  void Write(std::string_view bytes) override;
  // Puts the written file in the destination's place; afterwards nothing may be written.
  void Commit();

  const std::string& GetFileName() const { return FFileName; }

 private:
  void OpenReplacement(unsigned existingMode, bool destinationExists);
  void NameReplacement();
  void Discard() noexcept;

  std::string FFileName;    // the destination as given; messages name it
  std::string FTargetName;  // the file to replace, within FFolder
  int FFolder = -1;
  int FHandle = -1;
  std::string FTempName;  // the replacement's name in FFolder; empty while it has none
  bool FInPlace = false;  // writing straight into a destination that is no regular file
  bool FFolderSyncable = true;
};

}  // namespace vz
