// Random one-table SELECTs run by a query that asks for a live result and by one that does
// not, over random tables with NULLs, memos, strings longer than an index keeps, and
// indexes of every kind (ascending, descending, case-insensitive, several columns). Both
// must give the same rows, in the same order where ORDER BY fixes it; that order must also
// be the one a query over the unordered rows gives. QL_LIVE_QUERIES (default 300) and
// QL_LIVE_SEED choose how many queries and the first seed; a failure names the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "access/components/component_fixture.h"
#include "access/query/query.h"
#include "support/temp_folder.h"

namespace vz::test {
namespace {

using TRows = std::vector<std::string>;

// Longer than an index keeps of a string.
const std::string kLong(22, 'p');

// One column of table t: its name and the SQL type written into the CREATE TABLE.
struct TColumn {
  const char* Name;
  const char* Type;
};

// The memo must stay last: Table() closes the column list after the name starting with 'm', and
// each INSERT gives its values in this order without naming columns.
const TColumn kColumns[] = {{"id", "integer"}, {"i", "integer"},     {"j", "integer"},
                            {"f", "float"},    {"s", "varchar(40)"}, {"c", "varchar(40)"},
                            {"d", "date"},     {"ts", "timestamp"},  {"m", "memo"}};

// Each table gets each of these indexes with a chance of one half, so tables differ in which
// indexes could serve a query.
const char* const kIndexes[] = {
    "create index ix_i on t (i)",          "create index ix_j on t (j desc)",
    "create index ix_s on t (s nocase)",   "create index ix_c on t (c)",
    "create index ix_ij on t (i, j desc)", "create index ix_cs on t (c desc, s)",
    "create index ix_d on t (d)",          "create index ix_ts on t (ts desc)"};

// One mt19937 seeded per table drives Table() and every Query() after it, so a seed reproduces the
// same table and the same run of queries as long as the calls come in the same order.
class TLiveQueryGenerator {
 public:
  explicit TLiveQueryGenerator(uint32_t seed) : FRandom(seed) {}

  // The statements that make and fill table t.
  std::vector<std::string> Table() {
    std::string create = "create table t (";
    for (const TColumn& column : kColumns)
      create += std::string(column.Name) + " " + column.Type + (column.Name[0] == 'm' ? ")" : ", ");
    // The id column comes first, so the first "id integer" (10 characters) is the id column's
    // definition, and it becomes the primary key.
    create.replace(create.find("id integer"), 10, "id integer primary key");
    std::vector<std::string> statements = {create};
    for (const char* index : kIndexes) {
      if (Chance(50)) statements.emplace_back(index);
    }
    // Pick(25) gives 0 to 24 rows, so a table may be empty.
    const int rows = Pick(25);
    for (int id = 1; id <= rows; ++id) {
      std::string values = std::to_string(id);
      // i and j get values from -2 to 5, each NULL one time in five through OrNull.
      values += ", " + OrNull(std::to_string(Pick(8) - 2));
      values += ", " + OrNull(std::to_string(Pick(8) - 2));
      // f gets -1.5 to 6.5 in steps of one; Pick(9) - 2 runs from -2 to 6, and -2 followed by ".5"
      // reads as -2.5.
      values += ", " + OrNull(std::to_string(Pick(9) - 2) + ".5");
      values += ", " + OrNull(Text());
      values += ", " + OrNull(Text());
      values += ", " + OrNull("'2024-03-0" + std::to_string(1 + Pick(4)) + "'");
      // A timestamp is either midnight or half past noon, so about half of them equal a date from
      // the same range.
      values += ", " + OrNull("'2024-03-0" + std::to_string(1 + Pick(4)) + " " +
                              (Chance(50) ? "00:00:00" : "12:30:00") + "'");
      values += ", " + OrNull(Memo());
      statements.push_back("insert into t values (" + values + ")");
    }
    return statements;
  }

  struct TQuery {
    std::string Sql;
    // The ORDER BY by result columns, for the reference order; empty when there is none.
    std::string OrderBy;
    // 0-based result columns of the ORDER BY.
    std::vector<size_t> OrderColumns;
  };

