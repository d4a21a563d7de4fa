// Pins what the component tests read from the environment before any test reads it: the C
// locale (yyyy-MM-dd and HH:mm:ss, "." as decimal separator), no settings file (ANSI code
// page 1252) and no password in the environment.
#include <cstdlib>

namespace {

const bool kPinned = [] {
  ::setenv("LC_ALL", "C", 1);
  ::setenv("XDG_CONFIG_HOME", "/nonexistent-quillet-config", 1);
  ::unsetenv("QUILLET_PASSWORD");
  return true;
}();

}  // namespace
