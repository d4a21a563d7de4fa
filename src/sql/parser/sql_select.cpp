/*
 * Parses one SELECT from the shared lexer. The clauses are read in a fixed order: ALL or DISTINCT,
 * TOP, the select list, INTO, FROM, WHERE, GROUP BY, HAVING and ORDER BY. After that, select-list
 * aliases used in WHERE, HAVING and join conditions are replaced by what they name. TNames tracks
 * the names seen in the list, so that a repeated plain column becomes a computed column with a
 * generated alias. Both constructors clear LContext after Parse.
 */
#include "sql/parser/sql_select.h"

#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/lexer/sql_params.h"
#include "sql/parser/parse_context.h"
#include "sql/parser/sql_union.h"
#include "values/value_text.h"

namespace vz {

namespace {

constexpr TTokenTypes kNameKinds = TokenTypes(
    {TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString});

constexpr TTokenTypes kGroupByNameKinds =
    TokenTypes({TTokenType::tktString, TTokenType::tktQuotedString, TTokenType::tktBracketedString,
                TTokenType::tktReservedWord});

// Accepts tktNone because the synthetic "*" in the UPDATE and DELETE rewrites has that kind.
bool IsStar(const TToken& token) {
  return token.Text == u"*" &&
         (token.TokenType == TTokenType::tktString || token.TokenType == TTokenType::tktNone);
}

// Names compared ignoring ASCII case, as (qualifier, name) pairs.
struct TNameKey {
  std::u16string TableName;
  std::u16string Name;
  TNameKey(std::u16string_view tableName, std::u16string_view name)
      : TableName(AsciiUpperCase(tableName)), Name(AsciiUpperCase(name)) {}
  bool operator==(const TNameKey&) const = default;
};

struct TNameKeyHash {
  size_t operator()(const TNameKey& key) const {
    const std::hash<std::u16string> hash;
    return hash(key.TableName) * 31 + hash(key.Name);
  }
};

}  // namespace

// Every lookup is a hash probe, so a select list of n items is read in O(n) and not by
// comparing each item with all before it.
class TVZSQLSelect::TNames {
 public:
  // True once a plain column of that name was added.
  bool HasColumn(const TVZSelectListItem& item) const {
    return FColumns.contains({item.TableName, item.FieldName});
  }
  // The first of name_1, name_2, ... that no item of the qualifier has as its column name
  // or alias. Names are only ever added, so the search goes on where the last one for the
  // same column ended.
  std::u16string FreeAlias(const TVZSelectListItem& item) {
    // The counter starts at 0 on first use and persists per column. If id_1 is taken, the first
    // call returns id_2 and leaves next at 2, so the next call starts at id_3.
    int32_t& next = FNextSuffix[{item.TableName, item.FieldName}];
    for (;;) {
      const std::u16string name =
          Utf8ToUtf16(Utf16ToUtf8(item.FieldName) + "_" + std::to_string(++next));
      if (!FTaken.contains({item.TableName, name})) return name;
    }
  }
  void Add(const TVZSelectListItem& item) {
    // Only plain single columns count as columns; the field name and the alias both count as taken
    // names.
    if (!item.IsExpression && !item.AllFields) FColumns.emplace(item.TableName, item.FieldName);
    FTaken.emplace(item.TableName, item.FieldName);
    FTaken.emplace(item.TableName, item.Pseudonym);
  }

 private:
  std::unordered_set<TNameKey, TNameKeyHash> FColumns;
  std::unordered_set<TNameKey, TNameKeyHash> FTaken;
  std::unordered_map<TNameKey, int32_t, TNameKeyHash> FNextSuffix;
};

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
  // Parse is entered at the SELECT word, which this skips.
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
  // With SELECT * the list is empty, so there are no aliases to replace.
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

// A literal must convert in full to int32, so 5000000000 fails. A parameter must be non-null and
// convert to an int64 within int32 range. Conversion errors are caught, and each failure raises
// `code`.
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
  // A lone leading "*" ends the list at once.
  if (IsStar(Token)) {
    AllFields = true;
    NextToken();
    return;
  }
  TNames names;
  while (true) {
    TVZSelectListItem item;
    std::unique_ptr<TVZExpression> expression = ParseValue();
    if (expression->IsEmpty())
      RaiseAtToken(30160, "Expression expected, but '%s' found at line %d, column %d");
    if (expression->IsField()) {
      expression->GetFieldInfo(item.TableName, item.FieldName);
      // "t.*": the column token just read is the star.
      const std::vector<TToken>& tokens = LLex->CurrentCommand().Tokens;
      // After the field is parsed, the token before the current one is the field's last token. If
      // the current number is 0, the subtraction wraps and the bounds check rejects it.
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
    AddSelectListItem(std::move(item), names);
    if (!AtKind(TTokenType::tktComma)) break;
    NextToken();
  }
}

// For SELECT a, a the second a becomes a computed column marked IsDuplicatedField, with alias a_1
// unless that name is taken. Plain columns drop ValueExpr, so alias replacement falls back to a
// field node for them.
void TVZSQLSelect::AddSelectListItem(TVZSelectListItem item, TNames& names) {
  if (!item.IsExpression && !item.AllFields && names.HasColumn(item)) {
    // Kept as a computed column so that it gets a column of its own.
    item.IsExpression = true;
    item.IsDuplicatedField = true;
    if (item.Pseudonym.empty()) item.Pseudonym = names.FreeAlias(item);
  } else if (!item.IsExpression) {
    item.ValueExpr.reset();
  }
  names.Add(item);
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
    // Reaching the end of the command here raises 30161 instead of 30165.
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

// A table reference may also start with "(" or a parameter; each one after a comma is parsed the
// same way.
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
      // The error code depends on where it happens: 10412 for an empty expression, 10409 when the
      // first item is no field, and 10411 for a later item.
      const int32_t code = expression->IsEmpty() ? 10412 : GroupByFields.empty() ? 10409 : 10411;
      throw EVZException(code,
                         "Field name expected, but expression '%s...' found at line %d, column %d",
                         {EchoText(start.Text), start.LineNum, start.ColumnNum});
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
  // Each field node whose name equals some alias, ignoring ASCII case, is swapped for the first
  // matching item's expression or its column. The field's qualifier is not compared. SELECT
  // price*qty AS total ... WHERE total > 10 becomes WHERE price*qty > 10. A null return leaves the
  // node as it is.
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
  // Only joined tables carry a join condition, and the recursion walks both sides.
  if (reference.TableType != TVZTableType::attJoinedTable) return;
  ReplacePseudonyms(reference.SearchCondition.get());
  ReplacePseudonymsInJoins(*reference.LeftTable);
  ReplacePseudonymsInJoins(*reference.RightTable);
}

}  // namespace vz