  TQuery Query() {
    TQuery query;
    std::vector<std::string> items;
    std::vector<std::string> names = {"id", "i", "j", "f", "s", "c", "d", "ts", "m"};
    // The shuffled names give a random choice of 1 to 4 distinct plain columns.
    std::shuffle(names.begin(), names.end(), FRandom);
    const bool star = Chance(10);
    if (star) {
      items = {"id", "i", "j", "f", "s", "c", "d", "ts", "m"};
    } else {
      items.assign(names.begin(), names.begin() + 1 + Pick(4));
    }
    std::vector<std::string> shown = items;
    // The expression is appended after the plain items, so positions from items.size() on are
    // expressions, which get neither the table alias nor a name of their own.
    if (!star && Chance(15)) {
      static const char* const kExpressions[] = {"i + 1", "upper(s)", "m || 'x'", "j * 2",
                                                 "coalesce(c, 'none')"};
      shown.push_back(kExpressions[Pick(5)]);
    }
    const bool distinct = Chance(15);
    const bool ordered = Chance(50);
    // TOP is only chosen together with an ORDER BY.
    const bool top = ordered && Chance(20);
    // A table alias qualifies the plain columns; some columns get a name of their own.
    const bool qualified = Chance(25);
    std::vector<std::string> itemNames(items.size());
    for (size_t n = 0; n < items.size(); ++n) {
      if (!star && Chance(15)) itemNames[n] = items[n] + "_a";
    }
    std::string orderBy;
    std::string referenceOrder;
    if (ordered) {
      // Only plain columns other than the memo give an order.
      std::vector<size_t> candidates;
      for (size_t n = 0; n < items.size(); ++n) {
        // Positions in candidates index items, which for plain columns are also the result
        // columns.
        if (items[n] != "m") candidates.push_back(n);
      }
      // With TOP, id joins the list so it can break ties; it goes into shown right after the last
      // plain item and before any expression, keeping items and shown aligned.
      if (top && std::find(items.begin(), items.end(), "id") == items.end()) {
        items.push_back("id");
        itemNames.emplace_back();
        shown.insert(shown.begin() + static_cast<long>(items.size()) - 1, "id");
        candidates.push_back(items.size() - 1);
      }
      std::shuffle(candidates.begin(), candidates.end(), FRandom);
      if (!candidates.empty()) {
        // One to min(3, candidates) of the shuffled columns become the ORDER BY keys.
        candidates.resize(1 + static_cast<size_t>(Pick(std::min<int>(3, candidates.size()))));
        // TOP takes the first rows: ties at its edge must not choose them.
        const auto id = std::find(items.begin(), items.end(), "id") - items.begin();
        if (top &&
            std::find(candidates.begin(), candidates.end(), static_cast<size_t>(id)) ==
                candidates.end() &&
            static_cast<size_t>(id) < items.size()) {
          candidates.push_back(static_cast<size_t>(id));
        }
        for (size_t n : candidates) {
          const std::string position = std::to_string(n + 1);
          // A key is named by position three times in ten, else by its own name, else (with the
          // alias) half the time as x.column; the reference always uses positions, since the outer
          // query sees the columns only by position.
          const std::string name = Chance(30)                ? position
                                   : !itemNames[n].empty()   ? itemNames[n]
                                   : qualified && Chance(50) ? "x." + items[n]
                                                             : items[n];
          const std::string direction = Chance(30) ? " desc" : "";
          orderBy += (orderBy.empty() ? "" : ", ") + name + direction;
          referenceOrder += (referenceOrder.empty() ? "" : ", ") + position + direction;
          query.OrderColumns.push_back(n);
        }
      }
      // An order the select list does not show, or an expression: refused both ways.
      if (Chance(5)) {
        // OrderColumns is cleared, so no order is compared for these statements.
        orderBy = Chance(50) ? "i + 1" : "m";
        referenceOrder.clear();
        query.OrderColumns.clear();
      }
    }
    std::string list;
    for (size_t n = 0; n < shown.size(); ++n) {
      const bool plain = n < items.size();
      std::string item = (qualified && plain ? "x." : "") + shown[n];
      if (plain && !itemNames[n].empty()) item += " as " + itemNames[n];
      list += (list.empty() ? "" : ", ") + item;
    }
    // Example: with TOP, the items i and id and the alias, this gives "select top 3 x.i, x.id from
    // t x" followed by something like " order by 2 desc".
    query.Sql = std::string("select ") + (distinct ? "distinct " : "") +
                (top && !orderBy.empty() ? "top " + std::to_string(1 + Pick(5)) + " " : "") +
                (star ? "*" : list) + " from t" + (qualified ? " x" : "");
    // Three queries in four get a WHERE nested at most two levels, so up to four predicates.
    if (Chance(75)) query.Sql += " where " + Condition(2);
    if (!orderBy.empty()) {
      query.Sql += " order by " + orderBy;
      // Without TOP and DISTINCT the reference can rerun the statement with its ORDER BY cut off;
      // with TOP, cutting off the ORDER BY would change which rows TOP takes.
      if (!top && !distinct) query.OrderBy = referenceOrder;
    } else {
      // With no ORDER BY, OrderKeys later yields one empty key per row, so only the row counts
      // take part in the order check.
      query.OrderColumns.clear();
    }
    return query;
  }

