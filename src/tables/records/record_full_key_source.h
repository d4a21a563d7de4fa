// The full key of the record an index entry names, read through the table's record
// manager: what orders keys whose stored string prefixes cannot.
#pragma once

#include <cstdint>
#include <vector>

#include "tables/btree/key_ref.h"
#include "tables/records/base_record_manager.h"

namespace vz {

class TVZRecordFullKeySource : public TVZFullKeySource {
 public:
  // `recordBufferSize`: the table's memory record size.
  TVZRecordFullKeySource(TVZBaseRecordManager& recordManager, const TVZRecordKeyRef& keyRef,
                         int32_t recordBufferSize)
      : LRecordManager(recordManager), LKeyRef(keyRef), FRecord(recordBufferSize) {}

  bool ReadFullKey(int32_t sessionID, const uint8_t* reference, uint8_t* fullKey) override;

 private:
  TVZBaseRecordManager& LRecordManager;
  const TVZRecordKeyRef& LKeyRef;
  std::vector<uint8_t> FRecord;
};

}  // namespace vz
