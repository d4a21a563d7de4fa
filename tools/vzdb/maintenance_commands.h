// vzdb compact, passwd, settings and repair: the file commands that rewrite FILE. Each
// writes what it did to `out` and answers the exit status.
#pragma once

#include <ostream>

#include "storage/crypto/crypto_algorithm.h"
#include "vzdb_options.h"

namespace vz {

// A copy without free pages takes the file's place.
int RunCompact(const TVzdbOptions& options, const TVZPassword& password, std::ostream& out);
// The new password comes from --password, --no-password, or is asked for on a terminal.
int RunPasswd(const TVzdbOptions& options, const TVZPassword& password, std::ostream& out);
// The settings given change; the others stay.
int RunSettings(const TVzdbOptions& options, const TVZPassword& password, std::ostream& out);
// Keeps every row that reads and writes one line per loss or repair (into --into, or in
// the file's place).
int RunRepair(const TVzdbOptions& options, const TVZPassword& password, std::ostream& out);

}  // namespace vz