 private:
  // Pick(count) is uniform over 0 to count - 1 and needs count of at least 1; Chance(p) holds with
  // probability p/100.
  int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(FRandom); }
  bool Chance(int percent) { return Pick(100) < percent; }
  std::string OrNull(const std::string& value) { return Chance(20) ? "null" : value; }

  std::string Text() {
    // The long texts differ only after the 22 'p's that an index keeps, and their upper and lower
    // case ends test case handling; the empty end gives exactly kLong.
    static const char* const kEnds[] = {"a", "A", "b", "ab", "B", ""};
    if (Chance(20)) return Pick(2) == 0 ? "'a'" : "'B'";
    return "'" + kLong + kEnds[Pick(6)] + "'";
  }
  std::string Memo() {
    static const char* const kMemos[] = {"one", "One", "two", "ok"};
    // One memo in four starts with 120 'o's, so only a part of it could ever be compared by a
    // prefix.
    if (Chance(25)) return "'" + std::string(120, 'o') + kMemos[Pick(4)] + "'";
    return std::string("'") + kMemos[Pick(4)] + "'";
  }

  std::string Comparison() {
    static const char* const kOperators[] = {"=", "<>", "<", "<=", ">", ">="};
    return kOperators[Pick(6)];
  }

  std::string Predicate() {
    const std::string op = " " + Comparison() + " ";
    const std::string number = Pick(2) == 0 ? "i" : "j";
    // Cases 0 to 12 are listed and 13 falls to the default.
    switch (Pick(14)) {
      case 0:
        return number + op + std::to_string(Pick(8) - 2);
      // An integer column is compared with a quoted number or a number with a fraction.
      case 1:  // bounds of another type than the column
        return number + op +
               (Chance(50) ? "'" + std::to_string(Pick(6)) + "'" : std::to_string(Pick(6)) + ".5");
      case 2:
        return "f" + op + (Chance(50) ? "'2'" : std::to_string(Pick(6) - 1) + ".5");
      case 3:
        return "d" + op +
               (Chance(50) ? "'2024-03-0" + std::to_string(1 + Pick(4)) + "'"
                           : "timestamp '2024-03-0" + std::to_string(1 + Pick(4)) + " 12:00:00'");
      case 4:
        return "ts" + op +
               (Chance(50) ? "'2024-03-0" + std::to_string(1 + Pick(4)) + "'"
                           : "date '2024-03-0" + std::to_string(1 + Pick(4)) + "'");
      case 5:
        return (Chance(50) ? "s" : "c") + op + Text();
      case 6:
        return (Chance(50) ? "s" : "c") + std::string(" like '") + (Chance(50) ? "p%a'" : "%b'");
      case 7:
        return Chance(50) ? "m = '" + std::string(Chance(50) ? "one" : "two") + "'"
                          : "m like '%o%'";
      case 8:
        return Chance(50) ? "m || 'x' = 'onex'" : "upper(m) = 'ONE'";
      case 9: {
        static const char* const kColumnNames[] = {"i", "j", "f", "s", "c", "d", "ts", "m"};
        return std::string(kColumnNames[Pick(8)]) + (Chance(50) ? " is null" : " is not null");
      }
      case 10:
        return number + " between " + std::to_string(Pick(4) - 2) + " and " +
               std::to_string(Pick(5));
      case 11: {
        static const char* const kPairs[] = {"s", "c", "d", "ts", "i", "f", "f", "j"};
        // The pair starts at 0, 2, 4 or 6: s with c, d with ts, i with f, or f with j.
        const int pair = Pick(4) * 2;
        return std::string(kPairs[pair]) + op + kPairs[pair + 1];
      }
      case 12:
        // Each level recurses with a chance of one in fourteen, so the nesting ends with
        // probability one.
        return "not (" + Predicate() + ")";
      default:
        return Chance(50) ? "i + 1" + op + "j"
                          : number + " in (0, 2, " + std::to_string(Pick(5)) + ")";
    }
  }

