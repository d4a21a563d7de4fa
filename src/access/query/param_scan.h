// The parameter markers of a query's SQL text: ":name", ":"quoted name"" (any of the three
// quote characters), never inside quoted text and never "::". The scan yields the text with
// every marker replaced by "?" and the names in order of appearance (duplicates repeated).
#pragma once

#include <string>
#include <vector>

namespace vz {

struct TVZParamScan {
  std::string Text;
  std::vector<std::string> Names;
};

// The query component's form: the three characters "\":\"" are kept as they are (the
// colon between double quotes is no marker) by cutting them out of the scan and putting
// them back into the resulting text.
TVZParamScan ScanQueryParams(const std::string& sql);
// The bare scan. A quoted part that is not closed ends the scan (the rest is dropped).
TVZParamScan ScanParams(const std::string& sql);

}  // namespace vz
