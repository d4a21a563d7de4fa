#include "sql/parser/sql_select.h"

#include <charconv>
#include <cstdint>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/lexer/sql_params.h"
#include "sql/parser/parse_context.h"
#include "sql/parser/sql_union.h"
#include "tables/value_text.h"

namespace vz {

namespace {

constexpr TTokenTypes kNameKinds = TokenTypes(
    {TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString});

constexpr TTokenTypes kGroupByNameKinds =
    TokenTypes({TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString,
                TTokenType::tktReservedWord});

bool IsStar(const TToken& token) {
  return token.Text == u"*" &&
         (token.TokenType == TTokenType::tktString || token.TokenType == TTokenType::tktNone);
}

// The alias of a generated column name is looked up among the items of one qualifier.
bool NameTaken(const std::vector<TVZSelectListItem>& items, const std::u16string& tableName,
               const std::u16string& name) {
  for (const TVZSelectListItem& item : items) {
    if (!EqualsIgnoreAsciiCase(item.TableName, tableName)) continue;
    if (EqualsIgnoreAsciiCase(item.FieldName, name) || EqualsIgnoreAsciiCase(item.Pseudonym, name))
      return true;
  }
  return false;
}

}  // namespace

TVZSQLSelect::TVZSQLSelect(TVZLexer& lexer, const TVZExprDataset* query)
    : TVZSQLCursorCommand(lexer, query, nullptr) {
  TVZSQLParseContext context(query);
  LContext = &context;
  Parse();
  LContext = nullptr;
}

TVZSQLSelect::TVZSQLSelect(TVZLexer& lexer, const TVZExprDataset* query,
                           TVZSQLParseContext* context)
    : TVZSQLCursorCommand(lexer, query, context) {
  Parse();
  LContext = nullptr;
}

TVZSQLSelect::~TVZSQLSelect() = default;

void TVZSQLSelect::Parse() {
  TVZSQLParseContext::TDepthGuard depth(*LContext, Token);
  NextToken();  // SELECT
  if (AtWord(TReservedWord::rwALL)) {
    NextToken();
  } else if (AtWord(TReservedWord::rwDISTINCT)) {
    Distinct = true;
    NextToken();
  }
  if (AtWord(TReservedWord::rwTOP)) ParseTop();
  ParseSelectList();
  if (AtWord(TReservedWord::rwINTO)) ParseInto();
  ParseFrom();
  if (AtWord(TReservedWord::rwWHERE)) {
    NextToken();
    SearchCondition = ParseCondition();
  }
  if (AtWord(TReservedWord::rwGROUP)) ParseGroupBy();
  if (AtWord(TReservedWord::rwHAVING)) {
    NextToken();
    HavingCondition = ParseCondition();
  }
  if (AtWord(TReservedWord::rwORDER)) ParseOrderBy();
  if (!AllFields) {
    ReplacePseudonyms(SearchCondition.get());
    ReplacePseudonyms(HavingCondition.get());
    for (const auto& reference : FromTables) ReplacePseudonymsInJoins(*reference);
  }
}

void TVZSQLSelect::ParseTop() {
  NextToken();
  TopRowCount = ReadRowCount(30158);
  if (AtKind(TTokenType::tktComma)) {
    NextToken();
    FirstRowNo = ReadRowCount(30159);
  }
}

int32_t TVZSQLSelect::ReadRowCount(int32_t code) {
  int32_t count = 0;
  bool valid = false;
  if (AtKind(TTokenType::tktInt)) {
    const std::string text = Utf16ToUtf8(Token.Text);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    valid = error == std::errc() && end == text.data() + text.size();
  } else if (AtKind(TTokenType::tktParameter) && Token.ParamValue != nullptr &&
             !Token.ParamValue->IsNull()) {
    try {
      const int64_t value = Token.ParamValue->GetAsInt64();
      valid = value >= INT32_MIN && value <= INT32_MAX;
      count = static_cast<int32_t>(value);
    } catch (const EConvertError&) {
    } catch (const EVZException&) {
    }
  }
  if (!valid) RaiseAtToken(code, "Integer expected, but '%s' found at line %d, column %d");
  NextToken();
  return count;
}

void TVZSQLSelect::ParseSelectList() {
  if (IsStar(Token)) {
    AllFields = true;
    NextToken();
    return;
  }
  while (true) {
    TVZSelectListItem item;
    std::unique_ptr<TVZExpression> expression = ParseValue();
    if (expression->IsEmpty())
      RaiseAtToken(30160, "Expression expected, but '%s' found at line %d, column %d");
    if (expression->IsField()) {
      expression->GetFieldInfo(item.TableName, item.FieldName);
      // "t.*": the column token just read is the star.
      const std::vector<TToken>& tokens = LLex->CurrentCommand().Tokens;
      const size_t last = static_cast<size_t>(LLex->GetCurrentTokenNo()) - 1;
      item.AllFields = last < tokens.size() && IsStar(tokens[last]);
    } else {
      item.IsExpression = true;
    }
    item.ValueExpr = std::move(expression);
    if (AtWord(TReservedWord::rwAS)) {
      NextNameToken(kNameKinds, 30162,
                    "Field pseudonym expected, but '%s' found at line %d, column %d");
      item.Pseudonym = Token.Text;
      NextToken();
    } else if (AtName(kNameKinds)) {
      item.Pseudonym = Token.Text;
      NextToken();
    }
    AddSelectListItem(std::move(item));
    if (!AtKind(TTokenType::tktComma)) break;
    NextToken();
  }
}

void TVZSQLSelect::AddSelectListItem(TVZSelectListItem item) {
  if (!item.IsExpression && !item.AllFields) {
    bool repeated = false;
    for (const TVZSelectListItem& earlier : SelectList) {
      repeated = repeated || (!earlier.IsExpression && !earlier.AllFields &&
                              EqualsIgnoreAsciiCase(earlier.TableName, item.TableName) &&
                              EqualsIgnoreAsciiCase(earlier.FieldName, item.FieldName));
    }
    if (repeated) {
      // Kept as a computed column so that it gets a column of its own.
      item.IsExpression = true;
      item.IsDuplicatedField = true;
      for (int32_t n = 1; item.Pseudonym.empty(); ++n) {
        const std::u16string name =
            Utf8ToUtf16(Utf16ToUtf8(item.FieldName) + "_" + std::to_string(n));
        if (!NameTaken(SelectList, item.TableName, name)) item.Pseudonym = name;
      }
      SelectList.push_back(std::move(item));
      return;
    }
  }
  if (!item.IsExpression) item.ValueExpr.reset();
  SelectList.push_back(std::move(item));
}

void TVZSQLSelect::ParseInto() {
  NextToken();
  if (AtWord(TReservedWord::rwMEMORY)) {
    IntoMemory = true;
    NextToken();
    if (AtWord(TReservedWord::rwIMMEDIATE)) {
      IntoImmediate = true;
      NextToken();
    }
  }
  constexpr const char* kTableNameExpected =
      "Table name expected, but '%s' found at line %d, column %d";
  if (!AtName(kNameKinds)) {
    if (AtKind(TTokenType::tktNone)) RaiseEnd(30161);
    RaiseAtToken(30165, kTableNameExpected);
  }
  IntoTable = Token.Text;
  NextToken();
  if (AtKind(TTokenType::tktDot)) {
    NextNameToken(kNameKinds, 30166, kTableNameExpected);
    IntoDatabase = std::move(IntoTable);
    IntoTable = Token.Text;
    NextToken();
  }
}

void TVZSQLSelect::ParseFrom() {
  if (!AtWord(TReservedWord::rwFROM)) RaiseExpected(30184, "FROM");
  constexpr TTokenTypes kFirstKinds = TokenTypes(
      {TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString,
       TTokenType::tktReservedWord, TTokenType::tktParameter, TTokenType::tktLeftParenthesis});
  constexpr const char* kTableNameExpected =
      "Table name expected, but '%s' found at line %d, column %d";
  NextNameToken(kFirstKinds, 30180, kTableNameExpected);
  FromTables.push_back(ParseTableReference());
  while (AtKind(TTokenType::tktComma)) {
    NextNameToken(kFirstKinds, 30181, kTableNameExpected);
    FromTables.push_back(ParseTableReference());
  }
}

void TVZSQLSelect::ParseGroupBy() {
  NextToken();
  if (!AtWord(TReservedWord::rwBY)) RaiseExpected(30185, "BY");
  NextToken();
  while (true) {
    const TToken start = Token;
    std::unique_ptr<TVZExpression> expression = ParseValue();
    if (!expression->IsField()) {
      const int32_t code = expression->IsEmpty() ? 10412 : GroupByFields.empty() ? 10409 : 10411;
      throw EVZException(code,
                         "Field name expected, but expression '%s...' found at line %d, column %d",
                         {Utf16ToUtf8(start.Text), start.LineNum, start.ColumnNum});
    }
    TVZColumnName column;
    expression->GetFieldInfo(column.TableName, column.FieldName);
    GroupByFields.push_back(std::move(column));
    if (!AtKind(TTokenType::tktComma)) break;
    NextNameToken(kGroupByNameKinds, 10410, "Unexpected token '%s' found at line %d, column %d");
  }
}

void TVZSQLSelect::ReplacePseudonyms(TVZExpression* condition) const {
  if (condition == nullptr) return;
  condition->ReplacePseudonyms([this](const TVZExprNodeField& field) -> TVZExprNodePtr {
    for (const TVZSelectListItem& item : SelectList) {
      if (item.Pseudonym.empty() || !EqualsIgnoreAsciiCase(item.Pseudonym, field.FFieldName))
        continue;
      if (item.ValueExpr != nullptr && !item.ValueExpr->IsEmpty())
        return item.ValueExpr->GetRoot()->Clone();
      return std::make_unique<TVZExprNodeField>(field.FCaseInsensitive, field.FPartialKey,
                                                item.TableName, item.FieldName);
    }
    return nullptr;
  });
}

void TVZSQLSelect::ReplacePseudonymsInJoins(TVZTableReference& reference) const {
  if (reference.TableType != TVZTableType::attJoinedTable) return;
  ReplacePseudonyms(reference.SearchCondition.get());
  ReplacePseudonymsInJoins(*reference.LeftTable);
  ReplacePseudonymsInJoins(*reference.RightTable);
}

}  // namespace vz
