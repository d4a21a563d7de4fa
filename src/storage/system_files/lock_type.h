// Table lock types and which of them may coexist on one table in different sessions.
//
//   held \ requested  IS  S  SIRW  XIRW  RW  U  X
//   IS                 1  1   1     1    1   1  0
//   S                  1  1   1     1    0   1  0
//   SIRW               1  1   1     0    1   1  0
//   XIRW               1  1   0     0    0   1  0
//   RW                 1  0   1     0    0   1  0
//   U                  1  1   1     1    1   1  0
//   X                  0  0   0     0    0   0  0
#pragma once

#include <cstdint>

namespace vz {

enum class TVZLockType : uint8_t { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };

inline constexpr int kLockTypeCount = 7;

// Whether a lock `held` by one session lets another session take `requested`.
bool AreLocksCompatible(TVZLockType held, TVZLockType requested);

}  // namespace vz
