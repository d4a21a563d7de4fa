/*
 * Runs one operator of a query tree: each column is a field link that takes its value from an
 * expression, a column of a dataset, or a column of an input operator, and lookups by name go
 * through an index of upper-cased names that is filled lazily. Execute runs the inputs first and,
 * where there is a left input, materializes the visible columns into a result table, filtered,
 * made distinct, ordered and cut to TOP as set. Once materialized, navigation reads the result
 * table and the links point at its columns; Reset restores the links, filter and TOP count as
 * built, so the tree can run again.
 */
#include "sql/exec/ao.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/guid.h"
#include "platform/scope_guard.h"
#include "sql/parser/sql_select.h"
#include "storage/exception.h"
#include "storage/interrupt.h"
#include "values/value_compare.h"

namespace vz {

namespace {

// "*" matches every link; any other name is compared, ignoring ASCII case, with both the field
// name and the display name.
bool NameMatches(const TVZFieldLink& link, std::u16string_view name) {
  return name == u"*" || EqualsIgnoreAsciiCase(link.FieldName, name) ||
         EqualsIgnoreAsciiCase(link.DisplayName, name);
}

// A result column takes the plain integer type of an autoincrement column's width: its
// values are copies, not new numbers.
TVZAdvancedFieldType ResultColumnType(TVZAdvancedFieldType type) {
  using enum TVZAdvancedFieldType;
  switch (type) {
    case aftAutoInc:
    case aftAutoIncInteger:
      return aftInteger;
    case aftAutoIncShortint:
      return aftShortint;
    case aftAutoIncSmallint:
      return aftSmallint;
    case aftAutoIncLargeint:
      return aftLargeint;
    case aftAutoIncByte:
      return aftByte;
    case aftAutoIncWord:
      return aftWord;
    case aftAutoIncCardinal:
      return aftCardinal;
    // Types other than the autoincrement ones pass through unchanged.
    default:
      return type;
  }
}

// The link as built, its expression taken over: materializing points the link at the
// result, and Reset puts this copy back.
TVZFieldLink BuiltCopy(TVZFieldLink& link) {
  TVZFieldLink copy;
  copy.FieldName = link.FieldName;
  copy.DisplayName = link.DisplayName;
  copy.FieldType = link.FieldType;
  copy.FieldSize = link.FieldSize;
  copy.BLOBCompressionAlgorithm = link.BLOBCompressionAlgorithm;
  copy.BLOBCompressionMode = link.BLOBCompressionMode;
  copy.BLOBBlockSize = link.BLOBBlockSize;
  copy.AO = link.AO;
  copy.Dataset = link.Dataset;
  copy.IsHidden = link.IsHidden;
  copy.FieldNo = link.FieldNo;
  copy.InputFieldNo = link.InputFieldNo;
  copy.IsExpression = link.IsExpression;
  copy.IsAggregate = link.IsAggregate;
  // Only Expr is moved out, which leaves the caller's link without an expression; Materialize
  // resets that expression right after anyway.
  copy.Expr = std::move(link.Expr);
  return copy;
}

// A string result of an expression whose size is unknown gets room for a typical text.
constexpr int32_t kDefaultExpressionStringSize = 255;

// Always throws; every caller passes an empty table name, so that part of the message stays empty.
[[noreturn]] void RaiseHiddenField(int32_t code, const std::u16string& tableName,
                                   const TVZFieldLink& link, int32_t fieldNo) {
  throw EVZException(
      code,
      "Cannot access hidden field: table name = %s, field name = %s, display name = %s, "
      "FieldNo = %d",
      {Utf16ToUtf8(tableName), Utf16ToUtf8(link.FieldName), Utf16ToUtf8(link.DisplayName),
       fieldNo});
}

// The rows a result table takes, which only its statement sees, are written in batches:
// stored one by one, each would apply its changes to the table on its own.
class TBatchedRows {
 public:
  explicit TBatchedRows(TVZExecTable& table) : LTable(table) { LTable.BeginBatch(); }
  ~TBatchedRows() {
    // The constructor opens a batch at once; a batch still open here is cancelled quietly, since
    // this may run while an exception unwinds.
    if (FOpen) RunQuietly([this] { LTable.CancelBatch(); });
  }
  TBatchedRows(const TBatchedRows&) = delete;
  TBatchedRows& operator=(const TBatchedRows&) = delete;

