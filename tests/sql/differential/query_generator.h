// Random tables and random SELECT statements that this engine's dialect and SQLite's mean
// alike: integers and short lower-case strings with NULLs; joins on equal keys; WHERE with
// comparisons, BETWEEN, IN lists and subqueries, IS NULL, AND, OR, NOT EXISTS; CASE, COALESCE
// and + - * in the select list; GROUP BY with HAVING and aggregates; UNION, EXCEPT and
// INTERSECT; correlated and uncorrelated subqueries; ORDER BY over every column.
//
// Left out where the dialects differ (tests/sql/scripts/README.md lists them): division,
// string concatenation, NATURAL and USING (both columns are kept here), INTERSECT after
// another set operator (it binds tighter here), ALL with EXCEPT and INTERSECT, ANY and ALL,
// and ORDER BY over columns a query does not show.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vz::test {

// A cell: NULL, a whole number or a string.
struct TCell {
  bool IsNull = true;
  bool IsText = false;
  int64_t Number = 0;
  std::string Text;

  std::string Sql() const;
};

struct TRandomTable {
  std::string Name;
  // Columns k, v (whole numbers) and s (a string of at most 4 letters).
  std::vector<std::vector<TCell>> Rows;
};

struct TRandomQuery {
  std::string Sql;
  // The statement's ORDER BY fixes the order of the rows (up to equal rows).
  bool Ordered = false;
};

class TQueryGenerator {
 public:
  explicit TQueryGenerator(uint32_t seed) : FRandom(seed) {}

  std::vector<TRandomTable> Tables(int count);
  TRandomQuery Query();

 private:
  struct TScope {
    std::vector<std::string> Aliases;
    std::vector<std::string> Tables;
  };

  int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(FRandom); }
  bool Chance(int percent) { return Pick(100) < percent; }
  std::string Table() { return "t" + std::to_string(1 + Pick(3)); }
  std::string Number();
  std::string Text();
  std::string NumberColumn(const TScope& scope);
  std::string TextColumn(const TScope& scope);
  std::string Condition(const TScope& scope, int depth);
  std::string Predicate(const TScope& scope);
  std::string Value(const TScope& scope);
  std::string SelectBlock(std::vector<std::string>& items, bool forSetOperation);
  std::string From(TScope& scope);

  std::mt19937 FRandom;
  int FAliasNo = 0;
};

}  // namespace vz::test
