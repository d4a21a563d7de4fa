// Runs a cleanup when the scope ends, on every path, exceptions included: for the one-off
// releases that have no owning type of their own. Dismiss() keeps a cleanup meant only
// for failure from running once the work has succeeded. The cleanup must not throw: it
// runs from a destructor.
//
//   TScopeGuard closeOnFailure([&] { Close(); });
//   Open();                      // throws: Close() runs
//   closeOnFailure.Dismiss();    // from here on the file stays open
//
// A cleanup that may raise runs quietly: whatever it raises is dropped, since it runs from a
// destructor or while another error is on its way out, and nobody can be told of it.
//
//   TScopeGuard release(Quietly([&] { Unlock(); }));
//   ~TThing() { RunQuietly([&] { Close(); }); }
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

template <typename TCleanup>
void RunQuietly(TCleanup&& cleanup) noexcept {
  try {
    std::forward<TCleanup>(cleanup)();
  } catch (...) {
  }
}

// RunQuietly as a cleanup to hand to a TScopeGuard.
template <typename TCleanup>
auto Quietly(TCleanup cleanup) {
  return [cleanup = std::move(cleanup)]() mutable noexcept { RunQuietly(cleanup); };
}

}  // namespace vz
