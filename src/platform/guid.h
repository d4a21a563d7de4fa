// New GUIDs in their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": upper-case
// hexadecimal, random (version 4, RFC 4122 variant).
#pragma once

#include <string>

namespace vz {

std::string NewGuidText();

}  // namespace vz
