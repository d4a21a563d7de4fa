// TVZAOTableExpr: projection over one input: the select list's columns, computed columns,
// DISTINCT and ORDER BY; it materializes its rows into a result table.
// TVZAOSQLTopRowCount: TOP n[, first] over one input; it materializes the rows it keeps.
#pragma once

#include <memory>

#include "sql/exec/ao.h"

namespace vz {

class TVZAOTable;

class TVZAOTableExpr : public TVZAO {
 public:
  TVZAOTableExpr(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> input);
  void Execute(bool isRootAO) override;

 protected:
  // The leaf's requested order becomes ours (the columns must be visible here, 10314).
  void TakeOverOrder(TVZAOTable& leaf);
  void DoFirst() override { FLeftAO->First(); }
  void DoNext() override { FLeftAO->Next(); }
  bool DoEof() override { return FLeftAO->Eof(); }
  int64_t DoRecordCount() override { return FLeftAO->GetRecordCount(); }
};

class TVZAOSQLTopRowCount : public TVZAOTableExpr {
 public:
  TVZAOSQLTopRowCount(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> input);
  // The input's order stays with the input: the rows kept are the first ones in it.
  void Execute(bool isRootAO) override;
  void SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) override;
};

}  // namespace vz
