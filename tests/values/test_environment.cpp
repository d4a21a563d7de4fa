// Pins what the value tests read from the environment before any test reads it: the C
// locale (root collation, yyyy-MM-dd and HH:mm:ss formats, "." as decimal separator) and
// no settings file (ANSI code page 1252).
#include <cstdlib>

namespace {

const bool kPinned = [] {
  ::setenv("LC_ALL", "C", 1);
  ::setenv("XDG_CONFIG_HOME", "/nonexistent-quillet-config", 1);
  return true;
}();

}  // namespace
