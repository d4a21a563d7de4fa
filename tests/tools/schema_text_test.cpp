// Names in the statements .schema writes: plain words stay as they are, anything the lexer
// would read otherwise goes in brackets.
#include "schema_text.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(SchemaText, NamesThatAreNoPlainWordsGoInBrackets) {
  const std::pair<const char*, const char*> cases[] = {
      {"verk", "verk"},       {"C_PK$id", "C_PK$id"}, {"päck", "päck"},
      {"select", "[select]"}, {"Select", "[Select]"}, {"order lines", "[order lines]"},
      {"a]b", "[a]]b]"},      {"1st", "[1st]"},       {"a-b", "[a-b]"},
      {"a.b", "[a.b]"},       {"it's", "[it's]"},     {"", "[]"},
  };
  for (const auto& [name, written] : cases) EXPECT_EQ(SqlName(name), written) << name;
}

}  // namespace
}  // namespace vz
