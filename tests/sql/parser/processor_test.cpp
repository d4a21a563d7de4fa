/*
 * Unit tests of the statement processor and the parts it is built on. PrepareStatement takes the
 * script text, StartRun lexes it and resolves parameters, and each ParseNextCommand builds the
 * next statement, which GetCommand returns until the call reports false. Other tests drive the
 * lexer, the statement registry and CreateSQLCommand directly, without a processor. TQuery
 * supplies the database and session names and the in-memory flag that unqualified tables take.
 * ErrorCodeOf turns an engine error raised inside a lambda into its code, and 0 means nothing was
 * raised.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/code_page.h"
#include "sql/expr/expr_test_support.h"
#include "sql/parser/parse_context.h"
#include "sql/parser/sql_data_change.h"
#include "sql/parser/sql_processor.h"
#include "sql/parser/sql_union.h"
#include "sql/parser/statement_dispatch.h"
#include "support/engine_error.h"

namespace vz::test {
namespace {

// The in-memory answer is chosen by each test, while the database and session names stay fixed.
class TQuery : public TVZExprDataset {
 public:
  explicit TQuery(bool inMemory = false) : FInMemory(inMemory) {}
  std::u16string GetDatabaseName() const override { return u"QL"; }
  std::u16string GetSessionName() const override { return u"Default"; }
  bool GetInMemory() const override { return FInMemory; }

 private:
  bool FInMemory;
};

// Both date parameters get the same value, because the test that uses them checks only the
// structure of the parse, not the rows it would select.
void AddDateParameters(TVZSQLProcessor& processor) {
  for (const char16_t* name : {u"dagsfra", u"dagstil"}) {
    TVZSQLParam& param = processor.SQLParams().AddCreated();
    param.Name = name;
    param.Assign(DateTime(2024, 3, 1, 0), true);
  }
}

// Throws std::bad_cast when the current command is not a TVZSQLUnion. It dereferences without a
// null check, so callers use it only after ParseNextCommand has returned true.
const TVZSQLUnion& ParsedQuery(TVZSQLProcessor& processor) {
  return dynamic_cast<const TVZSQLUnion&>(*processor.GetCommand());
}

TEST(SQLProcessorTest, ExportQueryParsesIntoOneSelectBlock) {
  TQuery query;
  TVZSQLProcessor processor(&query);
  AddDateParameters(processor);
  processor.PrepareStatement(
      u"select id, DagsTimi, Texti\r\nfrom verk\r\n"
      u"where dagstimi >= :dagsfra and dagstimi <= :dagstil");
  processor.StartRun();
  ASSERT_TRUE(processor.ParseNextCommand());
  const TVZSQLUnion& statement = ParsedQuery(processor);
  // A plain SELECT still comes wrapped in a TVZSQLUnion, whose root node is a single qetSelect
  // node.
  ASSERT_EQ(statement.FRootNode->NodeType, TVZQueryExprType::qetSelect);
  const TVZSQLSelect& select = *statement.FRootNode->SelectCommand;
  EXPECT_FALSE(select.Distinct);
  // A query without any row-limit clause leaves both limit fields at -1.
  EXPECT_EQ(select.TopRowCount, -1);
  EXPECT_EQ(select.FirstRowNo, -1);
  EXPECT_FALSE(select.AllFields);
  ASSERT_EQ(select.SelectListCount(), 3);
  const char16_t* const names[] = {u"id", u"DagsTimi", u"Texti"};
  for (int i = 0; i < 3; ++i) {
    const TVZSelectListItem& item = select.SelectList[i];
    EXPECT_EQ(item.FieldName, names[i]);
    EXPECT_TRUE(item.TableName.empty() && item.Pseudonym.empty());
    EXPECT_FALSE(item.IsExpression || item.IsDuplicatedField || item.AllFields);
    EXPECT_EQ(item.ValueExpr, nullptr);
  }
  ASSERT_EQ(select.FromTablesCount(), 1);
  const TVZTableReference& verk = *select.FromTables[0];
  EXPECT_EQ(verk.TableType, TVZTableType::attTable);
  EXPECT_EQ(verk.TableName, u"verk");
  EXPECT_TRUE(verk.DatabaseName.empty() && verk.Pseudonym.empty() && verk.Password.empty());
  EXPECT_FALSE(verk.InMemory);
  ASSERT_NE(select.SearchCondition, nullptr);
  // The two comparisons joined by "and" give a root of doAND with exactly two children, and the
  // CRLF line breaks in the text parse as ordinary blanks.
  EXPECT_EQ(select.SearchCondition->GetRoot()->Operator, TVZDataOperator::doAND);
  EXPECT_EQ(select.SearchCondition->GetRoot()->Children.size(), 2u);
  EXPECT_TRUE(select.GroupByFields.empty());
  EXPECT_EQ(select.HavingCondition, nullptr);
  EXPECT_TRUE(select.OrderBySpecs.empty() && statement.OrderBySpecs.empty());
  EXPECT_TRUE(statement.AllConditionsApplied());
  // The text holds one statement, so the second call reports the end.
  EXPECT_FALSE(processor.ParseNextCommand());
}

// For both flag values, the unqualified table "a" follows the query's flag, while "memory b" is in
// memory either way.
TEST(SQLProcessorTest, TablesFollowTheInMemoryFlagOfTheQueryUnlessMemoryIsWritten) {
  for (const bool inMemory : {false, true}) {
    TQuery query(inMemory);
    TVZSQLProcessor processor(&query);
    processor.PrepareStatement(u"select * from a, memory b");
    processor.StartRun();
    ASSERT_TRUE(processor.ParseNextCommand());
    const TVZSQLSelect& select = *ParsedQuery(processor).FRootNode->SelectCommand;
    EXPECT_EQ(select.FromTables[0]->InMemory, inMemory);
    EXPECT_TRUE(select.FromTables[1]->InMemory);
  }
}

// A null query is enough here because no parameters are used. The empty statement between ";;" is
// skipped, and Queries holds only the current statement's command, so its size stays 1.
TEST(SQLProcessorTest, ParsesTheStatementsOfAScriptOneAtATimeKeepingTheLast) {
  TVZSQLProcessor processor(nullptr);
  processor.PrepareStatement(u"select a from t; select b from u;; select c from v");
  processor.StartRun();
  for (const char16_t* table : {u"t", u"u", u"v"}) {
    ASSERT_TRUE(processor.ParseNextCommand());
    ASSERT_EQ(processor.Queries.size(), 1u);
    EXPECT_EQ(ParsedQuery(processor).FRootNode->SelectCommand->FromTables[0]->TableName, table);
  }
  EXPECT_FALSE(processor.ParseNextCommand());
  EXPECT_EQ(processor.GetCommand(), nullptr);

  // A second run lexes the text again.
  processor.StartRun();
  // StartRun resets the run, so the first statement is available again.
  EXPECT_TRUE(processor.ParseNextCommand());
}

TEST(SQLProcessorTest, LexicalAndParameterErrorsComeBeforeAnyParsing) {
  TVZSQLProcessor processor(nullptr);
  processor.PrepareStatement(u"select * from verk where dagstimi >= :dagsfra; select from");
  // The script names :dagsfra with no parameter defined, so StartRun fails with 30358, the code
  // the INSERT test below pairs with "Value for parameter ... not found". The malformed "select
  // from" is never reached.
  EXPECT_EQ(ErrorCodeOf([&] { processor.StartRun(); }), 30358);
  // Texts holding only blanks, comments or semicolons pass StartRun but fail with 30145 on the
  // first ParseNextCommand. A processor that was never prepared fails the same way.
  for (const char16_t* blank : {u"", u";", u" -- nothing\n /* at all */ ;;"}) {
    processor.PrepareStatement(blank);
    processor.StartRun();
    EXPECT_EQ(ErrorCodeOf([&] { processor.ParseNextCommand(); }), 30145);
  }
  EXPECT_EQ(ErrorCodeOf([&] { TVZSQLProcessor(nullptr).ParseNextCommand(); }), 30145);
}

