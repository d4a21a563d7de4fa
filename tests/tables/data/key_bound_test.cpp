#include "tables/data/key_bound.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "values/value_builders.h"

namespace vz::test {
namespace {

using enum TVZBaseFieldType;
using enum TVZSearchCondition;

// A bound the column cannot hold exactly moves to the column value next to it, on the side
// that keeps every key the comparison passes; what cannot be had so stays a filter.
TEST(KeyBound, MovesInexactBoundsToTheNeighbourOrRefuses) {
  constexpr int32_t kDay = 738950;  // 2024-03-05
  const struct {
    const char* Name;
    TVZVariant Value;
    TVZBaseFieldType Column;
    bool Descending;
    TVZSearchCondition Condition;
    std::optional<TVZSearchCondition> Expected;  // none: refused
    std::string Key;                             // the key value as text
  } cases[] = {
      {"i < 2.5", Double(2.5), bftSignedInt32, false, scLower, scLowerEqual, "2"},
      {"i <= 2.5", Double(2.5), bftSignedInt32, false, scLowerEqual, scLowerEqual, "2"},
      {"i > 2.5", Double(2.5), bftSignedInt32, false, scGreater, scGreater, "2"},
      {"i >= 2.5", Double(2.5), bftSignedInt32, false, scGreaterEqual, scGreater, "2"},
      {"i < -2.5", Double(-2.5), bftSignedInt32, false, scLower, scLower, "-2"},
      {"i > -2.5", Double(-2.5), bftSignedInt32, false, scGreater, scGreaterEqual, "-2"},
      // Descending: "i < 2.5" is scGreater, after 2.5 in the index's order.
      {"desc i < 2.5", Double(2.5), bftSignedInt32, true, scGreater, scGreaterEqual, "2"},
      {"desc i > 2.5", Double(2.5), bftSignedInt32, true, scLower, scLower, "2"},
      {"i = 2.5", Double(2.5), bftSignedInt32, false, scEqual, std::nullopt, ""},
      {"i = 2.0", Double(2.0), bftSignedInt32, false, scEqual, scEqual, "2"},
      {"byte < 300", Int32(300), bftUnsignedInt8, false, scLower, std::nullopt, ""},
      {"i < '10'", Ansi("10"), bftSignedInt32, false, scLower, std::nullopt, ""},
      {"single < 2.1", Double(2.1), bftSingle, false, scLower, std::nullopt, ""},
      {"d < noon", DateTime(kDay, 43200000), bftDate, false, scLower, scLowerEqual, "2024-03-05"},
      {"d >= noon", DateTime(kDay, 43200000), bftDate, false, scGreaterEqual, scGreater,
       "2024-03-05"},
      {"d > midnight", DateTime(kDay, 0), bftDate, false, scGreater, scGreater, "2024-03-05"},
      {"t < date-time", DateTime(kDay, 43200000), bftTime, false, scLower, std::nullopt, ""},
      {"dt < day", Int32(kDay), bftDateTime, false, scLower, scLower, "2024-03-05"},
      {"d < time", Time(43200000), bftDate, false, scLower, std::nullopt, ""},
      {"t < date", Date(kDay), bftTime, false, scLower, std::nullopt, ""},
      // A time is a date-time without a date, as comparisons take it.
      {"dt >= time", Time(43200000), bftDateTime, false, scGreaterEqual, scGreaterEqual, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVZVariant value = c.Value;
    TVZSearchCondition condition = c.Condition;
    const bool made = MakeKeyBound(value, c.Column, c.Descending, condition);
    ASSERT_EQ(made, c.Expected.has_value());
    if (!made) continue;
    EXPECT_EQ(condition, *c.Expected);
    EXPECT_EQ(value.GetDataType(), c.Column);
    if (!c.Key.empty()) {
      EXPECT_EQ(value.GetAsAnsiString(), c.Key);
    }
  }
}

}  // namespace
}  // namespace vz::test