  void RowStored() {
    // Bounded, so that the changes held back stay few.
    constexpr int64_t kRowsPerBatch = 4096;
    // With 4096 rows per batch, the 4096th stored row ends the first batch and opens the next;
    // rows after the last multiple stay in the open batch until Finish.
    if (++FRows % kRowsPerBatch != 0) return;
    LTable.EndBatch();
    LTable.BeginBatch();
  }
  void Finish() {
    // Cleared before EndBatch, so if EndBatch throws, the destructor does not cancel the batch as
    // well.
    FOpen = false;
    LTable.EndBatch();
  }

 private:
  TVZExecTable& LTable;
  int64_t FRows = 0;
  bool FOpen = true;
};

}  // namespace

// Compares column by column, case-sensitively; the first difference decides, and a row that is a
// prefix of the other sorts first. This is the order of the set that tells DISTINCT rows apart.
bool TVZAO::TRowLess::operator()(const std::vector<TVZVariant>& a,
                                 const std::vector<TVZVariant>& b) const {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int compared = CompareValuesToInt(a[i].Ref(), b[i].Ref(), -1, false);
    if (compared != 0) return compared < 0;
  }
  return a.size() < b.size();
}

TVZAO::TVZAO(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> left)
    : LEnvironment(environment), FLeftAO(std::move(left)) {}

TVZAO::~TVZAO() = default;

// Before materializing, navigation goes to this operator's own DoFirst, DoNext, DoEof and
// DoRecordCount; after it, to the result table.
void TVZAO::First() {
  if (LResultDataset != nullptr) return LResultDataset->First();
  DoFirst();
}

void TVZAO::Next() {
  if (LResultDataset != nullptr) return LResultDataset->Next();
  DoNext();
}

bool TVZAO::Eof() { return LResultDataset != nullptr ? LResultDataset->Eof() : DoEof(); }

int64_t TVZAO::GetRecordCount() {
  return LResultDataset != nullptr ? LResultDataset->GetRecordCount() : DoRecordCount();
}

// Empty display names fall back to the field name before names are made unique. From here on
// VisibleFields returns FResultFieldsOrder as given, and the distinct flag is kept for Materialize
// and SetTopRowCount.
void TVZAO::FinishResultFields(bool distinct) {
  for (int32_t fieldNo : FResultFieldsOrder) {
    if (FFieldLinks[fieldNo].DisplayName.empty())
      FFieldLinks[fieldNo].DisplayName = FFieldLinks[fieldNo].FieldName;
  }
  MakeFieldNamesUnique();
  FHasSetResultFields = true;
  FDistinctApplied = distinct;
}

void TVZAO::MakeFieldNamesUnique() {
  // Upper-cased names in a hash set: n columns are checked in O(n), not each against all.
  std::unordered_set<std::u16string> taken;
  for (int32_t fieldNo : VisibleFields()) {
    std::u16string& name = FFieldLinks[fieldNo].DisplayName;
    if (name.empty()) name = u"Expr" + Utf8ToUtf16(NewGuidText());
    const auto repeats = [&taken](const std::u16string& candidate) {
      return taken.contains(AsciiUpperCase(candidate));
    };
    // A taken name gets "_1", then digits appended until it is free: if a third column is also
    // named NAME while NAME and NAME_1 are taken, it becomes NAME_12.
    if (repeats(name)) {
      name += u"_1";
      for (int next = 2; repeats(name); ++next) name += Utf8ToUtf16(std::to_string(next));
    }
    // Adds the new display name to the index; entries under earlier names remain, and LinksNamed
    // drops the duplicates.
    ListNames(fieldNo);
    taken.insert(AsciiUpperCase(name));
  }
}

// The filter is bound to this operator and its parent query before the inputs run. Inputs run with
// isRootAO false, and only an operator with a left input materializes, once until Reset.
void TVZAO::Execute(bool isRootAO) {
  FIsRootAO = isRootAO;
  if (FFilterExpr != nullptr) FFilterExpr->AssignAO(this, LParentQueryAO, LParentCursor);
  if (FLeftAO != nullptr) FLeftAO->Execute(false);
  if (FRightAO != nullptr) FRightAO->Execute(false);
  if (FLeftAO != nullptr && !FIsMaterialized) Materialize();
}

