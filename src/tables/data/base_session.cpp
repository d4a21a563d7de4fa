/*
 * Keeps the session's named objects as owned pointers in a vector sorted by object id, so a lookup
 * by id uses binary search while a lookup by name scans the list. SetObject inserts at the sorted
 * position after dropping any object it replaces. Sequence last values are stored as sequence
 * objects in the same list and are read and written through the id lookup.
 */
#include "tables/data/base_session.h"

#include <algorithm>

#include "tables/meta/meta_object_defs.h"

namespace vz {

void TVZBaseSession::SetObject(std::unique_ptr<TVZSessionNamedObject> value) {
  // A null value is ignored.
  if (value == nullptr) return;
  // Matches by id when the new object has one; an id of -1 matches by name, so objects with id -1
  // and different names can coexist, sorted ahead of ids 0 and up.
  auto same = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                           [&](const std::unique_ptr<TVZSessionNamedObject>& listed) {
                             return value->FObjectID != -1
                                        ? listed->FObjectID == value->FObjectID
                                        : SameObjectName(listed->FName, value->FName);
                           });
  if (same != FSessionNamedObjectList.end()) FSessionNamedObjectList.erase(same);
  // lower_bound places the new object before any existing object with the same id.
  const auto at = std::lower_bound(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                                   value->FObjectID,
                                   [](const std::unique_ptr<TVZSessionNamedObject>& listed,
                                      int32_t objectID) { return listed->FObjectID < objectID; });
  FSessionNamedObjectList.insert(at, std::move(value));
}

// A linear scan that answers the first match.
TVZSessionNamedObject* TVZBaseSession::GetObjectByName(const std::string& objectName) const {
  for (const auto& listed : FSessionNamedObjectList) {
    if (SameObjectName(listed->FName, objectName)) return listed.get();
  }
  return nullptr;
}

TVZSessionNamedObject* TVZBaseSession::GetObjectByID(int32_t objectID) const {
  const auto at =
      std::lower_bound(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(), objectID,
                       [](const std::unique_ptr<TVZSessionNamedObject>& listed, int32_t id) {
                         return listed->FObjectID < id;
                       });
  // Answers only an exact id match, because lower_bound alone may land on a larger id.
  return at != FSessionNamedObjectList.end() && (*at)->FObjectID == objectID ? at->get() : nullptr;
}

void TVZBaseSession::DeleteObject(int32_t objectID) {
  // Removes every object with that id, even if there are several.
  std::erase_if(FSessionNamedObjectList, [&](const std::unique_ptr<TVZSessionNamedObject>& listed) {
    return listed->FObjectID == objectID;
  });
}

bool TVZBaseSession::GetSequenceLastValue(int32_t objectID, int64_t& value) const {
  // dynamic_cast yields null when the id belongs to an object of another type, which reads as no
  // value.
  const auto* sequence = dynamic_cast<TVZSessionNamedObjectSequenceValue*>(GetObjectByID(objectID));
  if (sequence == nullptr) return false;
  value = sequence->FValue;
  return true;
}

void TVZBaseSession::SetSequenceLastValue(int32_t objectID, int64_t value) {
  // An existing sequence object is updated in place. Otherwise a new one is created, and SetObject
  // replaces any other object with the same id, provided the id is not -1.
  if (auto* sequence = dynamic_cast<TVZSessionNamedObjectSequenceValue*>(GetObjectByID(objectID))) {
    sequence->FValue = value;
    return;
  }
  auto sequence = std::make_unique<TVZSessionNamedObjectSequenceValue>();
  sequence->FObjectID = objectID;
  sequence->FValue = value;
  SetObject(std::move(sequence));
}

}  // namespace vz
