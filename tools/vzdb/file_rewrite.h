// What vzdb compact, passwd, settings and repair share: the rewrite of FILE through
// RewriteDatabase with a progress line ("compact FILE: 45%") on a terminal's standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storage/crypto/crypto_algorithm.h"
#include "tables/maintenance/database_rewrite.h"
#include "vzdb_options.h"

namespace vz {

// Rewrites the file with `settings` (none: its own), salvaging with `salvage`; answers the
// salvage log.
std::vector<std::string> RewriteWithProgress(const TVzdbOptions& options,
                                             const TVZPassword& password,
                                             const std::optional<TVZDatabaseFileSettings>& settings,
                                             bool salvage);

// The file's settings with those the options change; the new password, when the options
// change it, is `newPassword` (UTF-8).
TVZDatabaseFileSettings ChangedSettings(const TVzdbOptions& options, const TVZPassword& password,
                                        const std::optional<std::string>& newPassword);

// A password typed or given as UTF-8, as the engine takes it (8-bit ANSI text).
std::string EnginePassword(const std::string& utf8);

}  // namespace vz