// Inputs are reset first, even when this operator was never materialized.
void TVZAO::Reset() {
  for (TVZAO* input : {FLeftAO.get(), FRightAO.get()}) {
    if (input != nullptr) input->Reset();
  }
  if (!FIsMaterialized) return;
  // Puts back each visible column's link as built, so no link still points at the result table
  // that is freed below.
  for (auto& [fieldNo, link] : FBuiltLinks) FFieldLinks[fieldNo] = std::move(link);
  FBuiltLinks.clear();
  FFilterExpr = std::move(FBuiltFilter);
  FTopRowCount = FBuiltTopRowCount;
  // The index still holds the result's names; LinksNamed rebuilds it from link 0 on the next
  // lookup.
  FNameIndex.clear();
  FListedLinks = 0;
  LResultDataset = nullptr;
  FResultTable.reset();
  FIsMaterialized = false;
}

// Ignored once DISTINCT has been applied or an order is set; a negative first row number becomes
// 1, and a negative TOP count means no limit.
void TVZAO::SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) {
  if (FDistinctApplied || !FOrder.empty()) return;
  FFirstRowNo = firstRowNo < 0 ? 1 : firstRowNo;
  FTopRowCount = topRowCount;
}

// Moves the item's expression into a new visible link bound to this operator; a column without a
// pseudonym gets "Expr" followed by a new GUID text.
void TVZAO::AddOwnColumn(TVZSelectListItem& item) {
  TVZFieldLink link;
  link.Expr = std::move(item.ValueExpr);
  link.Expr->AssignAO(this, LParentQueryAO, LParentCursor);
  link.IsAggregate = link.Expr->IsAggregated();
  link.FieldName = !item.Pseudonym.empty() ? item.Pseudonym : u"Expr" + Utf8ToUtf16(NewGuidText());
  link.DisplayName = link.FieldName;
  const TVZBaseFieldType baseType = link.Expr->GetDataType();
  link.FieldType = BaseToAdvancedType(baseType);
  link.FieldSize = link.Expr->GetDataSize();
  // A string expression whose size is unknown, for example 0, gets 255 characters.
  if (IsStringType(baseType) && link.FieldSize <= 0) link.FieldSize = kDefaultExpressionStringSize;
  link.IsExpression = true;
  link.IsHidden = false;
  FFieldLinks.push_back(std::move(link));
  FResultFieldsOrder.push_back(GetFieldCount() - 1);
  // From now on the item names the new column.
  item.IsExpression = false;
  item.IsDuplicatedField = false;
  item.TableName.clear();
  item.FieldName = FFieldLinks.back().FieldName;
  item.Pseudonym.clear();
}

// Every link is hidden first and shown again only as the select list names it; an empty list shows
// every column.
void TVZAO::SetResultFields(std::vector<TVZSelectListItem>& selectList, bool distinct) {
  FResultFieldsOrder.clear();
  for (TVZFieldLink& link : FFieldLinks) link.IsHidden = true;
  const auto showAll = [this](std::u16string_view tableName) {
    std::vector<int> found;
    // showAll looks among hidden links as well and unhides what it finds; it fails when no column
    // belongs to the named table.
    if (FieldExists(u"*", tableName, true, found, false) == 0)
      throw EVZException(10305, "Cannot find field %s", {Utf16ToUtf8(tableName) + ".*"});
    FResultFieldsOrder.insert(FResultFieldsOrder.end(), found.begin(), found.end());
  };
  if (selectList.empty()) showAll(u"");
  for (TVZSelectListItem& item : selectList) {
    // Only a non-aggregate expression becomes a column of this operator; an aggregate one falls
    // through and is looked up by its field name.
    if (item.IsExpression && item.ValueExpr != nullptr && !item.ValueExpr->IsAggregated()) {
      AddOwnColumn(item);
      continue;
    }
    if (item.AllFields) {
      showAll(item.TableName);
      continue;
    }
    std::vector<int> found;
    // Of several matches the lowest-numbered one is taken, because LinksNamed returns numbers in
    // ascending order.
    FieldExists(item.FieldName, item.TableName, false, found, false);
    if (found.empty()) {
      const std::u16string name =
          item.TableName.empty() ? item.FieldName : item.TableName + u"." + item.FieldName;
      throw EVZException(10305, "Cannot find field %s", {Utf16ToUtf8(name)});
    }
    TVZFieldLink& link = FFieldLinks[found.front()];
    link.IsHidden = false;
    if (!item.Pseudonym.empty()) {
      link.DisplayName = item.Pseudonym;
      ListNames(found.front());
    }
    FResultFieldsOrder.push_back(found.front());
  }
  FinishResultFields(distinct);
}

