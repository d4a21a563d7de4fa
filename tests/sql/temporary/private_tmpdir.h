// A private temporary folder for one test: $TMPDIR points at it while the object lives, so
// the engine's temporary files can be found (or shown absent) by name and by open handle.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace vz::test {

class TPrivateTmpDir {
 public:
  TPrivateTmpDir() {
    if (const char* old = std::getenv("TMPDIR")) FOld = old, FHadOld = true;
    setenv("TMPDIR", FFolder.Path().c_str(), 1);
  }
  ~TPrivateTmpDir() {
    if (FHadOld) {
      setenv("TMPDIR", FOld.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  TPrivateTmpDir(const TPrivateTmpDir&) = delete;
  TPrivateTmpDir& operator=(const TPrivateTmpDir&) = delete;

  const std::string& Path() const { return FFolder.Path(); }
  // Names in the folder (the engine's files have none once they are open).
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(FFolder.Path().c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }
  // Handles of this process open on "VOR" files of the folder.
  int OpenVorFiles() const {
    int count = 0;
    const std::string prefix = FFolder.Path() + "/VOR";
    for (const std::string& target : OpenFileTargets())
      if (target.compare(0, prefix.size(), prefix) == 0) count++;
    return count;
  }

 private:
  static std::vector<std::string> OpenFileTargets() {
    std::vector<std::string> targets;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return targets;
    while (const dirent* entry = readdir(dir)) {
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      char target[4096];
      const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
      if (length > 0) targets.emplace_back(target, static_cast<size_t>(length));
    }
    closedir(dir);
    return targets;
  }

  TTempFolder FFolder;
  std::string FOld;
  bool FHadOld = false;
};

}  // namespace vz::test
