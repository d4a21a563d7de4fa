/*
 * Reads the record that an index entry references through the record manager and builds its full
 * key from that record, answering false when the record cannot be read.
 */
#include "tables/records/record_full_key_source.h"

#include "storage/coding.h"
#include "storage/exception.h"

namespace vz {

bool TVZRecordFullKeySource::ReadFullKey(int32_t sessionID, const uint8_t* reference,
                                         uint8_t* fullKey) {
  TVZNavigationInfo navigation;
  navigation.GetRecordMode = TVZGetRecordMode::grmCurrent;
  // The reference holds the page number in its first four bytes and the slot number in the next
  // two.
  navigation.RecordID.PageNo = static_cast<int32_t>(DecodeFixed32(reference));
  navigation.RecordID.PageItemNo = DecodeFixed16(reference + 4);
  navigation.RecordBuffer = FRecord.data();
  try {
    LRecordManager.GetRecordBuffer(sessionID, navigation);
  } catch (const EVZException&) {
    return false;
  }
  if (navigation.GetRecordResult != TVZGetRecordResult::grrOK) return false;
  LKeyRef.MakeFullKeyFromRecordBuffer(FRecord.data(), fullKey);
  return true;
}

}  // namespace vz