// Looks up the registry for each statement. A leading parenthesis counts as SELECT, the entry's
// FirstWord must match the first token, and its SecondWord, unless it is rwNone, must match the
// next token. Both "create unique index" and "create index" map to TVZDDLCreateIndex, and both
// rename forms map to TVZDDLRenameTable.
TEST(SQLProcessorTest, RegistryRecognisesEveryStatementAndBuildsIt) {
  const std::pair<std::u16string, const char*> statements[] = {
      {u"select a from t", "TVZSQLUnion"},
      {u"(select a from t)", "TVZSQLUnion"},
      {u"insert into t values (1)", "TVZSQLInsert"},
      {u"update t set a = 1", "TVZSQLUpdate"},
      {u"delete from t", "TVZSQLDelete"},
      {u"create table t (a integer)", "TVZDDLCreateTable"},
      {u"create unique index i on t (a)", "TVZDDLCreateIndex"},
      {u"create index i on t (a)", "TVZDDLCreateIndex"},
      {u"drop table t", "TVZDDLDropTable"},
      {u"drop index t.i", "TVZDDLDropIndex"},
      {u"alter table t add (b integer)", "TVZDDLAlterTable"},
      {u"rename t to u", "TVZDDLRenameTable"},
      {u"rename table t to u", "TVZDDLRenameTable"},
      {u"truncate table t", "TVZDDLTruncateTable"},
      {u"start transaction", "TVZSQLStartTransaction"},
      {u"commit flush", "TVZSQLCommit"},
      {u"rollback", "TVZSQLRollback"},
  };
  for (const auto& [text, commandClass] : statements) {
    TVZLexer lexer(text, nullptr, false);
    lexer.GetNextCommand();
    TToken first, next;
    lexer.GetCurrentToken(first);
    lexer.LookNextToken(next);
    const TReservedWord firstWord = first.TokenType == TTokenType::tktLeftParenthesis
                                        ? TReservedWord::rwSELECT
                                        : first.ReservedWord;
    // Only the first match in registry order counts. An entry that needs a second word is reached
    // only if no entry with the same first word and rwNone comes before it.
    const TVZStatementKind* found = nullptr;
    for (const TVZStatementKind& kind : SQLStatementKinds()) {
      if (found == nullptr && kind.FirstWord == firstWord &&
          (kind.SecondWord == TReservedWord::rwNone || IsReservedWord(next, kind.SecondWord)))
        found = &kind;
    }
    ASSERT_NE(found, nullptr) << Utf16ToUtf8(text);
    EXPECT_STREQ(found->CommandClass, commandClass);
    EXPECT_NE(std::string(found->Form), "");
    // The form text must not be empty, and CreateSQLCommand must build some command for each
    // statement.
    EXPECT_NE(CreateSQLCommand(lexer, nullptr), nullptr) << Utf16ToUtf8(text);
  }
}

