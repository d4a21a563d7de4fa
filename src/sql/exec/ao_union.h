// TVZAOUnion: UNION, EXCEPT and INTERSECT of two query results, with or without ALL. Each
// pair of columns (by position, or by name with CORRESPONDING) is one output column. Apart
// from UNION ALL, both inputs are ordered by their paired columns and merged in one pass;
// without ALL the result keeps each row once. Memo and BLOB columns cannot order an input:
// with them the right rows are held in memory and each left row looked up there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sql/exec/ao.h"

namespace vz {

enum class TVZUnionType : uint8_t { autUnion, autIntersect, autExcept };

class TVZAOUnion : public TVZAO {
 public:
  // 10337 when no column pairs up, 10338 when the inputs show different numbers of columns.
  TVZAOUnion(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> left, bool all,
             bool corresponding, const std::vector<std::u16string>* correspondingFields,
             TVZUnionType unionType, std::unique_ptr<TVZAO> right);

  void GetFieldValue(int fieldNo, TVZVariant& value) override;

 protected:
  void ProduceRows(const std::function<bool()>& emitRow) override;
  bool ServesField(int32_t /*fieldNo*/) const override { return true; }
  // Without ALL the merge emits its rows in order, so a row repeating the one before it is
  // the only repeat there can be.
  bool ProducesDistinctRows() const override { return !FAll && !FUnordered; }

 private:
  // -1, 0 or 1: the left row against the right row; NULL equals NULL and sorts first.
  int CompareRows();
  bool EmitFrom(const std::function<bool()>& emitRow, bool left);
  void ProduceUnordered(const std::function<bool()>& emitRow);

  TVZUnionType FUnionType;
  bool FAll;
  // Paired columns: numbers of the left and of the right input.
  std::vector<int32_t> FFields1;
  std::vector<int32_t> FFields2;
  bool FShowLeft = true;
  bool FUnordered = false;
  // The last row the ordered merge emitted (without ALL), to pass over its repeats.
  std::vector<TVZVariant> FLastRow;
  bool FHasLastRow = false;
};

}  // namespace vz