  std::string Condition(int depth) {
    // A depth of 2 gives at most four predicates; four times in ten a level stops at a single
    // predicate.
    if (depth <= 0 || Chance(40)) return Predicate();
    return "(" + Condition(depth - 1) + (Chance(50) ? " and " : " or ") + Condition(depth - 1) +
           ")";
  }

  std::mt19937 FRandom;
};

// One temporary folder holds a separate database file for each seed.
class LiveDifferential : public ::testing::Test {
 protected:
  ~LiveDifferential() override { Sessions().GetSessionByName("Default").DropConnections(); }

  // The rows as TAB-joined cells, or false with `error`.
  static bool Run(TVZQuery& query, const std::string& sql, bool live, TRows& rows,
                  std::string& error) {
    // The same query object runs both ways: it is closed and unprepared before RequestLive and the
    // SQL change, and any exception becomes false with its text.
    try {
      query.Close();
      query.UnPrepare();
      query.SetRequestLive(live);
      query.SetSQL({sql});
      query.Open();
      for (; !query.GetEof(); query.Next()) {
        std::string row;
        for (int32_t i = 0; i < query.GetFieldCount(); ++i) {
          const TField& field = query.GetField(i);
          // Values are quoted and NULL is not, so a NULL cell never equals the string 'NULL'.
          row += (i > 0 ? "\t" : "") + (field.IsNull() ? "NULL" : "'" + field.GetAsString() + "'");
        }
        rows.push_back(row);
      }
      query.Close();
      return true;
    } catch (const std::exception& failure) {
      error = failure.what();
      return false;
    }
  }

