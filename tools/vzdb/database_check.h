// `vzdb check`: reads a database file without writing to it and reports every
// inconsistency found, one line each ("where: what", where naming the table, page and
// slot), then a summary line.
//
// What it compares: the header against the file (page counts, last used page, version);
// the free-space maps (map pages of the right type, every page a structure uses marked
// used and within the last used page, no page used by two structures, and, when nothing
// else is wrong, no page marked used that no structure owns: a leak); the system files'
// page chains; per table its files, definition, counters, record page index (the tree and
// its counts), record pages (type, owner, state, slot bitmap against the index count), its
// BLOB storage and page index, and the trees of its indexes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "storage/crypto/crypto_algorithm.h"

namespace vz {

// Answers the number of inconsistencies written. Raises EVZException only when the file
// cannot be opened at all (30445 for a wrong or missing password).
int64_t CheckDatabase(const std::string& fileName, const TVZPassword& password, std::ostream& out);

}  // namespace vz
