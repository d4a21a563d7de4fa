/*
 * Maps each negative edit-refusal code to its fixed message.
 */
#include "access/local/edit_error_text.h"

namespace vz {

const char* EditErrorText(int32_t code) {
  switch (code) {
    case -1:
      return "Error adding record";
    case -2:
      return "Error updating record";
    case -3:
      return "Error deleting record";
    case -4:
      return "Error updating record - record was modified by other process";
    case -5:
      return "Error deleting record - record was modified by other process";
    case -6:
      return "Error updating record - record was deleted by other process";
    case -7:
      return "Error deleting record - record was deleted by other process";
    case -9:
      return "Cannot update record in temporary mode";
    case -10:
      return "Cannot delete record in temporary mode";
    case -11:
      return "Cannot cancel operation in temporary mode";
    case -12:
      return "Record is locked";
    case -13:
      return "Table is locked";
    // Any other code, -8 among them, gets the empty text; the local cursor passes -8 with the
    // exception's own message instead.
    default:
      return "";
  }
}

}  // namespace vz
