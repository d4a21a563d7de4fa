/*
 * Runs vzdb repair: a salvaging rewrite with the file's own settings, then the salvage log and a
 * one-line summary.
 */
#include "file_rewrite.h"
#include "maintenance_commands.h"

namespace vz {

int RunRepair(const TVzdbOptions& options, const TVZPassword& password, std::ostream& out) {
  const std::vector<std::string> log = RewriteWithProgress(options, password, std::nullopt, true);
  for (const std::string& line : log) out << line << "\n";
  // With --into the repaired copy is named, not the damaged original.
  const std::string& repaired = options.Into.empty() ? options.FileName : options.Into;
  if (log.empty()) {
    out << "Repaired " << repaired << ": nothing lost\n";
  } else {
    // A log of 3 lines ends in "3 lines logged".
    out << "Repaired " << repaired << ": " << log.size() << (log.size() == 1 ? " line" : " lines")
        << " logged\n";
  }
  return 0;
}

}  // namespace vz
