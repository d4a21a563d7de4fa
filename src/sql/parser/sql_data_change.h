// The statements that change rows (INSERT, UPDATE, DELETE) and the transaction statements
// (START TRANSACTION, COMMIT, ROLLBACK). Each parses its tokens when it is made; running it
// belongs to the relational operators (sql/exec/data_change.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sql/parser/sql_command.h"
#include "sql/parser/sql_union.h"

namespace vz {

class TVZExprNodeConst;
class TVZSQLParams;

// The table a statement changes: [MEMORY] [file "."] name [alias] [PASSWORD password].
struct TVZChangeTarget {
  std::u16string DatabaseFileName;
  std::u16string TableName;
  std::u16string Alias;
  std::u16string Password;
};

class TVZSQLInsert : public TVZSQLCommand {
 public:
  TVZSQLInsert(TVZLexer& lexer, const TVZExprDataset* query);
  ~TVZSQLInsert() override;
  void Parse() override;

  TVZChangeTarget Target;
  // The column list as written; empty without one.
  std::vector<std::u16string> FieldNames;
  // One list of value expressions per VALUES row.
  std::vector<std::vector<std::unique_ptr<TVZExpression>>> FieldValues;
  // The query of INSERT ... SELECT, or null, and where it starts.
  std::unique_ptr<TVZSQLUnion> InternalSelecter;
  TToken SelectToken;

  // Readies the statement for a new run with the parameter values of `params` without a new
  // parse, where that gives the same statement: every parameter of the script stands alone
  // as a VALUES entry, and no entry holds a subquery. False, with nothing changed, otherwise
  // or when a parameter is missing from `params`: the script is then lexed and parsed anew,
  // which reports what is wrong.
  bool RebindParameters(const TVZSQLParams& params);

 private:
  // A VALUES entry that is one parameter token, and where its value comes from.
  struct TParamEntry {
    TVZExprNodeConst* Constant;
    TVZLexer::TParamSource Source;
    std::u16string Name;
  };

  void ParseTarget();
  void ParseColumnList();
  void ParseValues();
  void ParseSelect();
  // Notes the value parsed from the token `startTokenNo` when it is one parameter alone.
  void NoteParamEntry(const TToken& start, int32_t startTokenNo, TVZExpression& value);
  bool Rebindable() const;

  std::vector<TParamEntry> FParamEntries;
  bool FRebindable = false;
};

class TVZSQLUpdate : public TVZSQLCommand {
 public:
  TVZSQLUpdate(TVZLexer& lexer, const TVZExprDataset* query);
  ~TVZSQLUpdate() override;
  void Parse() override;

  TVZChangeTarget Target;
  std::vector<std::u16string> FieldNames;
  // One value per assigned column (plain form).
  std::vector<std::unique_ptr<TVZExpression>> FieldValues;
  // SET "(" columns ")" "=" "(" SELECT ... ")": the row subquery gives the values.
  bool IsFieldValuesSubquery = false;
  std::unique_ptr<TVZExpression> FieldValuesSubqueryExpr;
  // The query that finds the rows: SELECT * FROM the table and the statement's WHERE.
  std::unique_ptr<TVZLexer> FSelectLexer;
  std::unique_ptr<TVZSQLUnion> InternalSelecter;

 private:
  void ParseTarget();
  void ParseAssignments();
  void ParseRowAssignment();
  // A column name, qualified by the table's name or not.
  std::u16string ReadAssignedColumn();
  void BuildSelect();
};

class TVZSQLDelete : public TVZSQLCommand {
 public:
  TVZSQLDelete(TVZLexer& lexer, const TVZExprDataset* query);
  ~TVZSQLDelete() override;
  void Parse() override;

  // SELECT * FROM and the rest of the statement: the rows to delete.
  std::unique_ptr<TVZSQLUnion> InternalSelecter;
};

class TVZSQLStartTransaction : public TVZSQLCommand {
 public:
  TVZSQLStartTransaction(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;
};

class TVZSQLCommit : public TVZSQLCommand {
 public:
  TVZSQLCommit(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;

  bool FFlush = false;
};

class TVZSQLRollback : public TVZSQLCommand {
 public:
  TVZSQLRollback(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;
};

}  // namespace vz
