/*
 * Tests the console interaction run without a terminal, where it gives no password beyond
 * QUILLET_PASSWORD and answers No, and the switching of the current interaction.
 */
#include "access/components/interaction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace vz {
namespace {

// Without a terminal nobody answers: no password beyond the environment's, and No.
class ConsoleInteraction : public testing::Test {
 protected:
  void SetUp() override {
    if (isatty(STDIN_FILENO) != 0) GTEST_SKIP() << "needs a run without a terminal";
  }
  void TearDown() override { ::unsetenv("QUILLET_PASSWORD"); }
  TVZConsoleInteraction FConsole;
};

// Asked with 0 it gives the environment password, with 1 nothing, and with 0 again the password
// anew.
TEST_F(ConsoleInteraction, EnvironmentPasswordIsGivenOncePerOpening) {
  ::setenv("QUILLET_PASSWORD", "Lykilorð", 1);
  EXPECT_EQ(FConsole.AskPassword(0), "Lykilorð");
  EXPECT_EQ(FConsole.AskPassword(1), std::nullopt);
  EXPECT_EQ(FConsole.AskPassword(0), "Lykilorð");
}

TEST_F(ConsoleInteraction, NobodyThereGivesNoPasswordAndAnswersNo) {
  ::unsetenv("QUILLET_PASSWORD");
  EXPECT_EQ(FConsole.AskPassword(0), std::nullopt);
  EXPECT_FALSE(FConsole.AskYesNo("Do you want to repair it?"));
  FConsole.ShowWarning("dropped without a terminal");
}

TEST(Interaction, InstalledOneIsAskedUntilRemoved) {
  struct TScripted : TVZInteraction {
    std::optional<std::string> AskPassword(int) override { return "x"; }
    bool AskYesNo(std::string_view) override { return true; }
    void ShowInformation(std::string_view) override {}
    void ShowWarning(std::string_view) override {}
  } scripted;
  // SetCurrentInteraction returns the previous interaction; putting it back removes the scripted
  // one.
  TVZInteraction* previous = SetCurrentInteraction(&scripted);
  EXPECT_EQ(&CurrentInteraction(), &scripted);
  SetCurrentInteraction(previous);
  EXPECT_NE(&CurrentInteraction(), &scripted);
}

}  // namespace
}  // namespace vz