// A link may be listed more than once under a name after renames; only LinksNamed reads the index,
// and it removes repeats.
void TVZAO::ListNames(int32_t fieldNo) {
  const TVZFieldLink& link = FFieldLinks[fieldNo];
  FNameIndex[AsciiUpperCase(link.FieldName)].push_back(fieldNo);
  if (!EqualsIgnoreAsciiCase(link.DisplayName, link.FieldName))
    FNameIndex[AsciiUpperCase(link.DisplayName)].push_back(fieldNo);
}

std::vector<int32_t> TVZAO::LinksNamed(std::u16string_view fieldName) {
  std::vector<int32_t> links;
  if (fieldName == u"*") {
    for (int32_t i = 0; i < GetFieldCount(); ++i) links.push_back(i);
    return links;
  }
  // FListedLinks counts the links already indexed, so only links added since the last lookup are
  // listed here.
  for (; FListedLinks < GetFieldCount(); ++FListedLinks) ListNames(FListedLinks);
  const auto found = FNameIndex.find(AsciiUpperCase(fieldName));
  if (found == FNameIndex.end()) return links;
  links = found->second;
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  return links;
}

int TVZAO::FieldExists(std::u16string_view fieldName, std::u16string_view tableName, bool unhide,
                       std::vector<int>& fieldNumbers, bool scanOnlyVisibleFields) {
  // An operator that shows only visible columns answers for its own alias alone: another table
  // name matches nothing, and otherwise the table name plays no further part.
  if (FOnlyVisibleColumns) {
    if (!tableName.empty() && !EqualsIgnoreAsciiCase(tableName, FAlias)) return 0;
    tableName = {};
    scanOnlyVisibleFields = true;
  }
  int matched = 0;
  for (int32_t i : LinksNamed(fieldName)) {
    TVZFieldLink& link = FFieldLinks[i];
    if (scanOnlyVisibleFields && link.IsHidden) continue;
    // The index may still hold a link under a name it no longer has, so each candidate is checked
    // against its current names.
    if (!NameMatches(link, fieldName)) continue;
    if (!tableName.empty() && !ColumnOfTable(i, tableName)) continue;
    // With unhide, each match becomes visible as a side effect of the lookup.
    if (unhide) link.IsHidden = false;
    fieldNumbers.push_back(i);
    matched++;
  }
  return matched;
}

bool TVZAO::ColumnOfTable(int32_t fieldNo, std::u16string_view tableName) const {
  // One link down per level: asking the input for every column of that name would cost
  // as many lookups as there are columns of the name at each level of a many-table join.
  if (FOnlyVisibleColumns) return EqualsIgnoreAsciiCase(tableName, FAlias);
  const TVZFieldLink& link = FFieldLinks.at(fieldNo);
  // A link into a dataset keeps the input operator's number in InputFieldNo (Materialize saves it
  // there before repointing FieldNo).
  const int32_t inputFieldNo = link.Dataset != nullptr ? link.InputFieldNo : link.FieldNo;
  // A link with no input operator belongs to no table, so the answer is false.
  return link.AO != nullptr && link.AO->ColumnOfTable(inputFieldNo, tableName);
}

// Each ORDER BY name takes its first match and is descending when descFields also holds the name,
// ignoring ASCII case; a name with no match raises 30195.
void TVZAO::SetIndex(const std::vector<std::u16string>& fieldNames,
                     const std::vector<std::u16string>& descFields, bool onlyVisible) {
  FOrder.clear();
  for (const std::u16string& name : fieldNames) {
    std::vector<int> found;
    if (FieldExists(name, u"", false, found, onlyVisible) == 0)
      throw EVZException(30195, "Column '%s' from ORDER BY clause not found", {Utf16ToUtf8(name)});
    TVZAOOrderItem item;
    item.FieldNo = found.front();
    item.Descending = std::any_of(descFields.begin(), descFields.end(), [&](const auto& desc) {
      return EqualsIgnoreAsciiCase(desc, name);
    });
    FOrder.push_back(item);
  }
}

