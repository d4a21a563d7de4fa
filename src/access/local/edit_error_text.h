// The texts of the negative codes a cursor answers for a refused edit; the dataset shows
// them to the user, the cursor keeps them as its last error.
#pragma once

#include <cstdint>

namespace vz {

// An empty text for a code that has none (the cursor's own message then stands).
const char* EditErrorText(int32_t code);

}  // namespace vz
