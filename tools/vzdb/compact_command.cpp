/*
 * Compacts the database by rewriting it with RewriteWithProgress, then reports the file's size
 * after and before the rewrite.
 */
#include <filesystem>

#include "file_rewrite.h"
#include "maintenance_commands.h"

namespace vz {

int RunCompact(const TVzdbOptions& options, const TVZPassword& password, std::ostream& out) {
  const auto before = std::filesystem::file_size(options.FileName);
  RewriteWithProgress(options, password, std::nullopt, false);
  out << "Compacted " << options.FileName << ": " << std::filesystem::file_size(options.FileName)
      << " bytes, " << before << " before\n";
  return 0;
}

}  // namespace vz
