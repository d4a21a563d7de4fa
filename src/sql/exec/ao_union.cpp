/*
 * Combines two inputs as UNION, INTERSECT or EXCEPT over column pairs that the constructor stores
 * in FFields1 and FFields2. It pairs by name for CORRESPONDING and by position otherwise. Except
 * for UNION ALL or any BLOB-typed result column, both inputs are ordered alike on the pairs, and
 * ProduceRows merges them in one pass using CompareRows. With a BLOB column, INTERSECT and EXCEPT
 * instead load the right rows into an ordered set and probe it with each left row. EmitFrom sets
 * FShowLeft so that GetFieldValue reads the emitting input's current row.
 */
#include "sql/exec/ao_union.h"

#include <algorithm>
#include <set>

#include "platform/ascii_text.h"
#include "storage/exception.h"

namespace vz {

namespace {

// The display name wins; a link without one is shown under its field name.
std::u16string ShownName(const TVZFieldLink& link) {
  return link.DisplayName.empty() ? link.FieldName : link.DisplayName;
}

// The visible column of the input shown under `name`, or -1.
int32_t VisibleNamed(const TVZAO& input, const std::vector<int32_t>& visible,
                     std::u16string_view name) {
  // The first match in visible order wins, ignoring ASCII case.
  for (int32_t fieldNo : visible) {
    if (EqualsIgnoreAsciiCase(ShownName(input.GetFieldLink(fieldNo)), name)) return fieldNo;
  }
  return -1;
}

using TRow = std::vector<TVZVariant>;

// Rows by the engine's comparison, NULL equal to NULL.
struct TRowOrder {
  // Gives std::set its ordering: cmprLeftNull counts as lower and cmprRightNull as greater, and
  // any other result moves to the next column. Rows that agree in every column therefore form a
  // single key.
  bool operator()(const TRow& a, const TRow& b) const {
    for (size_t i = 0; i < a.size(); ++i) {
      const TVZCompareResult compared = a[i].Compare(b[i], false, false, false);
      if (compared == TVZCompareResult::cmprLower || compared == TVZCompareResult::cmprLeftNull)
        return true;
      if (compared == TVZCompareResult::cmprGreater || compared == TVZCompareResult::cmprRightNull)
        return false;
    }
    return false;
  }
};

}  // namespace

TVZAOUnion::TVZAOUnion(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> left, bool all,
                       bool corresponding, const std::vector<std::u16string>* correspondingFields,
                       TVZUnionType unionType, std::unique_ptr<TVZAO> right)
    : TVZAO(environment, std::move(left)), FUnionType(unionType), FAll(all) {
  FRightAO = std::move(right);
  const std::vector<int32_t> leftVisible = FLeftAO->VisibleFields();
  const std::vector<int32_t> rightVisible = FRightAO->VisibleFields();
  // An explicit list keeps only names visible in both inputs, in the list's order; an unmatched
  // name is skipped, so for the list (a, b) with no b on the right there is one pair.
  if (corresponding && correspondingFields != nullptr && !correspondingFields->empty()) {
    for (const std::u16string& name : *correspondingFields) {
      const int32_t leftNo = VisibleNamed(*FLeftAO, leftVisible, name);
      const int32_t rightNo = VisibleNamed(*FRightAO, rightVisible, name);
      if (leftNo < 0 || rightNo < 0) continue;
      FFields1.push_back(leftNo);
      FFields2.push_back(rightNo);
    }
  } else if (corresponding) {
    // Each visible left column whose shown name also appears on the right pairs with it, in left
    // order.
    for (int32_t leftNo : leftVisible) {
      const int32_t rightNo =
          VisibleNamed(*FRightAO, rightVisible, ShownName(FLeftAO->GetFieldLink(leftNo)));
      if (rightNo < 0) continue;
      FFields1.push_back(leftNo);
      FFields2.push_back(rightNo);
    }
  } else {
    // Positional pairing needs equal counts: 3 columns against 2 raises 10338.
    if (leftVisible.size() != rightVisible.size()) {
      throw EVZException(
          10338, "Error - different list lengths. L1 = %d, L2 = %d",
          {static_cast<int32_t>(leftVisible.size()), static_cast<int32_t>(rightVisible.size())});
    }
    FFields1 = leftVisible;
    FFields2 = rightVisible;
  }
  // No pair at all, such as CORRESPONDING with no common name, raises 10337.
  if (FFields1.empty()) throw EVZException(10337, "Empty field list, item count = %d", {0});

  for (size_t i = 0; i < FFields1.size(); ++i) {
    const TVZFieldLink& leftLink = FLeftAO->GetFieldLink(FFields1[i]);
    const TVZFieldLink& rightLink = FRightAO->GetFieldLink(FFields2[i]);
    TVZFieldLink link;
    link.FieldName = ShownName(leftLink);
    link.DisplayName = link.FieldName;
    const TVZBaseFieldType leftType = AdvancedToBaseType(leftLink.FieldType);
    const TVZBaseFieldType rightType = AdvancedToBaseType(rightLink.FieldType);
    // The same base type keeps the left's exact type, while differing base types take their common
    // type. The size is the larger of the two, so either side's values fit; the name and BLOB
    // settings come from the left.
    link.FieldType = leftType == rightType
                         ? leftLink.FieldType
                         : BaseToAdvancedType(CommonDataType(leftType, rightType, false));
    link.FieldSize = std::max(leftLink.FieldSize, rightLink.FieldSize);
    link.BLOBCompressionAlgorithm = leftLink.BLOBCompressionAlgorithm;
    link.BLOBCompressionMode = leftLink.BLOBCompressionMode;
    link.BLOBBlockSize = leftLink.BLOBBlockSize;
    link.IsHidden = false;
    FFieldLinks.push_back(std::move(link));
    // Result field i is pair i, and every result field is visible.
    FResultFieldsOrder.push_back(static_cast<int32_t>(i));
  }
  FHasSetResultFields = true;
  MakeFieldNamesUnique();
  FDistinctApplied = !all;
  FUnordered = std::any_of(FFieldLinks.begin(), FFieldLinks.end(), [](const TVZFieldLink& link) {
    return IsBlobType(AdvancedToBaseType(link.FieldType));
  });
  // UNION ALL only concatenates and needs no order, and BLOB columns cannot order an input.
  // Otherwise each pair becomes a sort key with the same flags on both sides, so the merge sees
  // both inputs in identical order.
  if (!(all && unionType == TVZUnionType::autUnion) && !FUnordered) {
    std::vector<TVZAOOrderItem> leftOrder;
    std::vector<TVZAOOrderItem> rightOrder;
    for (size_t i = 0; i < FFields1.size(); ++i) {
      leftOrder.push_back({FFields1[i], false, false});
      rightOrder.push_back({FFields2[i], false, false});
    }
    FLeftAO->SetOrderByFields(std::move(leftOrder));
    FRightAO->SetOrderByFields(std::move(rightOrder));
  }
}

void TVZAOUnion::GetFieldValue(int fieldNo, TVZVariant& value) {
  // Until the result is materialized, values come from whichever input EmitFrom last chose, mapped
  // through that input's pair list.
  if (FIsMaterialized) return TVZAO::GetFieldValue(fieldNo, value);
  if (FShowLeft) return FLeftAO->GetFieldValue(FFields1.at(fieldNo), value);
  FRightAO->GetFieldValue(FFields2.at(fieldNo), value);
}

// The first unequal column decides. Two NULLs count as equal, and every result other than equal,
// both NULL, greater or right NULL counts as lower.
int TVZAOUnion::CompareRows() {
  TVZVariant left;
  TVZVariant right;
  for (size_t i = 0; i < FFields1.size(); ++i) {
    FLeftAO->GetFieldValue(FFields1[i], left);
    FRightAO->GetFieldValue(FFields2[i], right);
    switch (left.Compare(right, false, false, false)) {
      case TVZCompareResult::cmprEqual:
      case TVZCompareResult::cmprBothNull:
        continue;
      case TVZCompareResult::cmprGreater:
      case TVZCompareResult::cmprRightNull:
        return 1;
      default:
        return -1;
    }
  }
  return 0;
}

void TVZAOUnion::ProduceUnordered(const std::function<bool()>& emitRow) {
  TVZAO& left = *FLeftAO;
  TVZAO& right = *FRightAO;
  if (FUnionType == TVZUnionType::autUnion) {
    // The result's DISTINCT drops the repeated rows.
    for (left.First(); !left.Eof(); left.Next()) {
      if (!EmitFrom(emitRow, true)) return;
    }
    for (right.First(); !right.Eof(); right.Next()) {
      if (!EmitFrom(emitRow, false)) return;
    }
    return;
  }
  const auto rowOf = [](TVZAO& input, const std::vector<int32_t>& fields) {
    TRow row(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) input.GetFieldValueCopy(fields[i], row[i]);
    return row;
  };
  std::set<TRow, TRowOrder> rightRows;
  for (right.First(); !right.Eof(); right.Next()) rightRows.insert(rowOf(right, FFields2));
  // INTERSECT emits the left rows found in the set, EXCEPT those not found; with right rows {1, 2}
  // and left rows 1, 3, INTERSECT gives 1 and EXCEPT gives 3.
  const bool keepFound = FUnionType == TVZUnionType::autIntersect;
  for (left.First(); !left.Eof(); left.Next()) {
    if (rightRows.contains(rowOf(left, FFields1)) != keepFound) continue;
    if (!EmitFrom(emitRow, true)) return;
  }
}

bool TVZAOUnion::EmitFrom(const std::function<bool()>& emitRow, bool left) {
  FShowLeft = left;
  if (!ProducesDistinctRows()) return emitRow();
  TVZAO& input = left ? *FLeftAO : *FRightAO;
  const std::vector<int32_t>& fields = left ? FFields1 : FFields2;
  FLastRow.resize(fields.size());
  TVZVariant value;
  // The current row is compared with the last one emitted, column by column; once a column
  // differs, the remaining columns are copied without comparison, so FLastRow ends as this row.
  // Example: last (1,2), current (1,3): column 1 differs, is stored, and the row is emitted. Only
  // cmprEqual counts as repeating.
  bool repeats = FHasLastRow;
  for (size_t i = 0; i < fields.size(); ++i) {
    input.GetFieldValue(fields[i], value);
    if (repeats && value.Compare(FLastRow[i], false, false, false) == TVZCompareResult::cmprEqual)
      continue;
    repeats = false;
    FLastRow[i].Assign(value, true);
  }
  // A repeat is dropped, but true keeps production going.
  if (repeats) return true;
  FHasLastRow = true;
  return emitRow();
}

void TVZAOUnion::ProduceRows(const std::function<bool()>& emitRow) {
  TVZAO& left = *FLeftAO;
  TVZAO& right = *FRightAO;
  left.First();
  right.First();
  // UNION ALL takes the concatenation below even with BLOB columns.
  if (FUnordered && !(FUnionType == TVZUnionType::autUnion && FAll))
    return ProduceUnordered(emitRow);
  if (FUnionType == TVZUnionType::autUnion && FAll) {
    for (; !left.Eof(); left.Next()) {
      if (!EmitFrom(emitRow, true)) return;
    }
    for (; !right.Eof(); right.Next()) {
      if (!EmitFrom(emitRow, false)) return;
    }
    return;
  }
  // A lower left row has no equal right row ahead, so UNION and EXCEPT emit it and INTERSECT drops
  // it; a lower right row is emitted only by UNION.
  while (!left.Eof() && !right.Eof()) {
    const int order = CompareRows();
    if (order < 0) {
      if (FUnionType != TVZUnionType::autIntersect && !EmitFrom(emitRow, true)) return;
      left.Next();
    } else if (order > 0) {
      if (FUnionType == TVZUnionType::autUnion && !EmitFrom(emitRow, false)) return;
      right.Next();
    } else if (FUnionType == TVZUnionType::autExcept) {
      left.Next();
    } else {
      if (!EmitFrom(emitRow, true)) return;
      // UNION passes over the right rows equal to this one; INTERSECT keeps the right row
      // for the next left row, which may equal it too.
      if (FUnionType == TVZUnionType::autUnion) {
        while (!right.Eof() && CompareRows() == 0) right.Next();
      }
      left.Next();
    }
  }
  // Once either side ends, INTERSECT has no more matches; left rows still remaining have no
  // partner and go out for UNION and EXCEPT.
  if (FUnionType == TVZUnionType::autIntersect) return;
  for (; !left.Eof(); left.Next()) {
    if (!EmitFrom(emitRow, true)) return;
  }
  // Right rows still remaining belong only to a UNION.
  if (FUnionType != TVZUnionType::autUnion) return;
  for (; !right.Eof(); right.Next()) {
    if (!EmitFrom(emitRow, false)) return;
  }
}

}  // namespace vz
