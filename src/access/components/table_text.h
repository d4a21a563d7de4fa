// Names between the table component, which speaks UTF-8, and the engine, which keeps
// table, column and index names in the ANSI code page.
#pragma once

#include <string>
#include <vector>

namespace vz::table_text {

std::string Ansi(const std::string& utf8);
std::string Utf8(const std::string& ansi);
// The names of a ";"-separated list, trimmed of blanks; empty names are left out.
std::vector<std::string> SplitNames(const std::string& text);

}  // namespace vz::table_text
