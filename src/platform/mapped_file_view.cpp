#include "platform/mapped_file_view.h"

#include <sys/mman.h>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace vz {
namespace {

// A copy out of a view touching pages the file no longer has raises SIGBUS. The handler
// takes the thread back to the copy that was under way, which then fails; a bus error
// anywhere else goes to whatever handled it before.
thread_local sigjmp_buf* tCopyUnderWay = nullptr;
struct sigaction gPreviousBusError {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* copy = tCopyUnderWay) {
    tCopyUnderWay = nullptr;
    siglongjmp(*copy, 1);
  }
  if ((gPreviousBusError.sa_flags & SA_SIGINFO) != 0 && gPreviousBusError.sa_sigaction != nullptr) {
    gPreviousBusError.sa_sigaction(signal, info, context);
  } else if (gPreviousBusError.sa_handler != SIG_DFL && gPreviousBusError.sa_handler != SIG_IGN) {
    gPreviousBusError.sa_handler(signal);
  } else {
    // The faulting access runs again on return and now meets the default action.
    sigaction(SIGBUS, &gPreviousBusError, nullptr);
  }
}

bool InstallBusErrorHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  // Not deferred: the handler leaves by a jump, which would leave SIGBUS blocked otherwise.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &gPreviousBusError) == 0;
}

bool BusErrorHandlerInstalled() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] { installed = InstallBusErrorHandler(); });
  return installed;
}

}  // namespace

std::unique_ptr<TMappedFileView> TMappedFileView::Map(int descriptor, int64_t length) {
  if (length <= 0 || static_cast<uint64_t>(length) > SIZE_MAX || !BusErrorHandlerInstalled())
    return nullptr;
  void* base = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, descriptor, 0);
  if (base == MAP_FAILED) return nullptr;
  return std::unique_ptr<TMappedFileView>(
      new TMappedFileView(static_cast<const uint8_t*>(base), length));
}

TMappedFileView::~TMappedFileView() {
  munmap(const_cast<uint8_t*>(FBase), static_cast<size_t>(FLength));
}

bool TMappedFileView::CopyOut(void* target, size_t count, int64_t position) const {
  if (position < 0 || position > FLength || count > static_cast<uint64_t>(FLength - position))
    return false;
  sigjmp_buf copy;
  if (sigsetjmp(copy, 0) != 0) return false;
  tCopyUnderWay = &copy;
  std::memcpy(target, FBase + position, count);
  tCopyUnderWay = nullptr;
  return true;
}

}  // namespace vz
