/*
 * Implements the query dataset: the parameters found in the SQL text, and a prepared statement
 * made of an SQL processor, its execution environment and a runner. SetSQL closes and unprepares
 * the query, then rescans the parameters. Prepare builds the processor, the environment and the
 * runner in that order, and UnPrepare frees them. HandParamsOver copies the parameters to the
 * processor before each run. CreateCursor runs the statement for a result cursor, or takes the
 * cursor that Run left in FRunCursor; ExecSQL runs a statement without opening the dataset.
 */
#include "access/query/query.h"

#include <cmath>

#include "access/components/database.h"
#include "access/query/param_scan.h"
#include "access/query/table_exec_environment.h"
#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/scope_guard.h"
#include "sql/exec/query_runner.h"
#include "sql/parser/sql_processor.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"

namespace vz {

namespace {

// The field type a parameter takes from the first value it is given when it has none yet; a kind
// not listed gives ftUnknown.
TFieldType DataTypeOf(THostVariantKind kind) {
  using enum THostVariantKind;
  switch (kind) {
    case hvSmallint:
    case hvShortInt:
    case hvByte:
      return TFieldType::ftSmallint;
    case hvInteger:
    case hvWord:
      return TFieldType::ftInteger;
    case hvLongWord:
    case hvInt64:
    case hvUInt64:
      return TFieldType::ftLargeint;
    case hvSingle:
    case hvDouble:
    case hvDecimal:
      return TFieldType::ftFloat;
    case hvCurrency:
      return TFieldType::ftCurrency;
    case hvDate:
      return TFieldType::ftDateTime;
    case hvBoolean:
      return TFieldType::ftBoolean;
    case hvOleStr:
    case hvString:
    case hvUString:
      return TFieldType::ftString;
    default:
      return TFieldType::ftUnknown;
  }
}

// The text of a value for memo and BLOB parameters: UTF-16 as held, 8-bit text through
// AnsiToUnicode, and any other kind through the engine's variant conversion.
std::u16string TextOf(const THostVariant& value) {
  if (const auto* wide = std::get_if<std::u16string>(&value.Value)) return *wide;
  if (const auto* ansi = std::get_if<std::string>(&value.Value)) return AnsiToUnicode(*ansi);
  TVZVariant converted;
  converted.SetAsVariant(value);
  return converted.GetAsWideString();
}

}  // namespace

// ---- parameters ----

bool TVZParam::IsNull() const {
  // Both an empty value and a null value count as null, so a typed parameter that never got a
  // value is passed as a typed null.
  return FValue.Kind == THostVariantKind::hvEmpty || FValue.Kind == THostVariantKind::hvNull;
}

void TVZParam::SetValue(const THostVariant& value) {
  FValue = value;
  // Only the first value fixes a missing type, and later values of other kinds keep it: an
  // hvString after an integer leaves ftInteger.
  if (FDataType == TFieldType::ftUnknown) FDataType = DataTypeOf(value.Kind);
  FBound = true;
}

void TVZParam::Clear() {
  // A cleared parameter is bound to null but keeps its data type.
  FValue = THostVariant{THostVariantKind::hvNull, {}};
  FBound = true;
}

void TVZParam::SetAsDateTime(double value) {
  // The type is set before SetValue, so SetValue keeps it instead of deriving one from the kind of
  // the value; the other setters work the same way.
  FDataType = TFieldType::ftDateTime;
  SetValue({THostVariantKind::hvDate, value});
}

double TVZParam::GetAsDateTime() const {
  // Only a value held as a double reads as a date-time; any other value, null included, reads as
  // 0.
  if (const auto* date = std::get_if<double>(&FValue.Value)) return *date;
  return 0;
}

void TVZParam::SetAsInteger(int32_t value) {
  FDataType = TFieldType::ftInteger;
  SetValue({THostVariantKind::hvInteger, int64_t{value}});
}

void TVZParam::SetAsFloat(double value) {
  FDataType = TFieldType::ftFloat;
  SetValue({THostVariantKind::hvDouble, value});
}

void TVZParam::SetAsString(const std::string& value) {
  FDataType = TFieldType::ftString;
  SetValue({THostVariantKind::hvUString, Utf8ToUtf16(value)});
}

// ---- the query ----

namespace {

// Only the first non-blank line decides, by whether it starts with "insert" in any ASCII case;
// {"", "  INSERT INTO t"} gives true.
bool StartsWithInsert(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const size_t start = line.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) continue;
    return line.size() - start >= 6 && EqualsIgnoreAsciiCase(line.substr(start, 6), "insert");
  }
  return false;
}

}  // namespace

std::u16string TVZQuery::TExprDataset::GetDatabaseName() const {
  // Goes through the qualified base call, as UTF-16 for the SQL processor this helper is handed to
  // in Prepare.
  return Utf8ToUtf16(LQuery.TVZDataSet::GetDatabaseName());
}

