// Runs a cleanup when the scope ends, on every path, exceptions included: for the one-off
// releases that have no owning type of their own. Dismiss() keeps a cleanup meant only
// for failure from running once the work has succeeded. The cleanup must not throw: it
// runs from a destructor.
//
//   TScopeGuard closeOnFailure([&] { Close(); });
//   Open();                      // throws: Close() runs
//   closeOnFailure.Dismiss();    // from here on the file stays open
#pragma once

#include <utility>

namespace vz {

template <typename TCleanup>
class [[nodiscard]] TScopeGuard {
 public:
  explicit TScopeGuard(TCleanup cleanup) : FCleanup(std::move(cleanup)) {}
  ~TScopeGuard() {
    if (FActive) FCleanup();
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;

  void Dismiss() { FActive = false; }

 private:
  TCleanup FCleanup;
  bool FActive = true;
};

}  // namespace vz
