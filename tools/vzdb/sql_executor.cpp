#include "sql_executor.h"

#include "access/components/database.h"
#include "access/components/session.h"
#include "access/query/query.h"
#include "platform/code_page.h"
#include "platform/guid.h"
#include "storage/exception.h"

namespace vz {

namespace {

TVzdbValue ValueOf(const TField& field) {
  if (field.IsNull()) return std::monostate{};
  using enum TVZBaseFieldType;
  switch (field.GetBaseType()) {
    case bftLogical:
      return field.GetAsBoolean();
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
      return field.GetAsLargeInt();
    case bftSingle:
      return static_cast<float>(field.GetAsFloat());
    case bftDouble:
    case bftExtended:
    case bftCurrency:
      return field.GetAsFloat();
    case bftDate:
    case bftTime:
    case bftDateTime:
      // The engine's own text form, the same whatever the user's locale.
      return Utf16ToUtf8(field.GetValue().GetAsWideString());
    case bftBlob:
    case bftBytes:
    case bftVarBytes: {
      const std::string bytes = field.GetAsString();
      return TVzdbBytes{{bytes.begin(), bytes.end()}};
    }
    default:
      return Utf16ToUtf8(field.GetAsWideString());
  }
}

// The rows of the open query, read as the shell asks for them.
class TVzdbQueryResult : public TVzdbResult {
 public:
  explicit TVzdbQueryResult(TVZQuery& query) : LQuery(query) {
    const TVZFieldDefs& defs = query.GetVZFieldDefs();
    for (int32_t i = 0; i < query.GetFieldCount(); ++i) {
      FColumns.push_back({query.GetField(i).GetFieldName(),
                          AdvancedTypeName(defs.GetFieldDef(i).FAdvancedFieldType)});
    }
  }

  const std::vector<TVzdbColumn>& Columns() const override { return FColumns; }

  bool NextRow(std::vector<TVzdbValue>& row) override {
    if (FStarted) LQuery.Next();
    FStarted = true;
    if (LQuery.GetEof() || LQuery.IsEmpty()) return false;
    row.clear();
    for (int32_t i = 0; i < LQuery.GetFieldCount(); ++i) row.push_back(ValueOf(LQuery.GetField(i)));
    return true;
  }

 private:
  TVZQuery& LQuery;
  std::vector<TVzdbColumn> FColumns;
  bool FStarted = false;
};

// A statement without rows: only its count.
class TVzdbChangeResult : public TVzdbResult {
 public:
  explicit TVzdbChangeResult(int64_t rowsAffected) : FRowsAffected(rowsAffected) {}
  const std::vector<TVzdbColumn>& Columns() const override { return FColumns; }
  bool NextRow(std::vector<TVzdbValue>&) override { return false; }
  int64_t RowsAffected() const override { return FRowsAffected; }

 private:
  std::vector<TVzdbColumn> FColumns;
  int64_t FRowsAffected;
};

}  // namespace

TVzdbEngineExecutor::TVzdbEngineExecutor(std::string fileName, TVZPassword password)
    : FFileName(std::move(fileName)), FPassword(std::move(password)) {}

TVzdbEngineExecutor::~TVzdbEngineExecutor() {
  try {
    FQuery.reset();
    FDatabase.reset();
    // The session keeps the TEMP database of result tables connected; it goes now, while
    // the engine's lists still exist.
    Sessions().GetSessionByName("Default").DropConnections();
  } catch (...) {
    // Leaving the shell cannot fail.
  }
}

std::unique_ptr<TVzdbResult> TVzdbEngineExecutor::Execute(const std::string& statement) {
  if (FDatabase == nullptr) {
    auto database = std::make_unique<TVZDatabase>();
    database->SetDatabaseName("vzdb" + NewGuidText());
    database->SetDatabaseFileName(FFileName);
    database->SetPassword(FPassword.Password);
    database->SetCryptoAlgorithm(FPassword.CryptoAlgorithm);
    database->SetSilentMode(true);
    try {
      database->Open();
    } catch (const EVZException&) {
      // A file that cannot be written (its permissions, its medium) can still be read.
      database->SetReadOnly(true);
      database->Open();
    }
    FDatabase = std::move(database);
    FQuery = std::make_unique<TVZQuery>();
    FQuery->SetDatabaseName(FDatabase->GetDatabaseName());
    // A statement's text is run as written: ":name" is not a parameter here.
    FQuery->SetParamCheck(false);
  }
  FQuery->Close();
  FQuery->SetSQL({statement});
  if (!FQuery->Run()) return std::make_unique<TVzdbChangeResult>(FQuery->GetRowsAffected());
  return std::make_unique<TVzdbQueryResult>(*FQuery);
}

}  // namespace vz
