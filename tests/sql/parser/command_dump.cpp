/*
 * Renders parsed commands as text lines that tests compare against. DescribeCommand sends a query
 * (a TVZSQLUnion) through DescribeUnion, DescribeNode and DescribeSelect, and any other command
 * through DescribeDDL. DescribeDDL tries each known DDL class with dynamic_cast and falls back to
 * "<command>". Expressions are printed by DescribeTree with a hook that shows a subquery node's
 * parsed query. Inline flattens such a nested query onto one line in braces, so the query
 * renderers and Expr recurse into each other.
 */
#include "sql/parser/command_dump.h"

#include <vector>

#include "platform/code_page.h"
#include "sql/expr/expr_test_support.h"
#include "sql/expr/other_nodes.h"
#include "sql/parser/ddl_command.h"
#include "sql/parser/parse_context.h"
#include "sql/parser/sql_union.h"

namespace vz::test {

namespace {

using TLines = std::vector<std::string>;

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

// An empty qualifier gives the bare name; otherwise the parts are joined with a dot, so ("db",
// "t") gives "db.t".
std::string Qualified(const std::u16string& qualifier, const std::u16string& name) {
  return qualifier.empty() ? Utf8(name) : Utf8(qualifier) + "." + Utf8(name);
}

// The separator goes only between parts, so an empty vector gives "" and one part comes back
// unchanged.
std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
  return text;
}

// Declared ahead because Inline needs it, while DescribeUnion itself reaches Inline again through
// DescribeSelect, Reference and Expr.
TLines DescribeUnion(const TVZSQLUnion& query, const std::string& indent);

// Leading spaces are stripped from each line before joining, so the indentation of set operations
// disappears. For example, "UNION", "  SELECT a", "  FROM t" becomes "{UNION SELECT a FROM t}".
std::string Inline(const TVZSQLUnion& query) {
  std::vector<std::string> parts;
  for (std::string line : DescribeUnion(query, "")) {
    line.erase(0, line.find_first_not_of(' '));
    parts.push_back(line);
  }
  return "{" + Join(parts, " ") + "}";
}

// A null expression passes a null root to DescribeTree. The hook returns empty text for every node
// that is not a subquery.
std::string Expr(const TVZExpression* expression) {
  return DescribeTree(expression == nullptr ? nullptr : expression->GetRoot(),
                      [](const TVZExprNode* node) -> std::string {
                        const auto* subquery = dynamic_cast<const TVZExprNodeSubquery*>(node);
                        if (subquery == nullptr) return "";
                        // A cast to a reference throws std::bad_cast when the subquery is not a
                        // TVZSQLSubquery.
                        const auto& parsed =
                            dynamic_cast<const TVZSQLSubquery&>(subquery->GetSubquery());
                        return Inline(parsed.GetQuery());
                      });
}

std::string NameList(const std::vector<std::u16string>& names) {
  std::vector<std::string> parts;
  for (const auto& name : names) parts.push_back(Utf8(name));
  return "(" + Join(parts, ", ") + ")";
}

// The duplicated-field flag is checked before the expression flag, and an alias is added after
// either form.
std::string Item(const TVZSelectListItem& item) {
  std::string text;
  if (item.IsDuplicatedField) {
    text = "dup " + Qualified(item.TableName, item.FieldName);
  } else if (item.IsExpression) {
    text = "[" + Expr(item.ValueExpr.get()) + "]";
  } else {
    text = Qualified(item.TableName, item.FieldName);
  }
  if (!item.Pseudonym.empty()) text += " AS " + Utf8(item.Pseudonym);
  return text;
}

// A plain table adds its own alias and password and returns early, so the alias step at the end
// only serves subqueries and joins.
std::string Reference(const TVZTableReference& reference) {
  std::string text;
  switch (reference.TableType) {
    case TVZTableType::attTable:
      text = (reference.InMemory ? "MEMORY " : "") +
             Qualified(reference.DatabaseName, reference.TableName);
      if (!reference.Pseudonym.empty()) text += " " + Utf8(reference.Pseudonym);
      if (!reference.Password.empty()) text += " PASSWORD " + Utf8(reference.Password);
      return text;
    case TVZTableType::attSubQuery:
      text = Inline(*reference.SubQuery);
      break;
    case TVZTableType::attJoinedTable: {
      // Indexed by the ordinal of JoinType, so this order must follow the enum's order.
      static const char* const kJoins[] = {"CROSS JOIN", "JOIN", "LEFT JOIN", "RIGHT JOIN",
                                           "FULL JOIN"};
      // Each join is wrapped in parentheses so nesting stays visible, for example "(a NATURAL LEFT
      // JOIN b)". The ON and USING parts are added only when present.
      text = "(" + Reference(*reference.LeftTable) + (reference.NaturalJoin ? " NATURAL " : " ") +
             kJoins[static_cast<size_t>(reference.JoinType)] + " " +
             Reference(*reference.RightTable);
      if (reference.SearchCondition) text += " ON " + Expr(reference.SearchCondition.get());
      if (reference.UsingFields) text += " USING " + NameList(*reference.UsingFields);
      text += ")";
      break;
    }
  }
  if (!reference.Pseudonym.empty()) text += " " + Utf8(reference.Pseudonym);
  return text;
}

// For example, "INTO MEMORY IMMEDIATE db.t", with each word present only when its flag is set.
std::string Into(const TVZSQLCursorCommand& command) {
  return std::string("INTO ") + (command.IntoMemory ? "MEMORY " : "") +
         (command.IntoImmediate ? "IMMEDIATE " : "") +
         Qualified(command.IntoDatabase, command.IntoTable);
}

// Ascending items get no marker; only descending ones get " DESC".
std::string OrderBy(const TVZSQLCursorCommand& command) {
  std::vector<std::string> parts;
  for (const auto& sortItem : command.OrderBySpecs)
    parts.push_back(Qualified(sortItem.TableName, sortItem.ColumnName) +
                    (sortItem.Descending ? " DESC" : ""));
  return "ORDER BY " + Join(parts, ", ");
}

TLines DescribeSelect(const TVZSQLSelect& select, const std::string& indent) {
  std::string head = "SELECT ";
  if (select.Distinct) head += "DISTINCT ";
  // TOP appears when either limit is set, and it prints TopRowCount even if that is -1.
  // TopRowCount -1 with FirstRowNo 5 gives "TOP -1, 5 ".
  if (select.TopRowCount != -1 || select.FirstRowNo != -1) {
    head += "TOP " + std::to_string(select.TopRowCount);
    if (select.FirstRowNo != -1) head += ", " + std::to_string(select.FirstRowNo);
    head += " ";
  }
  std::vector<std::string> items;
  for (const auto& item : select.SelectList) items.push_back(Item(item));
  // With AllFields set, "*" replaces the whole select list.
  head += select.AllFields ? "*" : Join(items, ", ");
  TLines lines = {indent + head};
  if (!select.IntoTable.empty()) lines.push_back(indent + Into(select));
  std::vector<std::string> references;
  for (const auto& reference : select.FromTables) references.push_back(Reference(*reference));
  // The FROM line is always written, even with no tables.
  lines.push_back(indent + "FROM " + Join(references, ", "));
  if (select.SearchCondition)
    lines.push_back(indent + "WHERE " + Expr(select.SearchCondition.get()));
  if (!select.GroupByFields.empty()) {
    std::vector<std::string> columns;
    for (const auto& column : select.GroupByFields)
      columns.push_back(Qualified(column.TableName, column.FieldName));
    lines.push_back(indent + "GROUP BY " + Join(columns, ", "));
  }
  if (select.HavingCondition)
    lines.push_back(indent + "HAVING " + Expr(select.HavingCondition.get()));
  if (!select.OrderBySpecs.empty()) lines.push_back(indent + OrderBy(select));
  return lines;
}

TLines DescribeNode(const TVZQueryExprNode& node, const std::string& indent) {
  if (node.NodeType == TVZQueryExprType::qetSelect)
    return DescribeSelect(*node.SelectCommand, indent);
  // Indexed by the ordinal of NodeType; a plain SELECT node has already returned above.
  static const char* const kTypes[] = {"SELECT", "UNION", "EXCEPT", "INTERSECT"};
  std::string head = kTypes[static_cast<size_t>(node.NodeType)];
  if (node.All) head += " ALL";
  if (node.Corresponding) head += " CORRESPONDING";
  if (node.CorrespondingFields) head += " BY " + NameList(*node.CorrespondingFields);
  TLines lines = {indent + head};
  // Left then Right are each indented two more spaces. Both are dereferenced, so a set node needs
  // both children.
  for (const auto* child : {node.Left.get(), node.Right.get()}) {
    for (auto& line : DescribeNode(*child, indent + "  ")) lines.push_back(std::move(line));
  }
  return lines;
}

TLines DescribeUnion(const TVZSQLUnion& query, const std::string& indent) {
  TLines lines = DescribeNode(*query.FRootNode, indent);
  // What the statement took over from its blocks.
  if (!query.OrderBySpecs.empty()) lines.push_back(indent + "=> " + OrderBy(query));
  if (!query.IntoTable.empty()) lines.push_back(indent + "=> " + Into(query));
  return lines;
}

}  // namespace

