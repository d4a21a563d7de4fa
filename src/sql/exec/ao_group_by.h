// TVZAOGroupBy: GROUP BY and aggregates over one input. The input is ordered by the
// grouping columns, so each group is a run of rows read once; its output row holds the
// group's key and the aggregates accumulated over the run. Without grouping columns the
// whole input is one group and exactly one row comes out, also from an empty input.
// Memo and BLOB grouping columns cannot order the input: then its rows are held in memory
// and sorted there.
#pragma once

#include <memory>
#include <vector>

#include "sql/exec/ao.h"

namespace vz {

class TVZAOGroupBy : public TVZAO {
 public:
  // 20245 for a grouping column that matches no input column or more than one.
  TVZAOGroupBy(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> input,
               const std::vector<TVZColumnName>& groupByFields);

  // Aggregated and computed items become own columns; a plain item must be a grouping
  // column (10342), a computed one may read grouping columns only (20269); a name found
  // nowhere raises 10341.
  void SetResultFields(std::vector<TVZSelectListItem>& selectList, bool distinct) override;
  void GetFieldValue(int fieldNo, TVZVariant& value) override;

 protected:
  void ProduceRows(const std::function<bool()>& emitRow) override;
  bool ServesField(int32_t fieldNo) const override;

 private:
  // Every expression that accumulates: aggregate columns and the HAVING filter.
  std::vector<TVZExpression*> Accumulators() const;
  bool SameKey();
  void ProduceFromMemory(const std::vector<TVZExpression*>& accumulators,
                         const std::function<bool()>& emitRow);
  // The key's position of a grouping column, or -1.
  int32_t KeyIndex(int32_t fieldNo) const;

  bool FAllFields;
  std::vector<TVZColumnName> FGroupByNames;
  // Grouping columns as own column numbers.
  std::vector<int32_t> FFields;
  // The current group's key, served for the grouping columns while its row is written.
  std::vector<TVZVariant> FKey;
  bool FServingKey = false;
  bool FKeysInMemory = false;
  // While a row held in memory is accumulated: its values by own column number.
  const std::vector<TVZVariant>* LHeldRow = nullptr;
};

}  // namespace vz
