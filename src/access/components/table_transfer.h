// Moving rows between a table component and other datasets: importing a dataset as a new
// table, and restructuring a table to new definitions while keeping its rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vz {

class TVZDataSet;
class TVZTable;

// Raised as rows are copied, with the percentage done; clearing the flag stops the copy.
using TVZTableProgressEvent =
    std::function<void(TVZTable& sender, int percentDone, bool& doContinue)>;

class TVZTableTransfer {
 public:
  explicit TVZTableTransfer(TVZTable& table) : FTable(table) {}
  TVZTableTransfer(const TVZTableTransfer&) = delete;
  TVZTableTransfer& operator=(const TVZTableTransfer&) = delete;

  bool ImportTable(TVZDataSet& source, std::string& log);
  bool RestructureTable(std::string& log);

  void SetOnImportProgress(TVZTableProgressEvent handler) {
    FOnImportProgress = std::move(handler);
  }
  void SetOnRestructureProgress(TVZTableProgressEvent handler) {
    FOnRestructureProgress = std::move(handler);
  }

 private:
  // Copies every row of `source` into the open table; errors go to `errors`.
  bool CopyRecords(TVZDataSet& source, bool byObjectID, bool continueOnErrors, int rangeStart,
                   int rangeEnd, const TVZTableProgressEvent& progress, std::string& errors);
  // Moves `source` to its first or next row; false after the last. A row that cannot be
  // read raises, or, when the copy goes on past errors, is noted in `errors` and counted
  // in `recordNo`.
  bool StepSource(TVZDataSet& source, bool first, bool continueOnErrors, int64_t& recordNo,
                  std::string& errors);

  TVZTable& FTable;
  TVZTableProgressEvent FOnImportProgress;
  TVZTableProgressEvent FOnRestructureProgress;
};

}  // namespace vz