namespace {

// A null value prints as NULL; anything else prints as its wide-string form converted to UTF-8.
std::string Value(const TVZVariant& value) {
  return value.IsNull() ? "NULL" : Utf8(value.GetAsWideString());
}

// For example, "MEMORY db.t AS a PASSWORD p", with each optional part present only when given.
std::string TableOf(const std::u16string& database, const std::u16string& table,
                    const std::u16string& alias, const std::u16string& password, bool memory) {
  std::string text = (memory ? "MEMORY " : "") + Qualified(database, table);
  if (!alias.empty()) text += " AS " + Utf8(alias);
  if (!password.empty()) text += " PASSWORD " + Utf8(password);
  return text;
}

std::string IndexColumns(const std::vector<TVZIndexField>& fields) {
  std::vector<std::string> parts;
  for (const TVZIndexField& field : fields) {
    parts.push_back(Utf8(field.FieldName) + (field.desc ? " DESC" : "") +
                    (field.nocase ? " NOCASE" : ""));
  }
  return "(" + Join(parts, ", ") + ")";
}

// Only the attributes the statement gave appear.
std::string ColumnLine(const TSQLFieldDef& field) {
  std::string text = "COLUMN " + Utf8(field.FieldName);
  if (field.CreateIfNotExists) text += " IF NOT EXISTS";
  if (field.FieldType) text += " " + AdvancedTypeName(*field.FieldType);
  // A length of 0 counts as not given. The yes-or-no attributes print both states when set, so
  // Required false gives " NULL".
  if (field.Length && *field.Length != 0) text += "(" + std::to_string(*field.Length) + ")";
  if (field.Required) text += *field.Required ? " NOT NULL" : " NULL";
  if (field.AutoincIncrement) text += " INCREMENT " + std::to_string(*field.AutoincIncrement);
  if (field.AutoincLastValue) text += " LASTVALUE " + std::to_string(*field.AutoincLastValue);
  if (field.AutoincMinValue) text += " AUTOMIN " + std::to_string(*field.AutoincMinValue);
  if (field.AutoincMaxValue) text += " AUTOMAX " + std::to_string(*field.AutoincMaxValue);
  if (field.AutoincCycled) text += *field.AutoincCycled ? " CYCLED" : " NOCYCLED";
  if (field.BlobBlockSize) text += " BLOBBLOCKSIZE " + std::to_string(*field.BlobBlockSize);
  if (field.BlobCompressionMode) {
    text += " BLOBCOMPRESSIONMODE " + std::to_string(*field.BlobCompressionMode);
  }
  if (field.BlobCompressionAlgorithm) {
    text += " BLOBCOMPRESSIONALGORITHM " +
            std::to_string(static_cast<int>(*field.BlobCompressionAlgorithm));
  }
  if (field.DefaultValue) {
    // The default value is followed by its base type name after a colon.
    text += " DEFAULT " + Value(*field.DefaultValue) + ":" +
            BaseTypeName(field.DefaultValue->GetDataType());
  }
  if (field.MinValue) text += " MINVALUE " + Value(*field.MinValue);
  if (field.MaxValue) text += " MAXVALUE " + Value(*field.MaxValue);
  return text;
}

std::vector<std::string> Definitions(const TVZDDLTableManipulation& command) {
  std::vector<std::string> lines;
  // All columns come first, then the indexes. Primary is checked before Unique, and a missing
  // index name is left out.
  for (const TSQLFieldDef& field : command.SQLFieldDefs) lines.push_back(ColumnLine(field));
  for (const TVZIndex& index : command.Indexes) {
    lines.push_back(std::string(index.Primary  ? "PRIMARY"
                                : index.Unique ? "UNIQUE"
                                               : "INDEX") +
                    (index.IndexName.empty() ? "" : " " + Utf8(index.IndexName)) + " " +
                    IndexColumns(index.IndexFields));
  }
  return lines;
}

std::string Table(const TVZDDLTableManipulation& command) {
  return TableOf(command.DatabaseName, command.TableName, command.TableAlias, command.Password,
                 command.IntoMemory);
}

// Each known DDL class is tried in turn, and any other command becomes the single line
// "<command>".
std::vector<std::string> DescribeDDL(const TVZSQLCommand& command) {
  if (const auto* create = dynamic_cast<const TVZDDLCreateTable*>(&command)) {
    std::vector<std::string> lines = {std::string("CREATE TABLE ") +
                                      (create->FCreateIfNotExists ? "IF NOT EXISTS " : "") +
                                      Table(*create)};
    for (const std::string& line : Definitions(*create)) lines.push_back(line);
    return lines;
  }
  if (const auto* drop = dynamic_cast<const TVZDDLDropTable*>(&command)) {
    return {std::string("DROP TABLE ") + (drop->FDropIfExists ? "IF EXISTS " : "") + Table(*drop)};
  }
  if (const auto* truncate = dynamic_cast<const TVZDDLTruncateTable*>(&command)) {
    return {"TRUNCATE TABLE " + Table(*truncate)};
  }
  if (const auto* rename = dynamic_cast<const TVZDDLRenameTable*>(&command)) {
    return {"RENAME TABLE " + Table(*rename) + " TO " + Utf8(rename->NewTableName)};
  }
  if (const auto* alter = dynamic_cast<const TVZDDLAlterTable*>(&command)) {
    std::vector<std::string> lines = {"ALTER TABLE " + Table(*alter)};
    switch (alter->AlterType) {
      // ADD and MODIFY print their keyword on its own line, followed by the same column and index
      // lines as CREATE TABLE.
      case TAlterType::atAdd:
      case TAlterType::atModify:
        lines.push_back(alter->AlterType == TAlterType::atAdd ? "ADD" : "MODIFY");
        for (const std::string& line : Definitions(*alter)) lines.push_back(line);
        break;
      case TAlterType::atDrop:
        // Each dropped column gets its own DROP line.
        for (const std::u16string& name : alter->DropColumnNamesList) {
          lines.push_back("DROP " + Utf8(name));
        }
        break;
      case TAlterType::atRenameColumn:
        // Only the first old and new name pair is printed, and both lists must hold at least one
        // entry.
        lines.push_back("RENAME COLUMN " + Utf8(alter->RenameColumnOldNamesList[0]) + " TO " +
                        Utf8(alter->RenameColumnNewNamesList[0]));
        break;
      case TAlterType::atRenameTable:
        lines.push_back("RENAME TO " + Utf8(alter->NewTableName));
        break;
    }
    return lines;
  }
  if (const auto* index = dynamic_cast<const TVZDDLCreateIndex*>(&command)) {
    return {std::string("CREATE ") + (index->Unique ? "UNIQUE " : "") + "INDEX " +
            Utf8(index->IndexName) + " ON " +
            TableOf(index->DatabaseFileName, index->TableName, index->TableAlias, index->Password,
                    index->InMemory) +
            " " + IndexColumns(index->VZIndexFields)};
  }
  if (const auto* index = dynamic_cast<const TVZDDLDropIndex*>(&command)) {
    // A dropped index is shown without alias or MEMORY: an empty alias and false are passed.
    return {"DROP INDEX " + Utf8(index->IndexName) + " ON " +
            TableOf(index->DatabaseFileName, index->TableName, {}, index->Password, false)};
  }
  return {"<command>"};
}

}  // namespace

// Any TVZSQLUnion takes the query path and everything else the DDL path. Lines are joined with
// "\n", with no newline at the end.
std::string DescribeCommand(const TVZSQLCommand& command) {
  if (const auto* query = dynamic_cast<const TVZSQLUnion*>(&command))
    return Join(DescribeUnion(*query, ""), "\n");
  return Join(DescribeDDL(command), "\n");
}

}  // namespace vz::test
