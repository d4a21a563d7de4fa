/*
 * Joins two inputs, as an inner, left, right, full outer or cross join, and hands each combined
 * row to the row callback that ProduceRows receives. Own columns 0 to FLeftCount-1 link the left
 * input and the rest link the right one. With key column pairs and no BLOB among them, both inputs
 * are asked to sort by their keys and MergeJoin walks them together; otherwise NestedLoopJoin
 * rescans the right input for every left row. Emit sets FLeftNull, FRightNull and LRightRow, which
 * GetFieldValue consults so that the callback sees NULL padding or a held copy of a right row.
 * Before executing, a narrowing join hides the columns nothing above it reads in input joins.
 */
#include "sql/exec/ao_join.h"

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/expr/expr_node.h"
#include "storage/exception.h"

namespace vz {

namespace {

// Marks the columns of `ao` the node and its children name.
void MarkColumnsNamed(const TVZExprNode& node, const TVZExprFieldSource* ao,
                      std::vector<char>& read) {
  // Only fields bound to this operator with an in-range column number are marked; fields bound to
  // other operators are skipped.
  if (const auto* field = dynamic_cast<const TVZExprNodeField*>(&node);
      field != nullptr && field->LAO == ao && field->FFieldNo >= 0 &&
      field->FFieldNo < static_cast<int32_t>(read.size())) {
    read[static_cast<size_t>(field->FFieldNo)] = 1;
  }
  for (const TVZExprNodePtr& child : node.Children) MarkColumnsNamed(*child, ao, read);
}

void MarkColumnsNamed(const TVZExpression* expression, const TVZExprFieldSource* ao,
                      std::vector<char>& read) {
  if (expression != nullptr && expression->GetRoot() != nullptr)
    MarkColumnsNamed(*expression->GetRoot(), ao, read);
}

// Maps a key comparison to a merge step: 0 pairs the runs, positive advances the right input,
// negative the left one; a right-side NULL counts as greater and any other unequal result as
// lower.
int KeyOrder(TVZCompareResult compared) {
  switch (compared) {
    case TVZCompareResult::cmprEqual:
      return 0;
    case TVZCompareResult::cmprGreater:
    case TVZCompareResult::cmprRightNull:
      return 1;
    default:
      return -1;
  }
}

}  // namespace

TVZAOJoin::TVZAOJoin(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> left,
                     std::unique_ptr<TVZExpression> joinCondition,
                     std::vector<TVZJoinColumns> columns, bool isNatural, TVZJoinType joinType,
                     std::unique_ptr<TVZAO> right)
    : TVZAO(environment, std::move(left)),
      FJoinCondition(std::move(joinCondition)),
      FColumns(std::move(columns)) {
  FRightAO = std::move(right);
  LinkInputColumns(*FLeftAO);
  // FLeftCount divides left from right columns for GetFieldValue and ReadRightRow.
  FLeftCount = GetFieldCount();
  LinkInputColumns(*FRightAO);
  if (isNatural) {
    FColumns.clear();
    // A column is known by its display name when it has one, else by its field name.
    const auto name = [this](int32_t fieldNo) -> const std::u16string& {
      const TVZFieldLink& link = FFieldLinks[fieldNo];
      return link.DisplayName.empty() ? link.FieldName : link.DisplayName;
    };
    // Each right column pairs with the first left column of equal name, ignoring ASCII case; a
    // pair holds the inputs' own column numbers. Example: left (ID, NAME) and right (id, QTY) give
    // one pair, left column 0 with right column 0.
    for (int32_t right = FLeftCount; right < GetFieldCount(); ++right) {
      for (int32_t left = 0; left < FLeftCount; ++left) {
        if (EqualsIgnoreAsciiCase(name(left), name(right))) {
          FColumns.push_back({FFieldLinks[left].FieldNo, FFieldLinks[right].FieldNo});
          break;
        }
      }
    }
  }
  FEmitLeft = joinType == TVZJoinType::ajtLeftOuter || joinType == TVZJoinType::ajtFullOuter;
  FEmitRight = joinType == TVZJoinType::ajtRightOuter || joinType == TVZJoinType::ajtFullOuter;
  // A cross join drops the keys, which leaves the nested loop.
  if (joinType == TVZJoinType::ajtCross) FColumns.clear();
  const auto isBlob = [this](int32_t fieldNo) {
    return IsBlobType(AdvancedToBaseType(FFieldLinks[fieldNo].FieldType));
  };
  // A memo or BLOB key cannot sort an input, so such a join compares keys pair by pair in the
  // nested loop instead.
  for (const TVZJoinColumns& pair : FColumns) {
    if (isBlob(OwnFieldOf(*FLeftAO, pair.Left)) || isBlob(OwnFieldOf(*FRightAO, pair.Right)))
      FKeysPerPair = true;
  }
  // Both inputs sort ascending on their key columns in pair order, the order in which CompareKeys
  // walks them.
  if (!FColumns.empty() && !FKeysPerPair) {
    std::vector<TVZAOOrderItem> leftOrder;
    std::vector<TVZAOOrderItem> rightOrder;
    for (const TVZJoinColumns& pair : FColumns) {
      leftOrder.push_back({pair.Left, false, false});
      rightOrder.push_back({pair.Right, false, false});
    }
    FLeftAO->SetOrderByFields(std::move(leftOrder));
    FRightAO->SetOrderByFields(std::move(rightOrder));
  }
  // The columns pass on to whatever reads the join; a select list narrows them later.
  ShowAllColumns();
}

void TVZAOJoin::Execute(bool isRootAO) {
  if (FJoinCondition != nullptr) FJoinCondition->AssignAO(this, LParentQueryAO, LParentCursor);
  // By default every column counts as read, so ReadRightRow copies all right columns.
  FRead.assign(static_cast<size_t>(GetFieldCount()), 1);
  if (FNarrowInputs && !FIsMaterialized) {
    // Bound before ColumnsRead, which marks only fields bound to this join.
    if (FFilterExpr != nullptr) FFilterExpr->AssignAO(this, LParentQueryAO, LParentCursor);
    FRead = ColumnsRead();
    // Runs before TVZAO::Execute executes the inputs, so each input join materializes only the
    // narrowed columns and then narrows its own inputs the same way.
    HideUnreadInputColumns();
  }
  TVZAO::Execute(isRootAO);
}

std::vector<char> TVZAOJoin::ColumnsRead() const {
  std::vector<char> read(static_cast<size_t>(GetFieldCount()), 0);
  // A column is needed when shown, when it is a key, or when the filter, join condition or a
  // computed column reads it.
  for (int32_t fieldNo : VisibleFields()) read[static_cast<size_t>(fieldNo)] = 1;
  for (const TVZJoinColumns& pair : FColumns) {
    for (const int32_t own : {OwnFieldOf(*FLeftAO, pair.Left), OwnFieldOf(*FRightAO, pair.Right)})
      if (own >= 0) read[static_cast<size_t>(own)] = 1;
  }
  MarkColumnsNamed(FFilterExpr.get(), this, read);
  MarkColumnsNamed(FJoinCondition.get(), this, read);
  for (const TVZFieldLink& link : FFieldLinks) MarkColumnsNamed(link.Expr.get(), this, read);
  return read;
}

void TVZAOJoin::HideUnreadInputColumns() {
  for (TVZAO* input : {FLeftAO.get(), FRightAO.get()}) {
    auto* join = dynamic_cast<TVZAOJoin*>(input);
    // A join that set its own result fields, or a subquery in FROM, shows what its select
    // list names: the block above reads those.
    if (join == nullptr || !join->FNarrowInputs || join->FHasSetResultFields ||
        join->FOnlyVisibleColumns || join->FIsMaterialized) {
      continue;
    }
    // Indexed by the input join's column numbers, reached through our link's FieldNo.
    std::vector<char> shown(static_cast<size_t>(join->GetFieldCount()), 0);
    for (int32_t fieldNo = 0; fieldNo < GetFieldCount(); ++fieldNo) {
      const TVZFieldLink& link = FFieldLinks[fieldNo];
      if (FRead[static_cast<size_t>(fieldNo)] != 0 && link.AO == join)
        shown.at(static_cast<size_t>(link.FieldNo)) = 1;
    }
    // Rows of no column read still count (a cross join above pairs each of them): a result
    // table needs one column to hold them.
    if (std::find(shown.begin(), shown.end(), 1) == shown.end() && !shown.empty()) shown[0] = 1;
    for (int32_t fieldNo = 0; fieldNo < join->GetFieldCount(); ++fieldNo)
      join->FFieldLinks[fieldNo].IsHidden = shown[static_cast<size_t>(fieldNo)] == 0;
  }
}

void TVZAOJoin::SetResultFields(std::vector<TVZSelectListItem>& selectList, bool distinct) {
  // The names made unique for passing every column on give way to the select list's.
  for (TVZFieldLink& link : FFieldLinks) link.DisplayName = link.FieldName;
  TVZAO::SetResultFields(selectList, distinct);
}

void TVZAOJoin::GetFieldValue(int fieldNo, TVZVariant& value) {
  const TVZFieldLink& link = FFieldLinks.at(fieldNo);
  // After materializing, the result table holds the row; computed columns are also read the base
  // way.
  if (FIsMaterialized || link.AO == nullptr) return GetInputFieldValue(fieldNo, value);
  const bool right = fieldNo >= FLeftCount;
  // NULL padding takes the column's base type.
  if (right ? FRightNull : FLeftNull) return value.Clear(AdvancedToBaseType(link.FieldType));
  // A held right row is indexed by the right input's column number, which is the link's FieldNo.
  if (right && LRightRow != nullptr) return value.Assign((*LRightRow)[link.FieldNo], true);
  GetInputFieldValue(fieldNo, value);
}

bool TVZAOJoin::Emit(const std::function<bool()>& emitRow, bool leftNull, const TRow* right,
                     bool rightNull) {
  // The flags stay set after emitRow returns; the next Emit or PairMatches replaces them.
  FLeftNull = leftNull;
  FRightNull = rightNull;
  LRightRow = right;
  return emitRow();
}

bool TVZAOJoin::PairMatches(const TRow* right) {
  // Only the nested loop reaches this with FKeysPerPair; both inputs stand on the rows being
  // paired.
  if (FKeysPerPair && CompareKeys() != 0) return false;
  if (FJoinCondition == nullptr || FJoinCondition->IsEmpty()) return true;
  // The condition reads both sides unpadded, the right one from the held row when one is given.
  FLeftNull = false;
  FRightNull = false;
  LRightRow = right;
  return FJoinCondition->GetResult();
}

TVZAOJoin::TRow TVZAOJoin::ReadRightRow() {
  TVZAO& input = *FRightAO;
  // Sized and indexed by the right input's columns; the copies outlive the right input moving on.
  TRow row(static_cast<size_t>(input.GetFieldCount()));
  for (int32_t fieldNo = FLeftCount; fieldNo < GetFieldCount(); ++fieldNo) {
    const TVZFieldLink& link = FFieldLinks[fieldNo];
    // A column hidden in a narrowed input holds no value of this row.
    if (link.AO == &input && (FRead.empty() || FRead[static_cast<size_t>(fieldNo)] != 0))
      input.GetFieldValueCopy(link.FieldNo, row[link.FieldNo]);
  }
  return row;
}

TVZAOJoin::TRow TVZAOJoin::LeftKey() {
  TRow key(FColumns.size());
  // Copied so it stays valid while the left input advances through the run.
  for (size_t i = 0; i < FColumns.size(); ++i) FLeftAO->GetFieldValueCopy(FColumns[i].Left, key[i]);
  return key;
}

int TVZAOJoin::CompareKeys() {
  TVZVariant left;
  TVZVariant right;
  for (const TVZJoinColumns& pair : FColumns) {
    FLeftAO->GetFieldValue(pair.Left, left);
    FRightAO->GetFieldValue(pair.Right, right);
    // The first pair that differs decides the order.
    const int order = KeyOrder(left.Compare(right, true, false, false));
    if (order != 0) return order;
  }
  return 0;
}

bool TVZAOJoin::KeyEquals(const TRow& key, TVZAO& input, bool left) {
  TVZVariant value;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    input.GetFieldValue(left ? FColumns[i].Left : FColumns[i].Right, value);
    // True only when every key column equals the stored key.
    if (key[i].Compare(value, true, false, false) != TVZCompareResult::cmprEqual) return false;
  }
  return true;
}

