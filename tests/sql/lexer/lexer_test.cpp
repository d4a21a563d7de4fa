/*
 * Tests the SQL lexer: splitting text into commands at ";", token kinds with line and column,
 * quoting, comments, numbers and operators, reserved-word lookup, parameter binding, the token
 * cursor and the text dump. Describe renders a token as "Kind text line:col", and Lex lists every
 * command's tokens with "|" between commands. The constructor does all the tokenising: the tests
 * read Commands directly, and lexical errors are thrown from construction. The cursor tests show
 * that GetNextCommand must be called before any current token exists.
 */
#include "sql/lexer/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_page.h"
#include "sql/lexer/reserved_word.h"
#include "sql/lexer/sql_params.h"
#include "storage/exception.h"

namespace vz {
namespace {

// Drops the first three characters of the kind name, the "tkt" prefix seen in the dump test. For
// example, "tktReservedWord" becomes "ReservedWord".
std::string Describe(const TToken& token) {
  std::string kind = TokenTypeName(token.TokenType);
  return kind.substr(3) + " " + Utf16ToUtf8(token.Text) + " " + std::to_string(token.LineNum) +
         ":" + std::to_string(token.ColumnNum);
}

// Every statement's tokens as "Kind text line:col", statements separated by "|".
std::vector<std::string> Lex(std::u16string sql, const TVZSQLParams* params = nullptr,
                             bool noParams = false) {
  // Commands is already filled when the constructor returns, so no cursor call is needed here.
  TVZLexer lexer(std::move(sql), params, noParams);
  std::vector<std::string> tokens;
  for (const TSQLCommand& command : lexer.Commands) {
    // Statements that hold no tokens are absent from Commands, so ";;" yields an empty list with
    // no separator.
    if (!tokens.empty()) tokens.push_back("|");
    for (const TToken& token : command.Tokens) tokens.push_back(Describe(token));
  }
  return tokens;
}

// The names differ in letter case from the ones the queries use, which shows that parameter lookup
// ignores case.
void AddDateParams(TVZSQLParams& params) {
  TVZSQLParam& from = params.AddCreated();
  from.Name = u"DagsFra";
  from.SetAsInteger(11);
  TVZSQLParam& to = params.AddCreated();
  to.Name = u"dagstil";
  to.SetAsInteger(22);
}

TEST(Lexer, ExportQuery) {
  TVZSQLParams params;
  AddDateParams(params);
  TVZLexer lexer(
      u"select id, DagsTimi, Texti\r\nfrom verk\r\nwhere dagstimi >= :dagsfra and dagstimi <= "
      u":dagstil",
      &params, false);
  ASSERT_EQ(lexer.NumCommands(), 1);
  const std::vector<std::string> expected = {
      "ReservedWord select 1:1", "String id 1:8",        "Comma , 1:10",
      "String DagsTimi 1:12",    "Comma , 1:20",         "String Texti 1:22",
      "ReservedWord from 2:1",   "String verk 2:6",      "ReservedWord where 3:1",
      "String dagstimi 3:7",     "String >= 3:16",       "Parameter dagsfra 3:19",
      "ReservedWord and 3:28",   "String dagstimi 3:32", "String <= 3:41",
      "Parameter dagstil 3:44",
  };
  const auto& tokens = lexer.Commands[0].Tokens;
  ASSERT_EQ(tokens.size(), expected.size());
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(Describe(tokens[i]), expected[i]) << i;
  // Only keyword tokens carry a reserved word; identifiers keep rwNone.
  EXPECT_EQ(tokens[0].ReservedWord, TReservedWord::rwSELECT);
  EXPECT_EQ(tokens[6].ReservedWord, TReservedWord::rwFROM);
  EXPECT_EQ(tokens[12].ReservedWord, TReservedWord::rwAND);
  EXPECT_EQ(tokens[1].ReservedWord, TReservedWord::rwNone);
  // Only parameter tokens carry a value pointer, holding the bound value; other tokens keep null.
  ASSERT_NE(tokens[11].ParamValue, nullptr);
  EXPECT_EQ(tokens[11].ParamValue->GetAsInteger(), 11);
  EXPECT_EQ(tokens[15].ParamValue->GetAsInteger(), 22);
  EXPECT_EQ(tokens[1].ParamValue, nullptr);
}

TEST(Lexer, TokenShapes) {
  struct Case {
    std::u16string sql;
    std::vector<std::string> tokens;
  } cases[] = {
      {u"", {}},
      {u"  -- only a comment\r\n /* and a block */ \t", {}},
      {u";;", {}},
      {u"select 1;; select 2",
       {"ReservedWord select 1:1", "Int 1 1:8", "|", "ReservedWord select 1:12", "Int 2 1:19"}},
      {u"'it''s'", {"QuotedString it's 1:1"}},
      {u"\"say \"\"hi\"\"\"", {"QuotedString say \"hi\" 1:1"}},
      {u"[a]]b]", {"BracketedString a]b 1:1"}},
      {u"`select` `a\\b` `c\\\\d`", {"String select 1:1", "String ab 1:10", "String c\\d 1:16"}},
      // A backslash is dropped but does not shield a closing backquote.
      {u"`a\\``b` `c\\` d", {"String a`b 1:1", "String c 1:9", "String d 1:14"}},
      {u"1.5e+3 .5 1E-2 12",
       {"Float 1.5e+3 1:1", "Float .5 1:8", "Float 1E-2 1:11", "Int 12 1:16"}},
      {u"1+2", {"Int 1 1:1", "String + 1:2", "Int 2 1:3"}},
      {u"a-b", {"String a 1:1", "String - 1:2", "String b 1:3"}},
      {u"a||b", {"String a 1:1", "String || 1:2", "String b 1:4"}},
      {u"a<>b", {"String a 1:1", "String <> 1:2", "String b 1:4"}},
      {u"a!=b", {"String a! 1:1", "String = 1:3", "String b 1:4"}},
      {u"a<=b>=c<d>e=f|g",
       {"String a 1:1", "String <= 1:2", "String b 1:4", "String >= 1:5", "String c 1:7",
        "String < 1:8", "String d 1:9", "String > 1:10", "String e 1:11", "String = 1:12",
        "String f 1:13", "String | 1:14", "String g 1:15"}},
      {u"t.col t.* f(x,y)",
       {"String t 1:1", "Dot . 1:2", "String col 1:3", "String t 1:7", "Dot . 1:8", "String * 1:9",
        "String f 1:11", "LeftParenthesis ( 1:12", "String x 1:13", "Comma , 1:14", "String y 1:15",
        "RightParenthesis ) 1:16"}},
      {u"select [select] from t",
       {"ReservedWord select 1:1", "BracketedString select 1:8", "ReservedWord from 1:17",
        "String t 1:22"}},
      {u"select absolute from t",
       {"ReservedWord select 1:1", "ReservedWord absolute 1:8", "ReservedWord from 1:17",
        "String t 1:22"}},
      {u"a\r\nb\n\r\n  c", {"String a 1:1", "String b 2:1", "String c 4:3"}},
      {u"a /* x\r\ny */ b -- c\nd", {"String a 1:1", "String b 2:6", "String d 3:1"}},
      {u"a--c\nb", {"String a 1:1", "String b 2:1"}},
      {u"a/*c*/b", {"String a 1:1", "String b 1:7"}},
      {u"'a\r\nb' c", {"QuotedString a\r\nb 1:1", "String c 2:4"}},
      {u"x /* unterminated", {"String x 1:1"}},
      {u"(a);b",
       {"LeftParenthesis ( 1:1", "String a 1:2", "RightParenthesis ) 1:3", "|", "String b 1:5"}},
      {u"x'y'", {"String x'y' 1:1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lex(c.sql), c.tokens) << Utf16ToUtf8(c.sql);
}

// Each keyword is looked up both in its stored text and with A to Z folded to lower case. The
// fixed ordinals at the end make any reordering of the enum fail here. A non-ASCII letter such as
// "é" is not folded, so "sélect" is not a keyword.
TEST(Lexer, KeywordsIgnoreCaseAndKeepTheirOrdinals) {
  for (int i = 0; i < kReservedWordCount; ++i) {
    const auto word = static_cast<TReservedWord>(i);
    std::u16string text = Utf8ToUtf16(std::string(ReservedWordText(word)));
    EXPECT_EQ(FindReservedWord(text), word) << i;
    for (auto& ch : text) ch = (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch;
    EXPECT_EQ(FindReservedWord(text), word) << i;
  }
  EXPECT_EQ(static_cast<int>(TReservedWord::rwABSOLUTE), 0);
  EXPECT_EQ(static_cast<int>(TReservedWord::rwEND_EXEC), 74);
  EXPECT_EQ(ReservedWordText(TReservedWord::rwEND_EXEC), "END-EXEC");
  EXPECT_EQ(static_cast<int>(TReservedWord::rwLAST_AUTOINC), 234);
  EXPECT_EQ(ReservedWordText(TReservedWord::rwLAST_AUTOINC), "LASTAUTOINC");
  EXPECT_EQ(static_cast<int>(TReservedWord::rwRNDUP), 291);
  EXPECT_EQ(static_cast<int>(TReservedWord::rwNone), 292);
  EXPECT_EQ(FindReservedWord(u"SELECTX"), TReservedWord::rwNone);
  EXPECT_EQ(FindReservedWord(u"s\u00e9lect"), TReservedWord::rwNone);
  EXPECT_EQ(FindReservedWord(u""), TReservedWord::rwNone);
}

// Each case must throw from the constructor with exactly this code and message. "Missing symbol
// ')'" points at an opening parenthesis. In "('abc" the missing ')' is reported instead of the
// unterminated string. A bad number points at the first offending character, for example column 9
// for the "a" in "select 1abc". An unnamed "?" is reported as Param1.
TEST(Lexer, LexicalErrors) {
  struct Case {
    std::u16string sql;
    int code;
    std::string message;
  } cases[] = {
      {u"select (a from t", 30059, "Missing symbol ')' at line 1, column 8 - Native error: 30059"},
      {u"f((a)\r\n, (b)", 30059, "Missing symbol ')' at line 2, column 3 - Native error: 30059"},
      {u"a) (b))", 30060, "Unexpected symbol ')' found at line 1, column 7 - Native error: 30060"},
      {u"select 1;\n x 'abc", 30061,
       "Unterminated string at line 2, column 4 - Native error: 30061"},
      {u"[abc", 30061, "Unterminated string at line 1, column 1 - Native error: 30061"},
      {u"`abc", 30061, "Unterminated string at line 1, column 1 - Native error: 30061"},
      {u"a :\"x", 30061, "Unterminated string at line 1, column 3 - Native error: 30061"},
      {u"('abc", 30059, "Missing symbol ')' at line 1, column 1 - Native error: 30059"},
      {u"select 1abc", 30062,
       "Invalid numeric symbol 'a' at line 1, column 9 - Native error: 30062"},
      {u"\n  12.5x", 30062, "Invalid numeric symbol 'x' at line 2, column 7 - Native error: 30062"},
      {u"1\u00e9", 30062,
       "Invalid numeric symbol '\u00e9' at line 1, column 2 - Native error: 30062"},
      {u"x = :p", 30358, "Value for parameter 'p' not found - Native error: 30358"},
      {u"x = ?", 30358, "Value for parameter 'Param1' not found - Native error: 30358"},
  };
  // Lexing happens inside the constructor, so reaching the next line means no error was raised.
  for (const auto& c : cases) {
    try {
      TVZLexer lexer(c.sql, nullptr, false);
      ADD_FAILURE() << "no error for " << Utf16ToUtf8(c.sql);
    } catch (const EVZException& e) {
      EXPECT_EQ(e.NativeError(), c.code) << Utf16ToUtf8(c.sql);
      EXPECT_EQ(std::string(e.what()), c.message) << Utf16ToUtf8(c.sql);
    }
  }
}

TEST(Lexer, BindsParameters) {
  TVZSQLParams params;
  AddDateParams(params);
  TVZSQLParam& spaced = params.AddCreated();
  spaced.Name = u"my param";
  spaced.SetAsInteger(33);

  // Each "?" is named Param1, Param2 and so on in order of appearance, and takes the value at that
  // position in the list: Param1 gives 11 and Param2 gives 22. A name in double quotes, brackets
  // or single quotes may contain a space. Every form matches names regardless of case and keeps
  // the text as written.
  TVZLexer lexer(u"? :dagsFRA ? :\"my param\" :[my param] :'DAGSTIL'", &params, false);
  const auto& tokens = lexer.Commands[0].Tokens;
  const std::vector<std::string> expected = {"Parameter Param1 1:1",    "Parameter dagsFRA 1:3",
                                             "Parameter Param2 1:12",   "Parameter my param 1:14",
                                             "Parameter my param 1:26", "Parameter DAGSTIL 1:38"};
  ASSERT_EQ(tokens.size(), expected.size());
  const int values[] = {11, 11, 22, 33, 33, 22};
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(Describe(tokens[i]), expected[i]);
    ASSERT_NE(tokens[i].ParamValue, nullptr);
    EXPECT_EQ(tokens[i].ParamValue->GetAsInteger(), values[i]);
  }
  // The tokens hold copies: a later change of the list is not seen.
  params.GetValue(0).SetAsInteger(99);
  EXPECT_EQ(tokens[0].ParamValue->GetAsInteger(), 11);

  // A "?" past the end of the list fails like a missing name.
  try {
    // Three parameters exist, so the fourth "?" fails.
    TVZLexer tooMany(u"? ? ? ? ?", &params, false);
    ADD_FAILURE();
  } catch (const EVZException& e) {
    EXPECT_EQ(e.NativeError(), 30358);
    EXPECT_STREQ(e.what(), "Value for parameter 'Param4' not found - Native error: 30358");
  }
  // With noParams set, ":" and "?" are not parameter markers and stay part of plain String tokens.
  // "a::b" splits into "a", ":" and ":b".
  EXPECT_EQ(Lex(u":x ?y", nullptr, true),
            (std::vector<std::string>{"String :x 1:1", "String ?y 1:4"}));
  EXPECT_EQ(Lex(u"a::b", nullptr, true),
            (std::vector<std::string>{"String a 1:1", "String : 1:2", "String :b 1:3"}));
}

TEST(Lexer, CursorWalksAndBacksUp) {
  TVZLexer lexer(u"a b c; d", nullptr, false);
  TToken token;
  // Before the first GetNextCommand there is no current command (-1) and no current token, and the
  // token comes back with kind tktNone.
  EXPECT_EQ(lexer.CurrentCommandNo(), -1);
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.TokenType, TTokenType::tktNone);
  ASSERT_TRUE(lexer.GetNextCommand());
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, u"a");
  // LookNextToken reads ahead without moving: the current index is still 0 afterwards.
  ASSERT_TRUE(lexer.LookNextToken(token));
  EXPECT_EQ(token.Text, u"b");
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
  EXPECT_TRUE(lexer.GetNextToken(token));
  EXPECT_TRUE(lexer.GetNextToken(token));
  EXPECT_EQ(token.Text, u"c");
  // Stepping past the last token returns false with an empty tktNone token and leaves the index at
  // the token count, here 3.
  EXPECT_FALSE(lexer.GetNextToken(token));
  EXPECT_EQ(token.TokenType, TTokenType::tktNone);
  EXPECT_TRUE(token.Text.empty());
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 3);  // past the end
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  EXPECT_TRUE(lexer.SetCurrentTokenNo(1, token));
  EXPECT_EQ(token.Text, u"b");
  // An index beyond the tokens is refused with false.
  EXPECT_FALSE(lexer.SetCurrentTokenNo(7));
  EXPECT_TRUE(lexer.SetCurrentTokenNo(0));
  // The search starts after the current token, so from "a" the next String found is "b". No comma
  // follows, so the second search fails.
  EXPECT_TRUE(lexer.GetNextSpecifiedToken(token, TokenTypes({TTokenType::tktString})));
  EXPECT_EQ(token.Text, u"b");
  EXPECT_FALSE(lexer.GetNextSpecifiedToken(token, TokenTypes({TTokenType::tktComma})));
  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, u"d");
  // Once the commands are used up, GetNextCommand keeps returning false and there is no current
  // token.
  EXPECT_FALSE(lexer.GetNextCommand());
  EXPECT_FALSE(lexer.GetNextCommand());
  EXPECT_FALSE(lexer.GetCurrentToken(token));

