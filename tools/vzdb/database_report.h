// What `vzdb info` tells about a database file: the header fields, the cipher, page and
// free page counts, the system directory, the table list and the connected sessions.
// The file is opened read-only and no session slot is taken, so the report changes
// nothing and counts only other processes' sessions.
#pragma once

#include <ostream>
#include <string>

#include "storage/crypto/crypto_algorithm.h"

namespace vz {

// Raises EVZException for a file that cannot be opened or whose system files are damaged
// (30445 for a wrong or missing password).
void WriteDatabaseReport(const std::string& fileName, const TVZPassword& password,
                         std::ostream& out);

}  // namespace vz
