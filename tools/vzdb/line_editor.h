// Lines typed on a terminal, with line editing and a history kept between runs in
// ~/.vzdb_history.
#pragma once

#include <string>

#include "sql_shell.h"

namespace vz {

class TVzdbLineEditor : public TVzdbLineSource {
 public:
  TVzdbLineEditor();
  ~TVzdbLineEditor() override;
  TVzdbLineEditor(const TVzdbLineEditor&) = delete;
  TVzdbLineEditor& operator=(const TVzdbLineEditor&) = delete;

  std::optional<std::string> ReadLine(const std::string& prompt) override;

 private:
  std::string FHistoryFile;  // empty without a home folder
};

}  // namespace vz