void TVZAOJoin::ProduceRows(const std::function<bool()>& emitRow) {
  // No keys, as with a cross join or a condition alone, or BLOB keys take the nested loop.
  if (FColumns.empty() || FKeysPerPair) return NestedLoopJoin(emitRow);
  MergeJoin(emitRow);
}

void TVZAOJoin::MergeJoin(const std::function<bool()>& emitRow) {
  TVZAO& left = *FLeftAO;
  TVZAO& right = *FRightAO;
  left.First();
  right.First();
  std::vector<TRow> run;
  std::vector<char> matched;
  TRow current;
  while (true) {
    const bool leftEnded = left.Eof();
    const bool rightEnded = right.Eof();
    if (leftEnded && rightEnded) return;
    int order = 0;
    // Once an input has ended, its side counts as greater, so the other input's remaining rows are
    // unmatched.
    if (leftEnded || rightEnded) {
      order = leftEnded ? 1 : -1;
    } else {
      order = CompareKeys();
    }
    if (order < 0) {
      // A left row below the right key has no partner: it is emitted NULL-padded for a left or
      // full outer join; once the right input has ended, other joins have nothing more to find.
      if (rightEnded && !FEmitLeft) return;
      if (FEmitLeft && !Emit(emitRow, false, nullptr, true)) return;
      left.Next();
      continue;
    }
    if (order > 0) {
      if (leftEnded && !FEmitRight) return;
      if (FEmitRight) {
        // Copied so GetFieldValue reads the right side from the held row while the left side is
        // NULL.
        current = ReadRightRow();
        if (!Emit(emitRow, true, &current, false)) return;
      }
      right.Next();
      continue;
    }
    // Equal keys: the right run is held, every left row of the key meets all of it.
    const TRow key = LeftKey();
    run.clear();
    // Right rows are copied because the right input is read only once. Example: left keys 1, 2, 2
    // and right 2, 2, 3: the 1 goes alone, the run holds both 2s with the right input on 3, each
    // left 2 meets both for four rows, and then 3 is emitted only for a right or full outer join.
    do {
      run.push_back(ReadRightRow());
      right.Next();
    } while (!right.Eof() && KeyEquals(key, right, false));
    matched.assign(run.size(), 0);
    do {
      bool partnered = false;
      for (size_t k = 0; k < run.size(); ++k) {
        // Equal keys alone do not pair rows; PairMatches also applies the join condition.
        if (!PairMatches(&run[k])) continue;
        matched[k] = 1;
        partnered = true;
        if (!Emit(emitRow, false, &run[k], false)) return;
      }
      if (!partnered && FEmitLeft && !Emit(emitRow, false, nullptr, true)) return;
      left.Next();
    } while (!left.Eof() && KeyEquals(key, left, true));
    // Run rows that no left row accepted get a NULL left side.
    if (FEmitRight) {
      for (size_t k = 0; k < run.size(); ++k) {
        if (!matched[k] && !Emit(emitRow, true, &run[k], false)) return;
      }
    }
  }
}