void TVZAO::SetFilter(std::unique_ptr<TVZExpression> filterExpr) {
  // A null or empty filter is ignored; a later filter's nodes are moved into the existing one
  // rather than replacing it.
  if (filterExpr == nullptr || filterExpr->IsEmpty()) return;
  if (FFilterExpr == nullptr) {
    FFilterExpr = std::move(filterExpr);
    return;
  }
  FFilterExpr->AddAndMoveNodesFromExpression(*filterExpr);
}

void TVZAO::ShowAllColumns() {
  for (TVZFieldLink& link : FFieldLinks) {
    link.IsHidden = false;
    if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
  }
  MakeFieldNamesUnique();
}

void TVZAO::AddFilter(std::unique_ptr<TVZExprNode> condition) {
  SetFilter(std::make_unique<TVZExpression>(std::move(condition)));
}

// Returns false at the first input that cannot lock; the right input is not tried when the left
// one fails.
bool TVZAO::LockTables() {
  for (TVZAO* input : {FLeftAO.get(), FRightAO.get()}) {
    if (input != nullptr && !input->LockTables()) return false;
  }
  return true;
}

void TVZAO::UnlockTables() {
  for (TVZAO* input : {FLeftAO.get(), FRightAO.get()}) {
    if (input != nullptr) input->UnlockTables();
  }
}

// visibleFieldNo counts from 1; a number out of range gives an empty name.
std::u16string TVZAO::GetFieldNameByVisibleNumber(int32_t visibleFieldNo) const {
  const std::vector<int32_t> visible = VisibleFields();
  if (visibleFieldNo < 1 || visibleFieldNo > static_cast<int32_t>(visible.size())) return {};
  return FFieldLinks[visible[visibleFieldNo - 1]].DisplayName;
}

int TVZAO::FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                      std::vector<int>& fieldNumbers) {
  return FieldExists(fieldName, tableName, false, fieldNumbers, false);
}

TVZExprFieldInfo TVZAO::GetFieldInfo(int fieldNo) const {
  const TVZFieldLink& link = FFieldLinks.at(fieldNo);
  TVZExprFieldInfo info;
  info.FieldName = link.FieldName;
  info.FieldType = link.FieldType;
  info.BaseFieldType = AdvancedToBaseType(link.FieldType);
  info.FieldSize = link.FieldSize;
  return info;
}

void TVZAO::GetFieldValue(int fieldNo, TVZVariant& value) { GetInputFieldValue(fieldNo, value); }

void TVZAO::GetFieldValueCopy(int32_t fieldNo, TVZVariant& value) {
  TVZVariant read;
  GetFieldValue(fieldNo, read);
  value.Assign(read, true);
}

// An expression takes precedence and its value is copied; otherwise a dataset or input operator is
// read at the link's FieldNo, and a link with none of these raises 10312.
void TVZAO::GetInputFieldValue(int32_t fieldNo, TVZVariant& value) {
  const TVZFieldLink& link = FFieldLinks.at(fieldNo);
  if (link.Expr != nullptr) return value.Assign(link.Expr->GetValue(true), true);
  if (link.Dataset != nullptr) return link.Dataset->GetFieldValue(link.FieldNo, value);
  if (link.AO != nullptr) return link.AO->GetFieldValue(link.FieldNo, value);
  RaiseHiddenField(10312, u"", link, fieldNo);
}

void TVZAO::LinkInputColumns(TVZAO& input) {
  std::vector<int32_t> columns;
  // A table operator exposes all of its columns, hidden ones included; any other input exposes
  // only its visible columns.
  if (input.FIsAOTable) {
    for (int32_t i = 0; i < input.GetFieldCount(); ++i) columns.push_back(i);
  } else {
    columns = input.VisibleFields();
  }
  for (int32_t i : columns) {
    const TVZFieldLink& source = input.GetFieldLink(i);
    TVZFieldLink link;
    link.FieldName = source.FieldName;
    link.DisplayName = source.DisplayName;
    link.FieldType = source.FieldType;
    link.FieldSize = source.FieldSize;
    link.BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
    link.BLOBCompressionMode = source.BLOBCompressionMode;
    link.BLOBBlockSize = source.BLOBBlockSize;
    // The new link points at the input, with FieldNo set to the input's column number; visibility
    // and expression flags keep their defaults.
    link.AO = &input;
    link.FieldNo = i;
    FFieldLinks.push_back(std::move(link));
  }
}

