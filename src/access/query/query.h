// TVZQuery: the dataset whose rows come from an SQL statement. It keeps its parameter list
// in step with the ":name" markers of its SQL text, prepares the statement with a statement
// processor, and at every open runs the statement with the parameter values of then and
// takes its result cursor over (the dataset frees it at close; the statement's result
// tables stay until the next run or the unprepare).
//
//   unprepared --Prepare--> prepared --Open--> open --Close--> prepared
//   changing the SQL, UnPrepare, or freeing the query returns it to unprepared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/components/dataset.h"
#include "sql/expr/expression.h"
#include "values/host_variant.h"

namespace vz {

class TVZQueryRunner;
struct TVZOpenInsertTarget;
class TVZSQLProcessor;
class TVZTableExecEnvironment;

enum class TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TVZParam {
 public:
  TVZParam() = default;
  explicit TVZParam(std::string name) : FName(std::move(name)) {}

  const std::string& GetName() const { return FName; }
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType dataType) { FDataType = dataType; }
  TParamType GetParamType() const { return FParamType; }
  void SetParamType(TParamType paramType) { FParamType = paramType; }
  bool GetBound() const { return FBound; }
  bool IsNull() const;
  const THostVariant& GetValue() const { return FValue; }
  // A value of the host's kinds; the data type follows the value when it was unknown.
  void SetValue(const THostVariant& value);
  void Clear();

  // Typed setters: they also set the data type.
  void SetAsDateTime(double value);
  double GetAsDateTime() const;
  void SetAsInteger(int32_t value);
  void SetAsFloat(double value);
  void SetAsString(const std::string& value);

 private:
  std::string FName;
  TFieldType FDataType = TFieldType::ftUnknown;
  TParamType FParamType = TParamType::ptUnknown;
  THostVariant FValue;
  bool FBound = false;
};

class TVZQuery : public TVZDataSet {
 public:
  explicit TVZQuery(TVZComponent* owner = nullptr);
  // Closes and unprepares; errors are swallowed.
  ~TVZQuery() override;

  // The SQL text as lines (joined by CR LF). New lines that differ close and unprepare the
  // query and, with ParamCheck, rebuild the parameter list (keeping the values of
  // parameters whose names stay).
  const std::vector<std::string>& GetSQL() const { return FSQL; }
  void SetSQL(const std::vector<std::string>& lines);
  // The text with every parameter marker replaced by "?".
  const std::string& GetText() const { return FText; }
  bool GetParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }
  bool GetRequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }

  int32_t GetParamCount() const { return static_cast<int32_t>(FParams.size()); }
  TVZParam& GetParam(int32_t index) { return FParams.at(index); }
  std::vector<TVZParam>& Params() { return FParams; }
  // Ignoring case; the component error "Parameter '%s' not found" for a miss.
  TVZParam& ParamByName(const std::string& name);

  void Prepare();
  void UnPrepare();
  bool GetPrepared() const { return FPrepared; }
  void SetPrepared(bool value);
  // Runs a statement that returns no rows.
  void ExecSQL();
  // Runs any statement: one with rows leaves the query open on them (true), one without
  // leaves it closed (false), its count in RowsAffected.
  bool Run();
  // While prepared, the statement's count; otherwise the count of the last unprepare.
  int64_t GetRowsAffected() const;

 protected:
  std::unique_ptr<TVZCursor> CreateCursor() override;

 private:
  void UpdateParams();
  // Runs the prepared statement with the current parameter values; the result's cursor,
  // handed over, or null for a statement without rows.
  std::unique_ptr<TVZCursor> RunStatement();
  void HandParamsOver();
  std::string JoinedSQL() const;

  // What the statement's expressions ask of the query.
  class TExprDataset : public TVZExprDataset {
   public:
    explicit TExprDataset(const TVZQuery& query) : LQuery(query) {}
    std::u16string GetDatabaseName() const override;
    std::u16string GetSessionName() const override;
    bool GetInMemory() const override { return LQuery.GetInMemory(); }

   private:
    const TVZQuery& LQuery;
  };

  TExprDataset FExprDataset{*this};
  std::vector<std::string> FSQL;
  std::vector<TVZParam> FParams;
  std::string FText;
  bool FPrepared = false;
  int64_t FRowsAffected = -1;
  bool FCheckRowsAffected = false;
  bool FRequestLive = false;
  bool FParamCheck = true;
  std::unique_ptr<TVZTableExecEnvironment> FEnvironment;
  std::unique_ptr<TVZSQLProcessor> FStmtHandle;
  std::unique_ptr<TVZQueryRunner> FRunner;
  // Inside a transaction, the table the last INSERT wrote to, kept open while the SQL
  // changes: the next statement is often another INSERT into it.
  std::unique_ptr<TVZOpenInsertTarget> FKeptInsertTarget;
  // The result cursor of Run, taken over by the Open that follows it.
  std::unique_ptr<TVZCursor> FRunCursor;
};

}  // namespace vz
