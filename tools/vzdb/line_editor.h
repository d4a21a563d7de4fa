// Lines typed on a terminal, with line editing, completion of keywords, table and column
// names (Tab), and a history kept in ~/.vzdb_history: each line is added to the file as
// it is entered, so a shell that is killed loses none of it. Ctrl-C drops the line being
// typed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sql_shell.h"

namespace vz {

class TVzdbLineEditor : public TVzdbLineSource {
 public:
  // `names` answers the table and column names to complete, asked at most once a line.
  explicit TVzdbLineEditor(std::function<std::vector<std::string>()> names = {});
  ~TVzdbLineEditor() override;
  TVzdbLineEditor(const TVzdbLineEditor&) = delete;
  TVzdbLineEditor& operator=(const TVzdbLineEditor&) = delete;

  std::optional<std::string> ReadLine(const std::string& prompt) override;
  bool TakeInterrupt() override;

 private:
  std::string FHistoryFile;  // empty without a home folder
  bool FInterrupted = false;
};

// Installs the handler that turns Ctrl-C (SIGINT) into an interrupt request: the line
// being typed is dropped, a running statement stops.
void CatchInterrupts();

}  // namespace vz
