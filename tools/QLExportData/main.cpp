// QLExportData: exports the reminders of a date range from "Quillet.db" to CSV or XML.
#include <string>
#include <vector>

#include "export/export_program.h"

int main(int argc, char** argv) {
  return vz::RunExportProgram(std::vector<std::string>(argv + 1, argv + argc));
}