// A linear search that returns -1 when this operator has no link to that input column.
int32_t TVZAO::OwnFieldOf(const TVZAO& input, int32_t inputFieldNo) const {
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    if (FFieldLinks[i].AO == &input && FFieldLinks[i].FieldNo == inputFieldNo) return i;
  }
  return -1;
}

void TVZAO::ShowInputResultFields(TVZAO& input) {
  for (int32_t inputFieldNo : input.VisibleFields()) {
    const int32_t own = OwnFieldOf(input, inputFieldNo);
    // Relies on LinkInputColumns having linked every visible column of the input, so that own is a
    // valid index.
    FFieldLinks[own].IsHidden = false;
    FResultFieldsOrder.push_back(own);
  }
  // Whether the input's result fields were set carries over, and it decides how VisibleFields
  // answers.
  FHasSetResultFields = input.FHasSetResultFields;
}

// Turns order items into the field names of their links, listing descending and case-insensitive
// columns again in their own lists.
TVZExecOrder TVZAO::OrderAsNames(const std::vector<TVZAOOrderItem>& order) const {
  TVZExecOrder names;
  for (const TVZAOOrderItem& item : order) {
    const TVZFieldLink& link = FFieldLinks.at(item.FieldNo);
    names.FieldNames.push_back(link.FieldName);
    if (item.Descending) names.DescFields.push_back(link.FieldName);
    if (item.CaseInsensitive) names.CaseInsFields.push_back(link.FieldName);
  }
  return names;
}

std::vector<int32_t> TVZAO::VisibleFields() const {
  // Once result fields are set, their given order is returned as is; before that, the unhidden
  // links in link order.
  if (FHasSetResultFields) return FResultFieldsOrder;
  std::vector<int32_t> visible;
  for (int32_t i = 0; i < GetFieldCount(); ++i) {
    if (!FFieldLinks[i].IsHidden) visible.push_back(i);
  }
  return visible;
}

void TVZAO::CopyRowInto(TVZExecTable& result, const std::vector<int32_t>& columns) {
  for (int32_t column = 0; column < static_cast<int32_t>(columns.size()); ++column) {
    TVZAO* ao = this;
    int32_t fieldNo = columns[column];
    // Follow the column down to the table or expression that holds its value.
    while (true) {
      // An operator that serves the field itself is read through GetFieldValue; otherwise the link
      // is followed down one level at a time.
      if (ao->ServesField(fieldNo)) {
        TVZVariant value;
        ao->GetFieldValue(fieldNo, value);
        result.SetFieldValue(column, value);
        break;
      }
      const TVZFieldLink& link = ao->FFieldLinks.at(fieldNo);
      if (link.Expr != nullptr) {
        result.SetFieldValue(column, link.Expr->GetValue(true));
        break;
      }
      if (link.Dataset != nullptr) {
        // A dataset column is copied straight from the dataset into the result column.
        result.CopyFieldValue(*link.Dataset, link.FieldNo, column);
        break;
      }
      // A link that leads to no expression, dataset or operator raises 10312.
      if (link.AO == nullptr) RaiseHiddenField(10312, u"", link, fieldNo);
      fieldNo = link.FieldNo;
      ao = link.AO;
    }
  }
}

// Returns values in the order of fieldNumbers; these rows are the keys of the DISTINCT set and the
// rows of the in-memory sort.
std::vector<TVZVariant> TVZAO::RowValues(const std::vector<int32_t>& fieldNumbers) {
  std::vector<TVZVariant> values;
  for (int32_t fieldNo : fieldNumbers) {
    TVZVariant value;
    GetFieldValue(fieldNo, value);
    values.emplace_back(value);
  }
  return values;
}

// Walks from First until Eof; emitRow returning false stops the walk early.
void TVZAO::ProduceRows(const std::function<bool()>& emitRow) {
  for (First(); !Eof(); Next()) {
    if (!emitRow()) return;
  }
}

