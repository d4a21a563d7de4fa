// The base of the component layer's objects: a name used in their error messages and
// an owner, the object that groups the components of one piece of a program; a dataset
// that opens a database by name takes first one of the same owner that shares its handle.
//
// Component errors read "<name>: <text>", or the text alone for an unnamed component.
// Failed edits raise EVZEngineError, "Vuzavuva Engine Error # <code> <message>".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vz {

class EVZComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EVZEngineError : public std::runtime_error {
 public:
  EVZEngineError(int32_t errorCode, std::string errorMessage);
  int32_t GetErrorCode() const { return FErrorCode; }
  const std::string& GetErrorMessage() const { return FErrorMessage; }

 private:
  int32_t FErrorCode;
  std::string FErrorMessage;
};

class TVZComponent {
 public:
  explicit TVZComponent(TVZComponent* owner = nullptr) : LOwner(owner) {}
  virtual ~TVZComponent() = default;
  TVZComponent(const TVZComponent&) = delete;
  TVZComponent& operator=(const TVZComponent&) = delete;

  const std::string& GetName() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  TVZComponent* GetOwner() const { return LOwner; }

  // Raises the component error for `text`.
  [[noreturn]] void DatabaseError(std::string_view text) const;

 private:
  std::string FName;
  TVZComponent* LOwner;
};

// Replaces the first "%s" of `format` by `argument` (component messages have one at most).
std::string FormatMessage(std::string_view format, std::string_view argument);

}  // namespace vz
