// Which statements the shell reads live and which may change the database: a wrong "plain"
// verdict would hand the shell a result the engine cannot give live (a projection whose
// filter needs a dropped column, DISTINCT, an order), a wrong "changes" verdict would make
// or keep a database file for a statement that cannot change it.
#include "statement_kind.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

struct TKindCase {
  const char* Statement;
  bool Changes;
  bool PlainTableRead;
};

TEST(StatementKind, ClassifiesByTheWordsOutsideQuotesAndParentheses) {
  const TKindCase cases[] = {
      {"select * from verk", false, true},
      {"SELECT * FROM verk WHERE id > 5", false, true},
      {"select id, Texti from verk", false, true},
      {"select /* order by */ * from [order] where note = 'group by x'", false, true},
      {"select * from t where a in (select b from u order by b)", false, true},
      // The engine's live projection cannot evaluate a filter on a column it drops.
      {"select a from t where c = 30", false, false},
      {"select distinct a from t", false, false},
      {"select * from t order by a", false, false},
      {"select a, count(*) from t group by a", false, false},
      {"select * from t, u", false, false},
      {"select * from t join u on t.a = u.a", false, false},
      {"select * from t union select * from u", false, false},
      {"select top 3 * from t", false, false},
      {"select 1", false, false},
      {"select * into copy from t", true, false},
      {"insert into t values (1)", true, false},
      {"  create table u (x integer)", true, false},
      {"start transaction", true, false},
      {"bogus", false, false},
      {"-- nothing", false, false},
  };
  for (const TKindCase& c : cases) {
    const TVzdbStatementKind kind = ClassifyStatement(c.Statement);
    EXPECT_EQ(kind.Changes, c.Changes) << c.Statement;
    EXPECT_EQ(kind.PlainTableRead, c.PlainTableRead) << c.Statement;
  }
}

}  // namespace
}  // namespace vz