// True when any order column has a BLOB type, as IsBlobType classes types.
bool TVZAO::OrderHasBlob(const std::vector<TVZAOOrderItem>& order) const {
  return std::any_of(order.begin(), order.end(), [this](const TVZAOOrderItem& item) {
    return IsBlobType(AdvancedToBaseType(FFieldLinks.at(item.FieldNo).FieldType));
  });
}

void TVZAO::StoreSorted(TVZExecTable& result, const std::vector<int32_t>& visible,
                        const std::vector<TVZAOOrderItem>& order,
                        std::vector<std::vector<TVZVariant>>& rows,
                        const std::function<void()>& rowStored) const {
  struct TKey {
    size_t Column;
    bool Descending;
    bool CaseInsensitive;
  };
  std::vector<TKey> keys;
  for (const TVZAOOrderItem& item : order) {
    // resultName in Materialize has already checked that every order column is visible, so each
    // one is found here.
    const auto at = std::find(visible.begin(), visible.end(), item.FieldNo);
    keys.push_back(
        {static_cast<size_t>(at - visible.begin()), item.Descending, item.CaseInsensitive});
  }
  // NULL first, as an index orders it; rows of equal keys keep the order they came in.
  std::stable_sort(rows.begin(), rows.end(), [&keys](const auto& a, const auto& b) {
    for (const TKey& key : keys) {
      int compared =
          CompareValuesToInt(a[key.Column].Ref(), b[key.Column].Ref(), -1, key.CaseInsensitive);
      if (key.Descending) compared = -compared;
      if (compared != 0) return compared < 0;
    }
    return false;
  });
  // FFirstRowNo counts from 1: with a value of 3, sorted rows 0 and 1 are skipped.
  const size_t first = FFirstRowNo > 1 ? static_cast<size_t>(FFirstRowNo - 1) : 0;
  int64_t stored = 0;
  for (size_t rowNo = first; rowNo < rows.size(); ++rowNo) {
    // A negative TOP count stores every row.
    if (FTopRowCount >= 0 && stored >= FTopRowCount) break;
    CheckInterrupt();
    const std::vector<TVZVariant>& row = rows[rowNo];
    result.Insert();
    for (int32_t column = 0; column < static_cast<int32_t>(row.size()); ++column)
      result.SetFieldValue(column, row[column]);
    // A row the table refuses to post is cancelled and does not count toward TOP.
    if (result.Post()) {
      stored++;
      rowStored();
    } else {
      result.Cancel();
    }
  }
}

