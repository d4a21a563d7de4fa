/*
 * Checks that TDictionary gives dense positions in order of first use and returns the existing
 * position for a name it already holds. It also checks that Find and Get agree with Add after the
 * table has grown many times.
 */
#include "xml/dictionary.h"

#include <gtest/gtest.h>

#include <string>

namespace vz {
namespace {

TEST(Dictionary, EqualNamesShareOnePositionInOrderOfFirstUse) {
  TDictionary dictionary;
  EXPECT_EQ(dictionary.Add(u"record"), 0);
  EXPECT_EQ(dictionary.Add(u"Text"), 1);
  EXPECT_EQ(dictionary.Add(u"record"), 0);
  EXPECT_EQ(dictionary.Add(u"text"), 2);  // names are case-sensitive
  // An empty name is an ordinary entry and takes the next free position, 3.
  EXPECT_EQ(dictionary.Add(u""), 3);
  EXPECT_EQ(dictionary.Find(u"Text"), 1);
  EXPECT_EQ(dictionary.Find(u"missing"), -1);
  EXPECT_EQ(dictionary.Get(2), u"text");
}

TEST(Dictionary, KeepsEveryNameAcrossRebuildsOfTheHashTable) {
  TDictionary dictionary;
  constexpr int kNames = 5000;  // many rebuilds past the initial table
  for (int i = 0; i < kNames; ++i) {
    const std::string name = "n" + std::to_string(i);
    // Each new name must get exactly its loop index, so positions stay dense from 0 with no gaps
    // left by a rebuild.
    ASSERT_EQ(dictionary.Add(std::u16string(name.begin(), name.end())), i);
  }
  for (int i = 0; i < kNames; ++i) {
    const std::string name = "n" + std::to_string(i);
    const std::u16string wide(name.begin(), name.end());
    ASSERT_EQ(dictionary.Find(wide), i);
    ASSERT_EQ(dictionary.Get(i), wide);
  }
  EXPECT_EQ(dictionary.Count(), kNames);
}

}  // namespace
}  // namespace vz
