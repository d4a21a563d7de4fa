// `vzdb dump`: a table's rows in storage order as tab-separated text (see dump_text.h),
// the column names first. Reads the file without writing to it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "storage/crypto/crypto_algorithm.h"

namespace vz {

class TVZDiskTable;

// Calls `visit` with each record of `table` in storage order (a memory record buffer), up to
// `limit` records; a damaged record page index raises EVZException 10663 naming `tableName`.
void ForEachStoredRecord(TVZDiskTable& table, const std::string& tableName,
                         std::optional<int64_t> limit,
                         const std::function<void(std::span<uint8_t> record)>& visit);

// Raises EVZException for a file or table that cannot be read (30396 for an unknown table).
void WriteTableDump(const std::string& fileName, const TVZPassword& password,
                    const std::string& tableName, std::optional<int64_t> limit, std::ostream& out);

}  // namespace vz
