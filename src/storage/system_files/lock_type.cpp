#include "storage/system_files/lock_type.h"

namespace vz {
namespace {

constexpr bool kCompatible[kLockTypeCount][kLockTypeCount] = {
    {1, 1, 1, 1, 1, 1, 0},  // IS
    {1, 1, 1, 1, 0, 1, 0},  // S
    {1, 1, 1, 0, 1, 1, 0},  // SIRW
    {1, 1, 0, 0, 0, 1, 0},  // XIRW
    {1, 0, 1, 0, 0, 1, 0},  // RW
    {1, 1, 1, 1, 1, 1, 0},  // U
    {0, 0, 0, 0, 0, 0, 0},  // X
};

}  // namespace

bool AreLocksCompatible(TVZLockType held, TVZLockType requested) {
  return kCompatible[static_cast<int>(held)][static_cast<int>(requested)];
}

}  // namespace vz
