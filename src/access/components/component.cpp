/*
 * Builds the component layer's error texts: engine errors carry their code, component errors are
 * prefixed with the component's name, and FormatMessage fills in one placeholder.
 */
#include "access/components/component.h"

namespace vz {

EVZEngineError::EVZEngineError(int32_t errorCode, std::string errorMessage)
    : std::runtime_error("Vuzavuva Engine Error # " + std::to_string(errorCode) + " " +
                         errorMessage),
      FErrorCode(errorCode),
      FErrorMessage(std::move(errorMessage)) {}

void TVZComponent::DatabaseError(std::string_view text) const {
  // An unnamed component raises the bare text, so the message never starts with ": ".
  if (FName.empty()) throw EVZComponentError(std::string(text));
  throw EVZComponentError(FName + ": " + std::string(text));
}

std::string FormatMessage(std::string_view format, std::string_view argument) {
  std::string text(format);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

}  // namespace vz