  // AddCommand appends a third command and makes it current. Each AddToken appends to it and moves
  // the cursor onto the added token, so after two tokens the index is 1.
  lexer.AddCommand();
  TToken star;
  star.TokenType = TTokenType::tktString;
  star.Text = u"*";
  lexer.AddToken(star);
  lexer.AddToken(star);
  EXPECT_EQ(lexer.NumCommands(), 3);
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 1);
  EXPECT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, u"*");
}

TEST(Lexer, TestDump) {
  TVZLexer lexer(u"select x;\r\n[y]", nullptr, false);
  // Lines end with CRLF, and a bracketed name is dumped without its brackets. In both calls shown
  // with true as the second argument, each token also gets Type, ReservedWord, Line and Column
  // lines.
  EXPECT_EQ(lexer.Test(false, false),
            "Number of commands: 2\r\nCommand #1:\r\nselect\r\nx\r\n\r\nCommand #2:\r\ny\r\n");
  EXPECT_EQ(TVZLexer(u"x", nullptr, false).Test(true, true),
            "Number of commands: 1\r\nCommand #1:\r\nx\r\nType = tktString\r\nReservedWord = "
            "None\r\nLine = 1\r\n"
            "Column = 1\r\n\r\n");
  EXPECT_EQ(TVZLexer(u"\n from", nullptr, false).Test(false, true),
            "Number of commands: 1\r\nCommand #1:\r\nfrom\r\nType = "
            "tktReservedWord\r\nReservedWord = FROM\r\n"
            "Line = 2\r\nColumn = 2\r\n\r\n");
  // Asked with rwNone, IsReservedWord is true for a keyword token.
  EXPECT_TRUE(IsReservedWord(TVZLexer(u"from", nullptr, false).Commands[0].Tokens[0],
                             TReservedWord::rwNone));
}

