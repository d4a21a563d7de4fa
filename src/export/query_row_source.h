// The export's rows as its query reads them: the open query's current row and those after
// it, the columns looked up by the names the export uses ("id", "dagstimi", "texti").
#pragma once

#include "export/export_row_source.h"

namespace vz {

class TField;
class TVZQuery;

class TQueryRowSource : public TExportRowSource {
 public:
  // `query` is open; its fields are found now (a missing one is the component error).
  explicit TQueryRowSource(TVZQuery& query);
  bool Next(TExportRow& row) override;

 private:
  TVZQuery& LQuery;
  TField& LId;
  TField& LDagsTimi;
  TField& LTexti;
  // The code page of LTexti's bytes when it is a memo of 8-bit text, else 0.
  int FTextiCodePage;
  bool FStarted = false;
};

}  // namespace vz
