// The whole run of QLExportData, from banner to exit status.
#pragma once

#include <string>
#include <vector>

namespace vz {

// Exit statuses of the export tool.
constexpr int kExitWritten = 0;       // the output file was written
constexpr int kExitFailed = 1;        // any other failure
constexpr int kExitBadArguments = 2;  // wrong argument count or invalid date; usage was shown

// `arguments` excludes the program name. Every message goes to standard output.
int RunExportProgram(const std::vector<std::string>& arguments);

}  // namespace vz
