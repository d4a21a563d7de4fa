/*
 * Evaluates CASE and COALESCE, aggregate and subquery nodes. CASE keeps every part as a child and
 * stores child positions for its input, WHEN, result, ELSE and COALESCE parts. Aggregates go
 * through Init, then Accumulate for each row or SetCountAll for COUNT(*), then GetDataValue, which
 * finishes SUM and AVG only when read. A subquery node runs its TVZExprSubquery on demand through
 * Run, which reruns only correlated subqueries and enforces the field and row counts implied by
 * the use given at construction. IN lookups, EXISTS, scalar values and quantified comparisons all
 * go through Run.
 */
#include "sql/expr/other_nodes.h"

#include "sql/expr/function_nodes.h"
#include "sql/expr/logic_nodes.h"
#include "storage/exception.h"

namespace vz {

// --- CASE and COALESCE ---

int32_t TVZExprNodeCase::AddPart(TVZExprNodePtr part) {
  AddChild(std::move(part));
  // The returned number is the new child's position, the form in which GetDataValue reads the part
  // lists.
  return static_cast<int32_t>(Children.size()) - 1;
}

TVZVariant& TVZExprNodeCase::GetDataValue() {
  const auto pick = [this](int32_t index) -> TVZVariant& {
    // The chosen child's value is copied into this node's own Value.
    Value.Assign(Children.at(static_cast<size_t>(index))->GetDataValue(), true);
    return Value;
  };
  // COALESCE takes the first non-NULL part in FCoalesceNodes order; if all are NULL it falls
  // through to ELSE or NULL.
  if (FIsCoalesceExpression) {
    for (const int32_t index : FCoalesceNodes) {
      if (!Children.at(static_cast<size_t>(index))->GetDataValue().IsNull()) return pick(index);
    }
  } else if (FInputExpression >= 0) {
    // The input is evaluated once and compared with each WHEN in turn, ignoring case and without
    // three-valued logic. The first equal one picks the result at the same position in
    // FResultExpressions.
    TVZVariant input;
    input.Assign(Children.at(static_cast<size_t>(FInputExpression))->GetDataValue(), true);
    for (size_t i = 0; i < FWhenExpressions.size(); ++i) {
      const TVZVariant& when =
          Children.at(static_cast<size_t>(FWhenExpressions[i]))->GetDataValue();
      if (input.Compare(when, false, true, false) == TVZCompareResult::cmprEqual)
        return pick(FResultExpressions[i]);
    }
  } else {
    for (size_t i = 0; i < FWhenExpressions.size(); ++i) {
      const TVZVariant& condition =
          Children.at(static_cast<size_t>(FWhenExpressions[i]))->GetDataValue();
      // A NULL WHEN condition counts as not true.
      if (!condition.IsNull() && condition.GetAsBoolean()) return pick(FResultExpressions[i]);
    }
  }
  if (FElseResultExpression >= 0) return pick(FElseResultExpression);
  // With no match and no ELSE, the result is a NULL of the CASE's type.
  Value.Clear(GetDataType());
  return Value;
}

TVZBaseFieldType TVZExprNodeCase::GetDataType() {
  // Only result, COALESCE and ELSE parts decide the type; the input and WHEN parts do not.
  std::vector<int32_t> parts = FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
  if (FElseResultExpression >= 0) parts.push_back(FElseResultExpression);
  TVZBaseFieldType type = TVZBaseFieldType::bftUnknown;
  for (const int32_t index : parts) {
    const TVZBaseFieldType partType = Children.at(static_cast<size_t>(index))->GetDataType();
    type = type == TVZBaseFieldType::bftUnknown ? partType : CommonDataType(type, partType, false);
  }
  // No parts at all leaves the type unknown, and error 30284 is thrown.
  if (type == TVZBaseFieldType::bftUnknown)
    throw EVZException(30284, "Cannot determine expression type");
  return type;
}

int32_t TVZExprNodeCase::GetDataSize() {
  std::vector<int32_t> parts = FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
  if (FElseResultExpression >= 0) parts.push_back(FElseResultExpression);
  const TVZBaseFieldType type = GetDataType();
  int32_t size = 0;
  for (const int32_t index : parts) {
    TVZExprNodePtr& part = Children.at(static_cast<size_t>(index));
    // The call changes the tree: each result part is replaced by a cast to the common type, and
    // the size is the largest size among the cast parts.
    part = CastToType(std::move(part), type);
    size = std::max(size, part->GetDataSize());
  }
  return size;
}

// --- aggregates ---

bool TVZExprNodeAggregated::TValueLess::operator()(const TVZVariant& a, const TVZVariant& b) const {
  // A strict case-sensitive ordering for the DISTINCT set; values that compare equal count as
  // duplicates.
  return a.Compare(b, false, false, false) == TVZCompareResult::cmprLower;
}

TVZBaseFieldType TVZExprNodeAggregated::SumType() {
  const TVZBaseFieldType input = Children.at(0)->GetDataType();
  // Float inputs keep their type, and every other input sums as a signed 64-bit integer.
  return IsFloatType(input) ? input : TVZBaseFieldType::bftSignedInt64;
}

int32_t TVZExprNodeAggregated::Counted() {
  // The count saturates at INT32_MAX instead of overflowing.
  if (count < INT32_MAX) count++;
  return count;
}

TVZVariant& TVZExprNodeAggregated::GetDataValue() {
  // SUM and AVG keep their running total in AvgSum and resolve it on the first read after new
  // input. Example: AVG over 2, 3 and 7 gives 12 / 3 = 4.0. With no input, Value stays as Init
  // left it.
  if (FValueBehind) {
    FValueBehind = false;
    if (Operator == TVZDataOperator::doSUM) {
      Value.Assign(AvgSum, true);
    } else {
      Value.SetAsDouble(AvgSum.GetAsDouble() / count);
    }
  }
  return Value;
}

// Must run before each group: it resets the count, the DISTINCT set and the total. COUNT starts at
// 0, and the other aggregates start as a NULL of the result type.
void TVZExprNodeAggregated::Init() {
  FValueBehind = false;
  count = 0;
  FSeen.clear();
  AvgSum.Clear(TVZBaseFieldType::bftDouble);
  if (Operator == TVZDataOperator::doCOUNT || Operator == TVZDataOperator::doCOUNTALL) {
    Value.SetAsInteger(0);
  } else {
    Value.Clear(Children.empty() ? TVZBaseFieldType::bftSignedInt32 : GetDataType());
  }
}

void TVZExprNodeAggregated::Accumulate() {
  using enum TVZDataOperator;
  // COUNT(*) evaluates no child and counts every row.
  if (Operator == doCOUNTALL) {
    Value.SetAsInteger(Counted());
    return;
  }
  const TVZVariant& value = Children.at(0)->GetDataValue();
  // NULL inputs are skipped by every aggregate except COUNT(*).
  if (value.IsNull()) return;
  // DISTINCT drops repeated values, except for MIN and MAX, where a repeat cannot change the
  // result.
  if (distinct && Operator != doMIN && Operator != doMAX && !FSeen.insert(value).second) return;
  switch (Operator) {
    case doCOUNT:
      Value.SetAsInteger(Counted());
      break;
    case doSUM:
    case doAVG:
      if (!value.IsNumericDataType()) {
        throw EVZException(Operator == doSUM ? 30132 : 30133,
                           "Not numeric argument in numeric operator '%s'",
                           {DataOperatorName(Operator)});
      }
      // The first value starts the total; for SUM it is cast to SumType, so integer sums
      // accumulate as 64-bit.
      if (AvgSum.IsNull()) {
        AvgSum.Assign(value, true);
        if (Operator == doSUM) AvgSum.Cast(SumType());
      } else {
        AvgSum.Add(value);
      }
      // The count is the divisor that AVG uses.
      Counted();
      FValueBehind = true;
      break;
    case doMIN:
    case doMAX: {
      // The first non-NULL value is always taken; after that only a strictly lower (MIN) or
      // greater (MAX) value replaces it, so ties keep the earlier value.
      const TVZCompareResult order = value.Compare(Value, true, true, false);
      if (Value.IsNull() || order == (Operator == doMIN ? TVZCompareResult::cmprLower
                                                        : TVZCompareResult::cmprGreater)) {
        Value.Assign(value, true);
      }
      break;
    }
    default:
      UnknownOperator(30134);
  }
}

void TVZExprNodeAggregated::SetCountAll(int64_t recordCount) {
  if (Operator == TVZDataOperator::doCOUNTALL) {
    // A known record count sets COUNT(*) directly, clamped to INT32_MAX; other operators ignore
    // it.
    count = static_cast<int32_t>(std::min<int64_t>(recordCount, INT32_MAX));
    Value.SetAsInteger(count);
  }
}

TVZBaseFieldType TVZExprNodeAggregated::GetDataType() {
  using enum TVZDataOperator;
  // COUNT returns a 32-bit integer, AVG a double and SUM its SumType, while MIN and MAX keep the
  // argument's type.
  if (Operator == doCOUNT || Operator == doCOUNTALL) return TVZBaseFieldType::bftSignedInt32;
  if (Operator == doAVG) return TVZBaseFieldType::bftDouble;
  if (Operator == doSUM) return SumType();
  return Children.at(0)->GetDataType();
}

// --- subqueries ---

TVZExprNodeSubquery::TVZExprNodeSubquery(bool caseInsensitive, bool partialKey,
                                         std::shared_ptr<TVZExprSubquery> subquery,
                                         TVZSubqueryUse use)
    : TVZCloneableNode(caseInsensitive, partialKey),
      FUse(use),
      FMustHaveOneField(use != TVZSubqueryUse::suExistsOrRow),
      FMustHaveOneRow(use == TVZSubqueryUse::suOperand),
      FSubquery(std::move(subquery)) {}

// The operator whose row the expression reads is the subquery's enclosing row.
void TVZExprNodeSubquery::AssignAO(TVZExprFieldSource* ao, TVZExprFieldSource* /*parentQueryAO*/,
                                   TVZExprFieldSource* parentCursor) {
  // Both this method and AssignCursor set the pair that Run passes to the subquery.
  LParentAO = ao;
  LParentCursor = parentCursor;
}

void TVZExprNodeSubquery::AssignCursor(TVZExprFieldSource* cursor,
                                       TVZExprFieldSource* parentQueryAO,
                                       TVZExprFieldSource* /*parentCursor*/) {
  LParentAO = parentQueryAO;
  LParentCursor = cursor;
}

void TVZExprNodeSubquery::Run() {
  // An uncorrelated subquery runs once; a correlated one runs again on every call. The field cache
  // is cleared so it is refilled from the new result.
  if (FHasRun && !FSubquery->IsCorrelated()) return;
  FSubquery->Run(LParentAO, LParentCursor);
  FHasRun = true;
  FFieldValues.clear();
  const int32_t fieldCount = FSubquery->GetFieldCount();
  if (FMustHaveOneField && fieldCount != 1) {
    throw EVZException(20246,
                       "Subquery must have only one result field, but subquery's FieldCount=%d",
                       {fieldCount});
  }
  if (FMustHaveOneRow) {
    // Counting up to two is enough to tell zero, one and more rows apart.
    const int32_t rows = FSubquery->GetRowCountUpToTwo();
    if (rows == 0) throw EVZException(20249, "Subquery must have one row, but it contains 0 rows");
    if (rows > 1) throw EVZException(20247, "Subquery must have only one row");
  }
}

TVZVariant& TVZExprNodeSubquery::GetDataValue() {
  Run();
  // The scalar value is field 0 of the first row.
  FSubquery->GetFirstRowValue(0, Value);
  return Value;
}

void TVZExprNodeSubquery::ResetSubqueryFieldValues() { FFieldValues.clear(); }

TVZVariant* TVZExprNodeSubquery::GetSubqueryFieldValue(int32_t fieldNo) {
  Run();
  // A field number out of range gives nullptr. The first request after a run caches every field of
  // the first row, and the pointer stays valid until the next rerun or ResetSubqueryFieldValues
  // clears the cache.
  if (fieldNo < 0 || fieldNo >= FSubquery->GetFieldCount()) return nullptr;
  if (FFieldValues.empty()) {
    FFieldValues.resize(static_cast<size_t>(FSubquery->GetFieldCount()));
    for (size_t i = 0; i < FFieldValues.size(); ++i)
      FSubquery->GetFirstRowValue(static_cast<int32_t>(i), FFieldValues[i]);
  }
  return &FFieldValues[static_cast<size_t>(fieldNo)];
}

bool TVZExprNodeSubquery::HasRows() {
  Run();
  return FSubquery->GetRowCountUpToTwo() > 0;
}

bool TVZExprNodeSubquery::ContainsValue(const TVZVariant& value) {
  Run();
  // The last probe value and its result are reused only for uncorrelated subqueries. Example: two
  // consecutive rows with x = 3 search the subquery once.
  const bool cacheable = !FSubquery->IsCorrelated();
  if (cacheable && FPriorValueToCheck &&
      value.Compare(*FPriorValueToCheck, false, false, false) == TVZCompareResult::cmprEqual) {
    return FPriorResult;
  }
  FPriorResult = FSubquery->LocateFirstColumn(value);
  if (cacheable) FPriorValueToCheck = value;
  return FPriorResult;
}

namespace {

// value op r  <=>  r mirrored-op value
TVZDataOperator Mirrored(TVZDataOperator op) {
  using enum TVZDataOperator;
  switch (op) {
    case doGT:
      return doLT;
    case doLT:
      return doGT;
    case doGE:
      return doLE;
    case doLE:
      return doGE;
    default:
      return op;
  }
}

TVZDataOperator Negated(TVZDataOperator op) {
  using enum TVZDataOperator;
  switch (op) {
    case doEQ:
      return doNE;
    case doNE:
      return doEQ;
    case doGT:
      return doLE;
    case doLT:
      return doGE;
    case doGE:
      return doLT;
    case doLE:
      return doGT;
    default:
      return op;
  }
}

}  // namespace

bool TVZExprNodeSubquery::CompareQuantified(TVZDataOperator op, TVZQuantifier quantifier,
                                            const TVZVariant& value) {
  Run();
  // An empty result gives false before the value is examined, for ANY and ALL alike.
  if (FSubquery->GetRowCountUpToTwo() == 0) return false;
  // A NULL is compared with nothing: neither some nor every row can be said to satisfy it.
  if (value.IsNull()) return false;
  // "value op ANY" holds when some row r satisfies "r Mirrored(op) value". Example: 5 > ANY looks
  // for a row with r < 5.
  if (quantifier == TVZQuantifier::qANY) return FSubquery->AnyRowMatches(Mirrored(op), value);
  // ALL holds when no row satisfies the negated operator. Example: for 5 > ALL,
  // Mirrored(Negated(doGT)) is doGE, so no row may have r >= 5.
  return !FSubquery->AnyRowMatches(Mirrored(Negated(op)), value);
}

}  // namespace vz
