// The database file of `vzdb sql`. A file that does not exist yet is made only by the first
// statement that changes something, so that a mistyped name leaves no empty database
// behind; until then statements and dot commands read an empty database of the shell's own,
// in a private temporary folder that goes with this object.
#pragma once

#include <string>

#include "storage/crypto/crypto_algorithm.h"

namespace vz {

class TVzdbShellDatabase {
 public:
  TVzdbShellDatabase(std::string fileName, TVZPassword password)
      : FFileName(std::move(fileName)), FPassword(std::move(password)) {}
  ~TVzdbShellDatabase();
  TVzdbShellDatabase(const TVzdbShellDatabase&) = delete;
  TVzdbShellDatabase& operator=(const TVzdbShellDatabase&) = delete;

  const std::string& FileName() const { return FFileName; }
  const TVZPassword& Password() const { return FPassword; }
  bool Exists() const;
  // The file to read: the database file, or the empty stand-in while it is missing.
  std::string ReadFileName();
  // Makes the database file, empty; false when it exists already.
  bool Create();
  // Removes the file that Create made: a first change that failed leaves nothing behind.
  void Discard();

 private:
  std::string FFileName;
  TVZPassword FPassword;
  std::string FStandInFolder;  // empty until a stand-in was needed
};

}  // namespace vz
