// The text form of values in `vzdb dump`: tab-separated, one row a line, NULL as \N.
// Text is escaped (\\ \t \r \n, other characters below 0x20 as \xHH) and written as UTF-8;
// 8-bit text is decoded with the ANSI code page. Date-time YYYY-MM-DD HH:MM:SS.mmm,
// integers in decimal, floats in the shortest form that reads back to the same value,
// booleans true/false, bytes as lowercase hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tables/meta/meta_object_def.h"

namespace vz {

std::string EscapeDumpText(std::u16string_view text);
// Bytes as lowercase hex.
std::string DumpHex(std::span<const uint8_t> bytes);
// 8-bit text in the ANSI code page, escaped, as UTF-8.
std::string DumpAnsiText(std::string_view text);
// The value of a non-BLOB field of a memory record (its null bit not set).
std::string DumpFieldValue(const TVZFieldDef& field, std::span<const uint8_t> record);

}  // namespace vz
