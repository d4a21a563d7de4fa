// The request through which cursors, indexes and record managers exchange positions.
#pragma once

#include <cstdint>

#include "storage/page_item_id.h"

namespace vz {

class TVZPageHold;
class TVZPageRows;

enum class TVZGetRecordMode : uint8_t { grmCurrent = 0, grmNext = 1, grmPrior = 2 };
enum class TVZGetRecordResult : uint8_t { grrOK = 0, grrBOF = 1, grrEOF = 2, grrError = 3 };

struct TVZNavigationInfo {
  TVZGetRecordMode GetRecordMode = TVZGetRecordMode::grmCurrent;
  int32_t IndexID = -1;             // -1: storage order
  TVZPageItemID RecordID;           // in: the current record; out: the record reached
  uint8_t* RecordBuffer = nullptr;  // memory record to fill, or none
  bool FirstPosition = false;       // in: go to the first record instead
  bool LastPosition = false;        // in: go to the last record instead
  TVZGetRecordResult GetRecordResult = TVZGetRecordResult::grrError;
  // in: a hold that may keep the record page fetched for the caller's next read, or none
  TVZPageHold* PageHold = nullptr;
  // in: rows a forward step may read ahead into from the page it reached (TVZPageRows), or
  // none
  TVZPageRows* PageRows = nullptr;
};

}  // namespace vz