void TVZAOJoin::NestedLoopJoin(const std::function<bool()>& emitRow) {
  TVZAO& left = *FLeftAO;
  TVZAO& right = *FRightAO;
  // Marks right rows by their position in a scan, which the final pass compares with its own
  // position count.
  std::vector<char> rightMatched;
  for (left.First(); !left.Eof(); left.Next()) {
    bool partnered = false;
    size_t rightNo = 0;
    // The right input is rescanned from First for every left row, so 3 left rows and 4 right rows
    // give 12 tests.
    for (right.First(); !right.Eof(); right.Next(), ++rightNo) {
      if (!PairMatches(nullptr)) continue;
      partnered = true;
      if (FEmitRight) {
        if (rightMatched.size() <= rightNo) rightMatched.resize(rightNo + 1, 0);
        rightMatched[rightNo] = 1;
      }
      // Both inputs stand on the pair, so no right row is held.
      if (!Emit(emitRow, false, nullptr, false)) return;
    }
    if (!partnered && FEmitLeft && !Emit(emitRow, false, nullptr, true)) return;
  }
  // The second scan finds right rows that no left row matched and emits them with a NULL left
  // side.
  if (!FEmitRight) return;
  size_t rightNo = 0;
  for (right.First(); !right.Eof(); right.Next(), ++rightNo) {
    // Positions past rightMatched's size were never marked, so those rows are unmatched.
    if (rightNo < rightMatched.size() && rightMatched[rightNo] != 0) continue;
    if (!Emit(emitRow, true, nullptr, false)) return;
  }
}

}  // namespace vz