  TTempFolder FFolder;
};

// The engine's code that ends an error text (the texts may name a column by its alias).
std::string ErrorCode(const std::string& error) {
  // The text from the last "Native error: " onward, or the whole text without it; refusals are
  // compared by it because the rest may name a column by its alias.
  const size_t at = error.rfind("Native error: ");
  return at == std::string::npos ? error : error.substr(at);
}

std::string Cell(const std::string& row, size_t column) {
  size_t start = 0;
  // Cells are found by counting tabs; the generated values hold no tab, so the columns line up.
  for (size_t n = 0; n < column; ++n) start = row.find('\t', start) + 1;
  return row.substr(start, row.find('\t', start) - start);
}

// The rows' values in the ORDER BY columns, row after row.
TRows OrderKeys(const TRows& rows, const std::vector<size_t>& columns) {
  TRows keys;
  for (const std::string& row : rows) {
    std::string key;
    // Each cell ends in a tab, so keys such as "a" + "bc" and "ab" + "c" stay apart.
    for (size_t column : columns) key += Cell(row, column) + "\t";
    keys.push_back(key);
  }
  return keys;
}

std::string Joined(const TRows& rows) {
  std::string text;
  for (const std::string& row : rows) text += "  " + row + "\n";
  return text;
}

TEST_F(LiveDifferential, LiveAndCopiedResultsAgree) {
  const char* countText = std::getenv("QL_LIVE_QUERIES");
  const char* seedText = std::getenv("QL_LIVE_SEED");
  // A count that does not read as a number gives 0, and then no query runs.
  const long total = countText != nullptr ? std::atol(countText) : 300;
  const uint32_t firstSeed = seedText != nullptr ? static_cast<uint32_t>(std::atol(seedText)) : 1;
  constexpr long kQueriesPerTable = 30;
  long run = 0;
  long failedBoth = 0;
  int differences = 0;
  // Each seed makes its own table and up to 30 queries; the run stops after the total or after 10
  // differences.
  for (uint32_t seed = firstSeed; run < total && differences < 10; ++seed) {
    TLiveQueryGenerator generator(seed);
    const std::string path = FFolder / ("live" + std::to_string(seed) + ".db");
    TVZDatabase database;
    database.SetDatabaseName("liveq");
    database.SetDatabaseFileName(path);
    database.SetSilentMode(true);
    database.CreateDatabase();
    database.Open();
    TVZQuery query;
    query.SetDatabaseName("liveq");
    const std::vector<std::string> table = generator.Table();
    for (const std::string& statement : table) {
      query.SetSQL({statement});
      query.ExecSQL();
    }
    for (long n = 0; n < kQueriesPerTable && run < total && differences < 10; ++n, ++run) {
      const TLiveQueryGenerator::TQuery random = generator.Query();
      TRows copied;
      TRows live;
      std::string copiedError;
      std::string liveError;
      const bool copiedRan = Run(query, random.Sql, false, copied, copiedError);
      const bool liveRan = Run(query, random.Sql, true, live, liveError);
      std::string problem;
      // A failure is a difference unless both ways refused with the same error code; only the
      // refusals of both ways are counted.
      if (!copiedRan || !liveRan) {
        if (copiedRan || liveRan || ErrorCode(copiedError) != ErrorCode(liveError))
          problem = "only one way ran";
        if (!copiedRan && !liveRan) ++failedBoth;
      } else {
        TRows copiedSorted = copied;
        TRows liveSorted = live;
        // The rows are first compared as sorted lists, so their order is not compared here.
        std::sort(copiedSorted.begin(), copiedSorted.end());
        std::sort(liveSorted.begin(), liveSorted.end());
        if (copiedSorted != liveSorted) {
          problem = "different rows";
        } else if (OrderKeys(copied, random.OrderColumns) != OrderKeys(live, random.OrderColumns)) {
          problem = "different order";
        } else if (!random.OrderBy.empty()) {
          // The same order made on a copy of the unordered rows.
          TRows reference;
          std::string referenceError;
          // Example: "select i, id from t order by 1 desc, id" with the reference "1 desc, 2"
          // becomes "select * from (select i, id from t) q order by 1 desc, 2"; if this reference
          // fails to run, no problem is reported.
          const std::string sql = "select * from (" +
                                  random.Sql.substr(0, random.Sql.find(" order by ")) +
                                  ") q order by " + random.OrderBy;
          if (Run(query, sql, false, reference, referenceError) &&
              OrderKeys(reference, random.OrderColumns) != OrderKeys(copied, random.OrderColumns))
            problem = "order differs from the order of the unordered rows:\n" + sql + "\n" +
                      Joined(reference);
        }
      }
      if (problem.empty()) continue;
      ++differences;
      std::string statements;
      // The failure shows every statement that built the table, so the case can be replayed by
      // hand.
      for (const std::string& statement : table) statements += "  " + statement + ";\n";
      ADD_FAILURE() << "seed " << seed << " query " << n << ": " << problem << "\n"
                    << random.Sql << "\n"
                    << statements << "copied:\n"
                    << (copiedRan ? Joined(copied) : "  error: " + copiedError + "\n") << "live:\n"
                    << (liveRan ? Joined(live) : "  error: " + liveError + "\n");
    }
    // The query closes before its database, and the connections are dropped before the next seed's
    // database opens.
    query.Close();
    query.UnPrepare();
    database.Close();
    Sessions().GetSessionByName("Default").DropConnections();
  }
  // The counts are printed whether or not any difference was found.
  std::printf("%ld queries run, %ld refused both ways, %d differences\n", run, failedBoth,
              differences);
}

}  // namespace
}  // namespace vz::test
