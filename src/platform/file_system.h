// File-system queries of the command-line tools.
#pragma once

#include <string>

namespace vz {

constexpr char kPathDelimiter = '/';

// True when `path` names an existing file that is not a folder: a FIFO or a device is a file
// too, and opening it as a database then says why it is none.
bool FileExists(const std::string& path);

// True when `path` can only name a folder, whatever exists: it ends in a delimiter or its last
// part is "." or "..".
bool NamesFolder(const std::string& path);

// True when both paths name one existing file (links followed), however they are written.
bool IsSameFile(const std::string& first, const std::string& second);

// The folder of the running executable, without a trailing delimiter.
std::string ExecutableFolder();

// Appends a delimiter unless the folder already ends in one (an empty folder gives "/"),
// then the file name.
std::string JoinPath(const std::string& folder, const std::string& fileName);

}  // namespace vz
