// The engine's one source of non-reproducible numbers: page states, the control block of an
// encrypted file, object ids of a read-only session, lock retry jitter, SQL RAND. Each
// thread draws from its own generator, seeded from the operating system once per process.
#pragma once

#include <cstdint>

namespace vz {

// A uniformly drawn number in [low, high]; `low` when the range is empty.
int32_t RandomInRange(int32_t low, int32_t high);

}  // namespace vz
