/*
 * Answers path questions with stat and std::filesystem and joins paths with '/'.
 */
#include "platform/file_system.h"

#include <sys/stat.h>

#include <filesystem>

namespace vz {

bool FileExists(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts as existing.
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool NamesFolder(const std::string& path) {
  // With no delimiter, rfind gives npos and npos + 1 wraps to 0, so `last` is the whole path: "."
  // gives true and "a" gives false.
  const std::string last = path.substr(path.rfind(kPathDelimiter) + 1);
  return (!path.empty() && last.empty()) || last == "." || last == "..";
}

bool IsSameFile(const std::string& first, const std::string& second) {
  struct stat one {
  }, other{};
  // Device and inode numbers together identify a file, whatever names or links lead to it.
  return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string ExecutableFolder() {
  std::error_code error;
  // The /proc/self/exe link exists on Linux; if it cannot be read, the current folder "." is used.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return exe.parent_path().string();
}

std::string JoinPath(const std::string& folder, const std::string& fileName) {
  if (!folder.empty() && folder.back() == kPathDelimiter) return folder + fileName;
  return folder + kPathDelimiter + fileName;
}

}  // namespace vz
