// What Tab completes in the SQL shell: keywords of the dialect and the names it is given
// (tables and columns). A keyword comes back in the case the word was begun in.
#pragma once

#include <string>
#include <vector>

namespace vz {

std::vector<std::string> CompletionsOf(const std::string& begun,
                                       const std::vector<std::string>& names);

}  // namespace vz