TEST(SQLProcessorTest, OneBlockParsesFromTokensBuiltByProgram) {
  // Statements that find rows build "SELECT * FROM ..." from their own tokens; the "*" is
  // then a token without kind.
  TVZLexer lexer(u"", nullptr, false);
  TToken token;
  token.TokenType = TTokenType::tktReservedWord;
  token.ReservedWord = TReservedWord::rwSELECT;
  token.Text = u"SELECT";
  lexer.AddToken(token);
  // The braced initialisers set the token type, the reserved word and the text, in that order. The
  // "*" token has tktNone, yet the select list still sets AllFields.
  lexer.AddToken({TTokenType::tktNone, TReservedWord::rwNone, u"*"});
  token.ReservedWord = TReservedWord::rwFROM;
  token.Text = u"FROM";
  lexer.AddToken(token);
  lexer.AddToken({TTokenType::tktString, TReservedWord::rwNone, u"t"});
  // The lexer is put back at token 0 so the SELECT constructor starts at the first token that was
  // added.
  lexer.SetCurrentTokenNo(0);
  TVZSQLSelect select(lexer, nullptr);
  EXPECT_TRUE(select.AllFields);
  ASSERT_EQ(select.FromTablesCount(), 1);
  EXPECT_EQ(select.FromTables[0]->TableName, u"t");
}