// Every keyword is found from its text in any letter case, and nothing else is: not a word
// that one of them begins, ends or continues.
TEST(ReservedWords, EveryKeywordAndNothingElseIsFound) {
  // Adding "X" after or before each keyword must break the match, so a lookup never accepts a
  // prefix, a suffix or a longer word.
  for (int i = 0; i < kReservedWordCount; ++i) {
    const auto word = static_cast<TReservedWord>(i);
    const std::string text(ReservedWordText(word));
    std::u16string lower = Utf8ToUtf16(text);
    for (char16_t& ch : lower) ch = ch >= u'A' && ch <= u'Z' ? ch + 32 : ch;
    EXPECT_EQ(FindReservedWord(Utf8ToUtf16(text)), word) << text;
    EXPECT_EQ(FindReservedWord(lower), word) << text;
    EXPECT_EQ(FindReservedWord(Utf8ToUtf16(text + "X")), TReservedWord::rwNone) << text;
    EXPECT_EQ(FindReservedWord(Utf8ToUtf16("X" + text)), TReservedWord::rwNone) << text;
  }
  for (const char16_t* other : {u"", u"A", u"SELECTS", u"ZZZZ", u"\u00e9t\u00e9", u"0"})
    EXPECT_EQ(FindReservedWord(other), TReservedWord::rwNone);
}

}  // namespace
}  // namespace vz
