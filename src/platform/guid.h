// New GUIDs (random, version 4) in their 38-character text form: braces, upper-case
// hexadecimal digits, hyphens after the 8th, 12th, 16th and 20th digit.
#pragma once

#include <string>

namespace vz {

std::string NewGuidText();

}  // namespace vz
