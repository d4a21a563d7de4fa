/*
 * Builds random table contents and SQL text from one seeded mt19937, so the same seed replays the
 * same tables and statements. Tables fills each row with three cells. Query picks one of four
 * statement shapes and assembles it from From, SelectBlock, Condition, Predicate and Value. From
 * adds each table alias to a TScope that the column pickers then draw from, so it must run before
 * any column of that scope is chosen. FAliasNo numbers every x and y alias and is reset by each
 * Query, so alias names are unique within a statement.
 */
#include "sql/differential/query_generator.h"

namespace vz::test {

std::string TCell::Sql() const {
  if (IsNull) return "NULL";
  // The text is quoted without escaping; the generated texts contain only letters.
  if (IsText) return "'" + Text + "'";
  return std::to_string(Number);
}

std::vector<TRandomTable> TQueryGenerator::Tables(int count) {
  std::vector<TRandomTable> tables;
  for (int t = 1; t <= count; ++t) {
    TRandomTable table;
    table.Name = "t" + std::to_string(t);
    // Pick(9) gives 0 to 8 rows per table.
    const int rows = Pick(9);
    for (int r = 0; r < rows; ++r) {
      std::vector<TCell> row(3);
      // Each cell is NULL with a 20% chance; otherwise k takes 0 to 3 and v takes -3 to 9.
      if (!Chance(20)) row[0] = {false, false, Pick(4), {}};
      if (!Chance(20)) row[1] = {false, false, Pick(13) - 3, {}};
      // Text() returns a quoted literal such as 'ab'. substr(1) drops the leading quote and the
      // loop below pops the trailing one, leaving ab.
      if (!Chance(20)) row[2] = {false, true, 0, Text().substr(1, std::string::npos)};
      for (TCell& cell : row) {
        if (cell.IsText && !cell.Text.empty()) cell.Text.pop_back();
      }
      table.Rows.push_back(std::move(row));
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

// Pick(13) - 3 spans -3 to 9, the same range as column v.
std::string TQueryGenerator::Number() { return std::to_string(Pick(13) - 3); }

std::string TQueryGenerator::Text() {
  static const char* const kTexts[] = {"a", "b", "c", "d", "ab", "ba", "abc"};
  // The quotes are kept so that the literal can go straight into SQL.
  return std::string("'") + kTexts[Pick(7)] + "'";
}

std::string TQueryGenerator::NumberColumn(const TScope& scope) {
  // The scope needs at least one alias; From always adds one before any column is picked.
  return scope.Aliases[Pick(static_cast<int>(scope.Aliases.size()))] + (Chance(50) ? ".k" : ".v");
}

std::string TQueryGenerator::TextColumn(const TScope& scope) {
  return scope.Aliases[Pick(static_cast<int>(scope.Aliases.size()))] + ".s";
}

std::string TQueryGenerator::Predicate(const TScope& scope) {
  static const char* const kComparisons[] = {"=", "<>", "<", "<=", ">", ">="};
  const std::string comparison = kComparisons[Pick(6)];
  // Pick(9) chooses cases 0 to 7, or the default branch for 8.
  switch (Pick(9)) {
    case 0:
      return NumberColumn(scope) + " " + comparison + " " + Number();
    case 1:
      return NumberColumn(scope) + " " + comparison + " " + NumberColumn(scope);
    case 2: {
      // A column compared with a string literal is two-valued here (NULL sorts first).
      const std::string column = TextColumn(scope);
      return "(" + column + " IS NOT NULL AND " + column + " " + comparison + " " + Text() + ")";
    }
    case 3:
      return (Chance(50) ? NumberColumn(scope) : TextColumn(scope)) +
             (Chance(50) ? " IS NULL" : " IS NOT NULL");
    case 4: {
      // low spans -2 to 5 and the upper bound is low plus 0 to 4, so the range is never empty. For
      // example, low 3 with Pick(5) equal to 2 gives BETWEEN 3 AND 5.
      const int low = Pick(8) - 2;
      return NumberColumn(scope) + " BETWEEN " + std::to_string(low) + " AND " +
             std::to_string(low + Pick(5));
    }
    case 5:
      return NumberColumn(scope) + " IN (" + Number() + ", " + Number() + ", " + Number() + ")";
    case 6: {
      const std::string alias = "y" + std::to_string(++FAliasNo);
      // The inner scope holds only the new alias, so the subquery's own predicate cannot refer to
      // the outer tables.
      TScope inner{{alias}, {}};
      return NumberColumn(scope) + " IN (SELECT " + alias + ".k FROM " + Table() + " " + alias +
             " WHERE " + Predicate(inner) + ")";
    }
    case 7: {
      const std::string alias = "y" + std::to_string(++FAliasNo);
      TScope inner{{alias}, {}};
      // The outer column appears only in alias.k = column, which correlates the subquery; the rest
      // of its predicate sees only the inner alias.
      return std::string(Chance(50) ? "NOT " : "") + "EXISTS (SELECT 1 FROM " + Table() + " " +
             alias + " WHERE " + alias + ".k = " + NumberColumn(scope) + " AND " +
             Predicate(inner) + ")";
    }
    default:
      return NumberColumn(scope) + " + " + Number() + " " + comparison + " " + NumberColumn(scope);
  }
}

std::string TQueryGenerator::Condition(const TScope& scope, int depth) {
  // Recursion stops at depth 0, so a depth of 2 yields at most four predicates joined by AND or
  // OR.
  if (depth <= 0 || Chance(40)) return Predicate(scope);
  // NOT only before EXISTS and IS NULL: here a NULL comparison reads as false before NOT
  // turns it (documented in tests/sql/scripts/README.md).
  if (Chance(50))
    return "(" + Condition(scope, depth - 1) + " AND " + Condition(scope, depth - 1) + ")";
  return "(" + Condition(scope, depth - 1) + " OR " + Condition(scope, depth - 1) + ")";
}

std::string TQueryGenerator::Value(const TScope& scope) {
  switch (Pick(8)) {
    case 0:
      return NumberColumn(scope) + " + " + Number();
    case 1:
      return NumberColumn(scope) + " * " + Number();
    case 2:
      return NumberColumn(scope) + " - " + NumberColumn(scope);
    case 3:
      return "CASE WHEN " + Predicate(scope) + " THEN " + NumberColumn(scope) + " ELSE " +
             Number() + " END";
    case 4:
      return "COALESCE(" + NumberColumn(scope) + ", " + Number() + ")";
    case 5:
      return TextColumn(scope);
    case 6: {
      const std::string alias = "y" + std::to_string(++FAliasNo);
      // MAX makes the correlated subquery return a single value, NULL when no row matches.
      return "(SELECT MAX(" + alias + ".v) FROM " + Table() + " " + alias + " WHERE " + alias +
             ".k = " + NumberColumn(scope) + ")";
    }
    default:
      return NumberColumn(scope);
  }
}

std::string TQueryGenerator::From(TScope& scope) {
  const auto add = [&](const std::string& table) {
    const std::string alias = "x" + std::to_string(++FAliasNo);
    scope.Aliases.push_back(alias);
    scope.Tables.push_back(table);
    return table + " " + alias;
  };
  std::string from = add(Table());
  // Half the time the query uses a single table; otherwise it adds 1 or 2 more.
  const int joins = Chance(50) ? 0 : 1 + Pick(2);
  // Commas and JOINs are not mixed: SQLite lets an ON condition read a table before a
  // comma, this dialect does not.
  const bool commas = Chance(20);
  for (int i = 0; i < joins; ++i) {
    static const char* const kJoins[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN ",
                                         " INNER JOIN "};
    // left is drawn before the new table is added, so each ON clause compares an earlier alias
    // with the one just joined.
    const std::string left = scope.Aliases[Pick(static_cast<int>(scope.Aliases.size()))];
    if (commas) {
      from += ", " + add(Table());
      continue;
    }
    from += kJoins[Pick(5)] + add(Table());
    // back() is the alias that add has just pushed.
    const std::string& right = scope.Aliases.back();
    from += " ON " + left + ".k = " + right + ".k";
    if (Chance(30)) from += " AND " + right + ".v > " + Number();
  }
  return from;
}

std::string TQueryGenerator::SelectBlock(std::vector<std::string>& items, bool forSetOperation) {
  TScope scope;
  const std::string from = From(scope);
  std::string sql;
  if (forSetOperation) {
    const std::string alias = scope.Aliases.front();
    items = {NumberColumn(scope)};
    // A set-operation block has one number column, plus a text column 30% of the time, so the
    // widths of its blocks can differ; Query redraws blocks until they match.
    if (items.size() < 2 && Chance(30)) items.push_back(TextColumn(scope));
  } else {
    const int count = 1 + Pick(3);
    for (int i = 0; i < count; ++i)
      items.push_back(Chance(50) ? NumberColumn(scope) : Value(scope));
  }
  sql = "SELECT ";
  // DISTINCT is used only in plain selects, never in the blocks of a set operation.
  if (!forSetOperation && Chance(15)) sql += "DISTINCT ";
  for (size_t i = 0; i < items.size(); ++i) sql += (i > 0 ? ", " : "") + items[i];
  sql += " FROM " + from;
  if (Chance(70)) sql += " WHERE " + Condition(scope, 2);
  return sql;
}

TRandomQuery TQueryGenerator::Query() {
  // Alias numbering restarts with each statement.
  FAliasNo = 0;
  TRandomQuery query;
  // With a 40% chance this orders by every output position from 1 to columns. The full row then
  // fixes the order up to equal rows, which is what Ordered promises.
  const auto orderAll = [&](size_t columns) {
    if (!Chance(40)) return;
    query.Sql += " ORDER BY ";
    for (size_t i = 1; i <= columns; ++i)
      query.Sql += (i > 1 ? ", " : "") + std::to_string(i) + (Chance(30) ? " DESC" : "");
    query.Ordered = true;
  };
  switch (Pick(4)) {
    case 0: {  // grouped
      TScope scope;
      const std::string from = From(scope);
      const std::string key = NumberColumn(scope);
      const std::string value = NumberColumn(scope);
      static const char* const kAggregates[] = {
          "COUNT(*)", "COUNT(%)",          "SUM(%)",         "MIN(%)", "MAX(%)",
          "AVG(%)",   "COUNT(DISTINCT %)", "SUM(DISTINCT %)"};
      std::string items = key;
      const int count = 1 + Pick(4);
      for (int i = 0; i < count; ++i) {
        std::string aggregate = kAggregates[Pick(8)];
        // A '%' marks where the aggregated column goes; COUNT(*) has none and stays as it is.
        const size_t at = aggregate.find('%');
        if (at != std::string::npos)
          aggregate.replace(at, 1, Chance(20) ? TextColumn(scope) : value);
        // SUM and AVG over the text column, DISTINCT forms included, become COUNT(*), so those two
        // aggregates only ever see numbers.
        if (aggregate.find(".s") != std::string::npos && aggregate.rfind("SUM", 0) == 0)
          aggregate = "COUNT(*)";
        if (aggregate.find(".s") != std::string::npos && aggregate.rfind("AVG", 0) == 0)
          aggregate = "COUNT(*)";
        items += ", " + aggregate;
      }
      query.Sql = "SELECT " + items + " FROM " + from;
      if (Chance(60)) query.Sql += " WHERE " + Condition(scope, 1);
      // The key is the first select item and the only one not aggregated, so it matches the GROUP
      // BY exactly.
      query.Sql += " GROUP BY " + key;
      if (Chance(40)) query.Sql += " HAVING COUNT(*) > " + std::to_string(Pick(3));
      // The column count is the number of aggregates plus the key.
      orderAll(static_cast<size_t>(count) + 1);
      return query;
    }
    case 1: {  // whole input
      TScope scope;
      const std::string from = From(scope);
      const std::string value = NumberColumn(scope);
      query.Sql = "SELECT COUNT(*), COUNT(" + value + "), SUM(" + value + "), MIN(" +
                  TextColumn(scope) + "), MAX(" + value + "), AVG(" + value + ") FROM " + from;
      if (Chance(60)) query.Sql += " WHERE " + Condition(scope, 2);
      return query;
    }
    case 2: {  // set operations
      std::vector<std::string> items;
      query.Sql = SelectBlock(items, true);
      const size_t columns = items.size();
      const int operations = 1 + Pick(2);
      for (int i = 0; i < operations; ++i) {
        static const char* const kOperators[] = {" UNION ", " UNION ALL ", " EXCEPT ",
                                                 " INTERSECT "};
        // INTERSECT binds tighter here than in SQLite: only as the first operator.
        const int chosen = Pick(i == 0 ? 4 : 3);
        std::vector<std::string> right;
        std::string block;
        // A block is redrawn until its width equals that of the first block, since the set
        // operators need equal column counts.
        do {
          right.clear();
          block = SelectBlock(right, true);
        } while (right.size() != columns);
        query.Sql += kOperators[chosen] + block;
      }
      orderAll(columns);
      return query;
    }
    default: {
      std::vector<std::string> items;
      query.Sql = SelectBlock(items, false);
      orderAll(items.size());
      return query;
    }
  }
}

}  // namespace vz::test
