// What the field manager needs from the engine session that inserts: where the last
// auto-increment value it handed out per field is remembered (keyed by the field's object
// identifier), and whether the session is one of several users.
#pragma once

#include <cstdint>

namespace vz {

class TVZSequenceValues {
 public:
  virtual ~TVZSequenceValues() = default;
  virtual bool GetMultiUser() const = 0;
  // False when the session has no value for the object yet.
  virtual bool GetSequenceLastValue(int32_t objectID, int64_t& value) const = 0;
  virtual void SetSequenceLastValue(int32_t objectID, int64_t value) = 0;
};

}  // namespace vz
