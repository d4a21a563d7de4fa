// Pins what the export reads from the user's settings before any test reads them: the
// short date format dd.MM.yyyy, the long time format HH:mm:ss, ANSI code page 1252.
#include <cstdlib>

#include "support/temp_folder.h"

namespace {

const vz::test::TTempFolder kConfigHome;

const bool kPinned = [] {
  kConfigHome.Write("Quillet/settings.ini",
                    "[Locale]\n"
                    "ShortDateFormat=dd.MM.yyyy\n"
                    "LongTimeFormat=HH:mm:ss\n"
                    "AnsiCodePage=1252\n");
  ::setenv("XDG_CONFIG_HOME", kConfigHome.Path().c_str(), 1);
  ::setenv("LC_ALL", "C", 1);
  return true;
}();

}  // namespace
