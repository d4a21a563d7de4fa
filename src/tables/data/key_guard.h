// Narrows a key description to the leading key fields a search uses, and gives it the full
// key of the searched value (so truncated string parts compare exactly), for one scope.
#pragma once

#include <cstdint>

#include "tables/btree/key_ref.h"

namespace vz {

class TVZKeySearchScope {
 public:
  TVZKeySearchScope(TVZRecordKeyRef& keyRef, int32_t keyFieldCount, const uint8_t* searchFullKey)
      : LKeyRef(keyRef) {
    LKeyRef.SetCompareFieldCount(keyFieldCount > 0 ? keyFieldCount : -1);
    LKeyRef.SetSearchFullKey(searchFullKey);
  }
  ~TVZKeySearchScope() {
    LKeyRef.SetCompareFieldCount(-1);
    LKeyRef.SetSearchFullKey(nullptr);
  }
  TVZKeySearchScope(const TVZKeySearchScope&) = delete;
  TVZKeySearchScope& operator=(const TVZKeySearchScope&) = delete;

 private:
  TVZRecordKeyRef& LKeyRef;
};

}  // namespace vz
