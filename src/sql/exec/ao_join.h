// TVZAOJoin: cross, inner, left, right and full outer joins of two inputs. Its columns are
// the left input's, then the right input's. With join columns both inputs are ordered by
// them and merged in one pass; a run of right rows with equal keys is held in memory and
// replayed for every left row of that key, so equal keys cost no rescans. Without join
// columns (a cross join, or an ON condition with no equality), or with memo or BLOB join
// columns, which no index can order, every left row meets every right row.
//
// A join whose input is a join of the same block keeps only the input's columns it reads
// (NarrowInputs): an input materializes every column it shows, and a chain of joins would
// otherwise copy every column of every table at every step.
#pragma once

#include <memory>
#include <vector>

#include "sql/exec/ao.h"
#include "sql/parser/sql_select.h"

namespace vz {

// One pair of join columns: column numbers of the left and of the right input.
struct TVZJoinColumns {
  int32_t Left = -1;
  int32_t Right = -1;
};

class TVZAOJoin : public TVZAO {
 public:
  // `joinCondition` is what remains of an outer join's ON condition after its equalities
  // became join columns; it decides which pairs match. A NATURAL join pairs the columns of
  // equal names itself. Without pairs and condition, an inner join is a cross join.
  TVZAOJoin(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> left,
            std::unique_ptr<TVZExpression> joinCondition, std::vector<TVZJoinColumns> columns,
            bool isNatural, TVZJoinType joinType, std::unique_ptr<TVZAO> right);

  void Execute(bool isRootAO) override;
  // Lets the join hide, before its inputs run, the columns of input joins it never reads.
  // Only for a block whose columns are all found before it runs: a subquery of the block
  // finds the enclosing operator's columns by name while it runs, any of them.
  void NarrowInputs() { FNarrowInputs = true; }
  void SetResultFields(std::vector<TVZSelectListItem>& selectList, bool distinct) override;
  bool IsOuterJoin() const override { return FEmitLeft || FEmitRight; }
  void GetFieldValue(int fieldNo, TVZVariant& value) override;

 protected:
  void ProduceRows(const std::function<bool()>& emitRow) override;
  bool ServesField(int32_t fieldNo) const override { return FFieldLinks[fieldNo].AO != nullptr; }

 private:
  using TRow = std::vector<TVZVariant>;

  void MergeJoin(const std::function<bool()>& emitRow);
  void NestedLoopJoin(const std::function<bool()>& emitRow);
  // The output row: the left input's row or NULLs, the right input's (current, or a held
  // row) or NULLs.
  bool Emit(const std::function<bool()>& emitRow, bool leftNull, const TRow* right, bool rightNull);
  bool PairMatches(const TRow* right);
  // The right input's current row, every column it can show.
  TRow ReadRightRow();
  TRow LeftKey();
  // -1, 0 or 1: the left row's key against the right row's; a NULL key equals nothing and
  // sorts first, as the inputs are ordered.
  int CompareKeys();
  bool KeyEquals(const TRow& key, TVZAO& input, bool left);
  // Marks the own columns something reads: the visible ones, the join columns, and those the
  // filter, the join condition and computed columns name (all bound by then).
  std::vector<char> ColumnsRead() const;
  // An input join of this block shows only the columns this join reads of it.
  void HideUnreadInputColumns();

  std::unique_ptr<TVZExpression> FJoinCondition;
  std::vector<TVZJoinColumns> FColumns;
  // Memo and BLOB columns cannot order an input: such keys are tested on every pair.
  bool FKeysPerPair = false;
  int32_t FLeftCount = 0;
  // Outer joins: rows without partner come out once, the other side NULL.
  bool FEmitLeft = false;
  bool FEmitRight = false;
  bool FLeftNull = false;
  bool FRightNull = false;
  const TRow* LRightRow = nullptr;
  bool FNarrowInputs = false;
  // The own columns read (all until the inputs are narrowed).
  std::vector<char> FRead;
};

}  // namespace vz