TEST(SQLProcessorTest, ExecutionIsRefusedRatherThanSkipped) {
  // Parsing succeeds here; only the two execution entry points are expected to throw
  // std::logic_error, even with null arguments.
  TVZLexer lexer(u"select a from t", nullptr, false);
  lexer.GetNextCommand();
  TVZSQLUnion statement(lexer, nullptr);
  bool readOnly = false;
  EXPECT_THROW(statement.ExecSQL(nullptr, true, false, readOnly, nullptr, nullptr),
               std::logic_error);
  EXPECT_THROW(statement.BuildAOTree(nullptr, false, nullptr, nullptr, false), std::logic_error);
}

std::string Repeat(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

// Lexes and builds a single statement and returns its error code, which is 0 when the build
// succeeds.
int32_t ParseError(const std::string& text) {
  return ErrorCodeOf([&] {
    TVZLexer lexer(Utf8ToUtf16(text), nullptr, false);
    lexer.GetNextCommand();
    CreateSQLCommand(lexer, nullptr);
  });
}

TEST(SQLProcessorTest, NestingIsBoundedAndNestedSubqueriesParseOnce) {
  // Each subquery is tried by several alternatives of the condition grammar; parsed afresh
  // each time, twenty levels would take longer than any test run.
  const int levels = 20;
  std::string nested = "select a from t";
  // Each round wraps the previous text as a scalar subquery, giving 21 SELECT blocks nested 20
  // deep.
  for (int i = 0; i < levels; ++i) nested = "select a from t where a = (" + nested + ")";
  EXPECT_EQ(ParseError(nested), 0);

  // Both limits together keep the deepest statement within the stack: the expression
  // limit spans subqueries, the other one counts blocks and table references.
  const auto nestInWhere = [](int levels, int expressionDepth) {
    std::string text = "select a from t";
    for (int i = 1; i < levels; ++i) {
      text = "select a from t where a = " + Repeat("(1 + ", expressionDepth) + "(" + text + ")" +
             Repeat(")", expressionDepth);
    }
    return text;
  };
  EXPECT_EQ(ParseError(nestInWhere(20, 0)), 0);
  // Plain nesting passes at 20 blocks and is refused at 150.
  EXPECT_EQ(ParseError(nestInWhere(150, 0)), 30600);
  EXPECT_EQ(ParseError(nestInWhere(3, 190)), 30600);
  // Each wrapping turns the text into the derived table "s" of a new SELECT, so levels is again
  // the number of blocks. With a 180-deep condition innermost, 33 blocks pass and 34 fail.
  const auto nestInFrom = [](int levels, const std::string& innermost) {
    std::string text = innermost;
    for (int i = 1; i < levels; ++i) text = "select * from (" + text + ") s";
    return text;
  };
  const std::string deepCondition =
      "select a from t where a = " + Repeat("(1 + ", 180) + "1" + Repeat(")", 180);
  EXPECT_EQ(ParseError(nestInFrom(33, deepCondition)), 0);
  EXPECT_EQ(ParseError(nestInFrom(34, deepCondition)), 30600);

  // Redundant parentheses count toward the limit on their own: 100 around a table reference, or
  // 100 around the whole query.
  EXPECT_EQ(ParseError("select * from " + Repeat("(", 100) + "t" + Repeat(")", 100)), 30600);
  EXPECT_EQ(ParseError(Repeat("(", 100) + "select a from t" + Repeat(")", 100)), 30600);
  // A union chain is bounded as well. 2001 blocks (2000 unions) parse, and 2002 blocks are
  // refused.
  EXPECT_EQ(ParseError("select a from t" + Repeat(" union select a from t", 2001)), 30600);
  EXPECT_EQ(ParseError("select a from t" + Repeat(" union select a from t", 2000)), 0);
}

// A prepared INSERT runs once per row: when its parameters stand only as whole VALUES
// entries, a new run puts their new values into the command it parsed before; any other
// script is lexed and parsed anew.
TEST(SQLProcessorTest, AnInsertOfWholeParameterValuesKeepsItsParseAcrossRuns) {
  // Kept says whether the second run must reuse the command parsed in the first run, shown by the
  // RowsAffected mark surviving.
  const struct {
    const char16_t* Script;
    bool Kept;
    // The last VALUES row of the second run; the parameter reported missing at last.
    const char* LastRow;
    const char* Missing;
  } cases[] = {
      {u"insert into t values (:a, ?, 'x', null, :b)", true, "2|2|x|NULL:7|NULL:7", "a"},
      {u"insert into t (p, q) values (:B, :a), (:a, :b)", true, "2|NULL:7", "B"},
      {u"insert into t values (1, 'x')", true, "1|x", nullptr},
      {u"insert into t values (:a + 1, :b)", false, "3|NULL:7", "a"},
      {u"insert into t values ((:a), :b)", false, "2|NULL:7", "a"},
      {u"insert into t values ((select max(p) from u), :a)", false, nullptr, "a"},
      {u"insert into t values ((select max(p) from u where p < :a), :b)", false, nullptr, "a"},
      {u"insert into t select :a, :b from u", false, nullptr, "a"},
      {u"insert into 'x.db'.t password :b values (:a)", false, "2", "b"},
      {u"insert into t values (:a); insert into t values (:b)", false, "2", "a"},
      {u"select :a from t", false, nullptr, "a"},
  };
  // Joins the values of one row with "|". A null is written as "NULL:" followed by its data type
  // number, so both the null and its type must match.
  const auto shown = [](const std::vector<std::unique_ptr<TVZExpression>>& row) {
    std::string text;
    for (const auto& value : row) {
      const TVZVariant& seen = value->GetValue(true);
      if (!text.empty()) text += "|";
      text += seen.IsNull() ? "NULL:" + std::to_string(static_cast<int>(seen.GetDataType()))
                            : Utf16ToUtf8(seen.GetAsWideString());
    }
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Script));
    TQuery query;
    TVZSQLProcessor processor(&query);
    TVZSQLParams& params = processor.SQLParams();
    // Clears the list and adds a and b anew on each call, so a run sees new parameter objects
    // rather than changed ones. A null b is set as a null of unknown type.
    const auto setParams = [&params](int32_t a, const char16_t* b) {
      params.Clear();
      TVZSQLParam& first = params.AddCreated();
      first.Name = u"a";
      first.SetAsInteger(a);
      TVZSQLParam& second = params.AddCreated();
      second.Name = u"b";
      if (b == nullptr) {
        second.Clear(TVZBaseFieldType::bftUnknown);
      } else {
        second.SetAsWideString(b);
      }
    };
    processor.PrepareStatement(c.Script);
    setParams(1, u"one");
    processor.StartRun();
    ASSERT_TRUE(processor.ParseNextCommand());
    // Marks the command of this run; a command parsed anew starts without the mark.
    processor.GetCommand()->RowsAffected = 77;
    // Reads any remaining statements so that the next StartRun begins a new run.
    while (processor.ParseNextCommand()) {
    }
    setParams(2, nullptr);
    processor.StartRun();
    ASSERT_TRUE(processor.ParseNextCommand());
    // A reused command still carries the 77 set in the first run. A command parsed anew does not,
    // so cases whose values are expressions, subqueries, SELECT sources, a password or several
    // statements show false.
    EXPECT_EQ(processor.GetCommand()->RowsAffected == 77, c.Kept);
    if (c.LastRow != nullptr) {
      const auto& insert = dynamic_cast<TVZSQLInsert&>(*processor.GetCommand());
      EXPECT_EQ(shown(insert.FieldValues.back()), c.LastRow);
    }
    while (processor.ParseNextCommand()) {
    }
    // A parameter gone from the list fails the run as it does a first one.
    params.Clear();
    // The missing name reported is the parameter that comes first in the text, such as "B" or "b".
    // A script with no parameters has nothing to miss, so StartRun is not called for it.
    if (c.Missing != nullptr) {
      ExpectEngineError([&] { processor.StartRun(); }, 30358,
                        std::string("Value for parameter '") + c.Missing + "' not found");
    }
  }
}

}  // namespace
}  // namespace vz::test
