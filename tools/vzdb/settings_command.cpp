/*
 * Rewrites the database file with the settings that ChangedSettings derives from the options and
 * passwords. It then reports the page size, the pages per extent, the connection count, and either
 * the cipher or "not encrypted" when the new password is empty.
 */
#include "file_rewrite.h"
#include "maintenance_commands.h"

namespace vz {

int RunSettings(const TVzdbOptions& options, const TVZPassword& password, std::ostream& out) {
  const TVZDatabaseFileSettings settings = ChangedSettings(options, password, options.Password);
  RewriteWithProgress(options, password, settings, false);
  out << "Rewrote " << options.FileName << ": page size " << settings.PageSize << ", "
      << settings.PageCountInExtent << " pages per extent, " << settings.MaxSessionCount
      << " connections, "
      << (settings.Password.Password.empty()
              ? std::string("not encrypted")
              : "encrypted with " +
                    CipherName(static_cast<uint8_t>(settings.Password.CryptoAlgorithm)))
      << "\n";
  return 0;
}

}  // namespace vz