void TVZAO::Materialize() {
  const std::vector<int32_t> visible = VisibleFields();
  std::vector<TVZExecColumn> columns;
  for (int32_t fieldNo : visible) {
    const TVZFieldLink& link = FFieldLinks[fieldNo];
    if (link.IsHidden) RaiseHiddenField(10312, u"", link, fieldNo);
    TVZExecColumn column;
    column.FieldName = link.DisplayName.empty() ? link.FieldName : link.DisplayName;
    column.FieldType = ResultColumnType(link.FieldType);
    column.FieldSize = link.FieldSize;
    column.BLOBCompressionAlgorithm = link.BLOBCompressionAlgorithm;
    column.BLOBCompressionMode = link.BLOBCompressionMode;
    column.BLOBBlockSize = link.BLOBBlockSize;
    columns.push_back(std::move(column));
  }
  // Order and distinct columns by the names the result table gives them.
  const auto resultName = [&](int32_t fieldNo) {
    const auto at = std::find(visible.begin(), visible.end(), fieldNo);
    // An ORDER BY column that is not among the visible columns raises 10314.
    if (at == visible.end()) RaiseHiddenField(10314, u"", FFieldLinks[fieldNo], fieldNo);
    return columns[at - visible.begin()].FieldName;
  };
  TVZExecOrder order;
  for (const TVZAOOrderItem& item : FOrder) {
    const std::u16string name = resultName(item.FieldNo);
    order.FieldNames.push_back(name);
    if (item.Descending) order.DescFields.push_back(name);
    if (item.CaseInsensitive) order.CaseInsFields.push_back(name);
  }
  // No index can hold a memo or BLOB column: an order on one sorts the rows in memory
  // before they are stored, and the result keeps them in that order.
  std::vector<TVZAOOrderItem> sortInMemory;
  if (OrderHasBlob(FOrder)) {
    sortInMemory = FOrder;
    // The table then gets no order, so no index is built over the BLOB column.
    order = TVZExecOrder();
  }
  std::vector<TVZExecOrder> indexes;
  // An index is requested only under TOP; without TOP, the order is set on the table after the
  // rows are stored.
  if (FTopRowCount >= 0 && !order.IsEmpty()) indexes.push_back(order);
  // DISTINCT tells the rows apart in memory (below) and needs no unique index: one would
  // cost a B-tree insert for every row stored, and every insert into a result table with
  // index pages checks all of them before its changes apply.
  std::unique_ptr<TVZExecTable> result =
      LEnvironment.CreateResultTable(columns, indexes, FResultInMemory);

  TBatchedRows batch(*result);
  int64_t rowNo = 0;
  int64_t stored = 0;
  // An operator that already produces distinct rows skips the set.
  const bool checkDistinct = FDistinctApplied && !ProducesDistinctRows();
  std::set<std::vector<TVZVariant>, TRowLess> distinctRows;
  std::vector<std::vector<TVZVariant>> heldRows;
  ProduceRows([&] {
    CheckInterrupt();
    if (!sortInMemory.empty()) {
      // TOP counts the rows in their sorted order.
      if (FFilterExpr != nullptr && !FFilterExpr->IsEmpty() && !FFilterExpr->GetResult())
        return true;
      std::vector<TVZVariant> row = RowValues(visible);
      if (!checkDistinct || distinctRows.insert(row).second) heldRows.push_back(std::move(row));
      return true;
    }
    // Stops before handling another row once TOP rows have been stored.
    if (FTopRowCount >= 0 && stored >= FTopRowCount) return false;
    ++rowNo;
    // rowNo counts from 1, and rows numbered below FFirstRowNo are passed over.
    if (FFirstRowNo > 0 && rowNo < FFirstRowNo) return true;
    if (FFilterExpr != nullptr && !FFilterExpr->IsEmpty() && !FFilterExpr->GetResult()) return true;
    // A row already seen under DISTINCT is dropped before it is inserted.
    if (checkDistinct && !distinctRows.insert(RowValues(visible)).second) return true;
    result->Insert();
    CopyRowInto(*result, visible);
    if (result->Post()) {
      stored++;
      batch.RowStored();
    } else {
      result->Cancel();
    }
    // Returning false ends ProduceRows as soon as the TOP row has been stored.
    return FTopRowCount < 0 || stored < FTopRowCount;
  });
  if (!sortInMemory.empty())
    StoreSorted(*result, visible, sortInMemory, heldRows, [&batch] { batch.RowStored(); });
  batch.Finish();
  FBuiltTopRowCount = FTopRowCount;
  // TOP is kept in FBuiltTopRowCount for Reset and then cleared, since the result holds only the
  // rows TOP allows.
  FTopRowCount = -1;
  if (!order.IsEmpty()) result->SetOrder(order);

  // Each visible link is saved as built, then repointed at its column of the result table, keeping
  // the input's number in InputFieldNo, and indexed under its result name.
  for (int32_t column = 0; column < static_cast<int32_t>(visible.size()); ++column) {
    TVZFieldLink& link = FFieldLinks[visible[column]];
    FBuiltLinks.emplace_back(visible[column], BuiltCopy(link));
    link.FieldName = columns[column].FieldName;
    link.DisplayName = link.FieldName;
    link.FieldType = columns[column].FieldType;
    link.Dataset = result.get();
    link.InputFieldNo = link.FieldNo;
    link.FieldNo = column;
    link.IsExpression = false;
    link.Expr.reset();
    ListNames(visible[column]);
  }
  // The filter has already been applied to the stored rows; it is kept for Reset rather than
  // applied again to the result.
  FBuiltFilter = std::move(FFilterExpr);
  FResultTable = std::move(result);
  LResultDataset = FResultTable.get();
  FIsMaterialized = true;
  // The inputs stay (their tables closed with the tree): a correlated subquery run while an
  // operator above materializes still asks which table a column came from.
}

}  // namespace vz