std::u16string TVZQuery::TExprDataset::GetSessionName() const {
  return Utf8ToUtf16(LQuery.TVZDataSet::GetSessionName());
}

TVZQuery::TVZQuery(TVZComponent* owner) : TVZDataSet(owner) {}

// Freeing a query cannot fail; its statement's tables go with the processor.
TVZQuery::~TVZQuery() {
  RunQuietly([this] {
    Close();
    UnPrepare();
  });
}

void TVZQuery::SetSQL(const std::vector<std::string>& lines) {
  // Setting the same lines does nothing, so the query stays open and prepared.
  if (lines == FSQL) return;
  Close();
  // Opening a table costs more than inserting a row: inside a transaction the table the
  // last INSERT wrote to stays open for a next INSERT. Otherwise the statement is over, and
  // other statements may want the table to themselves.
  std::unique_ptr<TVZOpenInsertTarget> kept;
  // The target is taken before UnPrepare, which would free it with the runner; Prepare later hands
  // it to the new runner.
  if (FRunner != nullptr && StartsWithInsert(lines))
    kept = FRunner->GetDataChange().TakeInsertTarget();
  if (kept != nullptr && (kept->Table == nullptr || !kept->Table->InTransaction())) kept.reset();
  UnPrepare();
  // Stored after UnPrepare, because UnPrepare resets FKeptInsertTarget.
  FKeptInsertTarget = std::move(kept);
  FSQL = lines;
  UpdateParams();
}

std::string TVZQuery::JoinedSQL() const {
  std::string text;
  for (size_t i = 0; i < FSQL.size(); ++i) {
    // Lines are joined with CR LF, and ScanParams ends a bare parameter name at either character.
    if (i > 0) text += "\r\n";
    text += FSQL[i];
  }
  return text;
}

void TVZQuery::UpdateParams() {
  const std::string text = JoinedSQL();
  // With parameter checking off, the text is used as it stands, colons included, and the parameter
  // list is left as it was.
  if (!FParamCheck) {
    FText = text;
    return;
  }
  const TVZParamScan scan = ScanQueryParams(text);
  std::vector<TVZParam> params;
  // One parameter per marker, in text order, with a repeated name appearing again; each copies the
  // first old parameter of that name in any ASCII case, including its type, value and the case of
  // its name, and a new name starts empty.
  for (const std::string& name : scan.Names) {
    TVZParam param(name);
    for (const TVZParam& old : FParams) {
      if (EqualsIgnoreAsciiCase(old.GetName(), name)) {
        param = old;
        break;
      }
    }
    params.push_back(std::move(param));
  }
  FParams = std::move(params);
  FText = scan.Text;
}

TVZParam& TVZQuery::ParamByName(const std::string& name) {
  for (TVZParam& param : FParams) {
    if (EqualsIgnoreAsciiCase(param.GetName(), name)) return param;
  }
  DatabaseError(FormatMessage("Parameter '%s' not found", name));
}

void TVZQuery::Prepare() {
  // A query can only be prepared while closed (no handle), and preparing it a second time does
  // nothing.
  if (GetHandle() != nullptr)
    throw EVZException(30141, "Cannot perform this operation on an open dataset");
  if (FPrepared) return;
  // -1 means no count yet; FCheckRowsAffected tells UnPrepare to save the statement's count before
  // the processor is freed.
  FRowsAffected = -1;
  FCheckRowsAffected = true;
  const std::u16string text = Utf8ToUtf16(JoinedSQL());
  if (text.size() < 2) throw EVZException(30142, "No SQL statement available");
  auto processor = std::make_unique<TVZSQLProcessor>(&FExprDataset);
  processor->SetRequestLive(FRequestLive);
  processor->SetInMemory(TVZDataSet::GetInMemory());
  // The processor is still local here, so a parse error frees it and leaves FPrepared false.
  processor->PrepareStatement(text);
  FEnvironment = std::make_unique<TVZTableExecEnvironment>(
      TVZDataSet::GetDatabaseName(), TVZDataSet::GetSessionName(), GetOwner());
  FRunner = std::make_unique<TVZQueryRunner>(*processor, *FEnvironment);
  // The insert target kept by SetSQL goes to the new runner, so the next INSERT can reuse its open
  // table.
  FRunner->GetDataChange().AdoptInsertTarget(std::move(FKeptInsertTarget));
  FStmtHandle = std::move(processor);
  FPrepared = true;
}

void TVZQuery::UnPrepare() {
  Close();
  // The count is saved once after each Prepare, so GetRowsAffected can still report it once the
  // processor is gone.
  if (FCheckRowsAffected && FStmtHandle != nullptr) FRowsAffected = FStmtHandle->GetRowsAffected();
  FCheckRowsAffected = false;
  // The statement's result tables go before the processor and the environment they use.
  FKeptInsertTarget.reset();
  FRunner.reset();
  FStmtHandle.reset();
  FEnvironment.reset();
  FPrepared = false;
}

