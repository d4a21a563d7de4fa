/*
 * Checks that ScanQueryParams turns each colon marker in SQL text into a question mark and lists
 * the marker names in order of appearance. As the cases show, quoted text, double colons, quoted
 * names and repeated names each get their own handling.
 */
#include "access/query/param_scan.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(ParamScanTest, MarkersBecomeQuestionMarksAndNamesInOrder) {
  struct Case {
    const char* Sql;
    const char* Text;
    std::vector<std::string> Names;
  };
  const Case cases[] = {
      {"select id, DagsTimi, Texti\r\nfrom verk\r\n"
       "where dagstimi >= :dagsfra and dagstimi <= :dagstil",
       "select id, DagsTimi, Texti\r\nfrom verk\r\nwhere dagstimi >= ? and dagstimi <= ?",
       {"dagsfra", "dagstil"}},
      {"select ':x' from t where a = :y", "select ':x' from t where a = ?", {"y"}},
      {"select a::int from t", "select a::int from t", {}},
      {"select * from t where a = :\"my name\" and b = :'x y'",
       "select * from t where a = ? and b = ?",
       {"my name", "x y"}},
      {"in (:a,:b);:c)", "in (?,?);?)", {"a", "b", "c"}},
      {"a = :p or b = :p", "a = ? or b = ?", {"p", "p"}},
      {"a = :", "a = ?", {""}},
      // The quoted colon is text, not a marker.
      {"select \":\" from t where a = :b", "select \":\" from t where a = ?", {"b"}},
      // A quote left open ends the scan.
      {"select 'open :a", "select ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    // Each case checks both outputs together: "a = :p or b = :p" gives two question marks and the
    // name p twice, so names line up with markers by position, not by being unique.
    const TVZParamScan scan = ScanQueryParams(c.Sql);
    EXPECT_EQ(scan.Text, c.Text);
    EXPECT_EQ(scan.Names, c.Names);
  }
}

}  // namespace
}  // namespace vz