void TVZQuery::SetPrepared(bool value) {
  if (value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

int64_t TVZQuery::GetRowsAffected() const {
  return FStmtHandle != nullptr ? FStmtHandle->GetRowsAffected() : FRowsAffected;
}

void TVZQuery::HandParamsOver() {
  // Without parameters, the processor's parameter list is left as it was.
  if (FParams.empty()) return;
  TVZSQLParams& engine = FStmtHandle->SQLParams();
  engine.Clear();
  for (const TVZParam& param : FParams) {
    TVZSQLParam& value = engine.AddCreated();
    value.Name = Utf8ToUtf16(param.GetName());
    // A parameter without a type is passed by name only, with no value.
    if (param.GetDataType() == TFieldType::ftUnknown) continue;
    value.SetNull(AdvancedToBaseType(HostToAdvancedType(param.GetDataType())));
    if (param.IsNull()) continue;
    switch (param.GetDataType()) {
      case TFieldType::ftTime: {
        const double dateTime = param.GetAsDateTime();
        // Only the fraction of the date-time is passed, as an absolute value: 45123.75 gives 0.75
        // and -1.25 gives 0.25.
        value.SetAsTTime(std::fabs(dateTime - std::trunc(dateTime)));
        break;
      }
      case TFieldType::ftBlob:
      case TFieldType::ftGraphic: {
        // The BLOB bytes are the value's text converted to 8-bit by UnicodeToAnsi, passed with
        // their length.
        const std::string bytes = UnicodeToAnsi(TextOf(param.GetValue()));
        value.SetData(reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<int32_t>(bytes.size()), TVZBaseFieldType::bftBlob, true);
        break;
      }
      case TFieldType::ftMemo:
      case TFieldType::ftFmtMemo:
        value.SetAsAnsiString(UnicodeToAnsi(TextOf(param.GetValue())));
        break;
      case TFieldType::ftWideMemo:
        value.SetAsWideString(TextOf(param.GetValue()));
        break;
      default:
        value.SetAsVariant(param.GetValue());
        break;
    }
  }
}

std::unique_ptr<TVZCursor> TVZQuery::RunStatement() {
  HandParamsOver();
  // A statement without a result table gives no cursor, and CreateCursor then raises 20001.
  TVZExecTable* result = FRunner->OpenQuery();
  return result != nullptr ? result->TakeCursor() : nullptr;
}

std::unique_ptr<TVZCursor> TVZQuery::CreateCursor() {
  TVZDatabase& database = RequireDatabase();
  const bool silentMode = database.GetSilentMode();
  database.SetSilentMode(true);
  // Silent mode is on while the statement runs and is restored on every exit, a throw included.
  TScopeGuard restore([&] { database.SetSilentMode(silentMode); });
  if (FSQL.empty()) throw EVZException(20034, "No SQL statement available");
  // A cursor that Run already obtained is handed over instead of running the statement a second
  // time.
  if (FRunCursor != nullptr) {
    TakeReadOnly(FRunner->GetReadOnly() || database.GetReadOnly());
    return std::move(FRunCursor);
  }
  Prepare();
  std::unique_ptr<TVZCursor> cursor;
  try {
    cursor = RunStatement();
    if (cursor == nullptr) throw EVZException(20001, "Error creating table handle");
  } catch (...) {
    // A statement that failed leaves nothing prepared behind.
    UnPrepare();
    throw;
  }
  TakeReadOnly(FRunner->GetReadOnly() || database.GetReadOnly());
  return cursor;
}

void TVZQuery::ExecSQL() {
  CheckInactive();
  HoldDatabase(TVZDatabaseHold::dhStatement, true);
  // Releasing the database cannot fail the statement that has run.
  TScopeGuard release(Quietly([this] { HoldDatabase(TVZDatabaseHold::dhStatement, false); }));
  if (FSQL.empty()) throw EVZException(20034, "No SQL statement available");
  Prepare();
  HandParamsOver();
  // ExecuteQuery runs the statement without a result cursor, so the dataset stays closed.
  FRunner->ExecuteQuery();
}

bool TVZQuery::Run() {
  CheckInactive();
  if (FSQL.empty()) throw EVZException(20034, "No SQL statement available");
  {
    HoldDatabase(TVZDatabaseHold::dhStatement, true);
    TScopeGuard release(Quietly([this] { HoldDatabase(TVZDatabaseHold::dhStatement, false); }));
    Prepare();
    HandParamsOver();
    TVZExecTable* result = FRunner->OpenQuery();
    if (result == nullptr) return false;
    FRunCursor = result->TakeCursor();
  }
  Open();
  return true;
}

}  // namespace vz
