/*
 * Tests the process-wide session list, which starts with a default session, together with the
 * sessions' name rules and database registration. The tests share that global state: the session
 * opened in the first stays in the list, and the second closes and reopens the default session.
 * Names are matched without regard to case throughout, and duplicates are refused when the name is
 * set.
 */
#include "access/components/session.h"

#include <gtest/gtest.h>

#include "access/components/database.h"
#include "support/engine_error.h"

namespace vz {
namespace {

TEST(SessionList, DefaultSessionFromTheStartAndLookupsIgnoringCase) {
  TVZSessionList& list = Sessions();
  EXPECT_EQ(Session().GetSessionName(), "Default");
  EXPECT_TRUE(Session().IsDefault());
  // An empty name finds the default session.
  EXPECT_EQ(list.FindSession(""), &Session());
  EXPECT_EQ(list.FindSession("DEFAULT"), &Session());
  EXPECT_EQ(list.FindSession("Other"), nullptr);
  test::ExpectEngineError([&] { list.GetSessionByName("Other"); }, 20002,
                          "Invalid session name 'Other' - Native error: 20002");

  TVZSession& other = list.OpenSession("Other");
  EXPECT_TRUE(other.GetActive());
  EXPECT_FALSE(other.IsDefault());
  EXPECT_EQ(&list.GetSessionByName("other"), &other);
  // OpenSession with an existing name in another case returns that session, which stays current.
  EXPECT_EQ(&list.OpenSession("OTHER"), &other);
  EXPECT_EQ(list.GetSessionNames(), (std::vector<std::string>{"Default", "Other"}));
  EXPECT_EQ(list.GetCurrentSession(), &other);
}

TEST(SessionList, EngineManagerExistsOnlyWhileTheDefaultSessionIsActive) {
  // Closing the default session removes the engine manager, so asking for it fails with 20007
  // until the session is opened again.
  Session().Close();
  test::ExpectEngineError([] { Sessions().GetEngineSessionManager(); }, 20007,
                          "Database Engine is not initialized");
  Session().Open();
  TVZSessionComponentManager* shared = &Sessions().GetEngineSessionManager();
  EXPECT_EQ(Session().GetHandle(), shared);
  TVZSession own;
  own.SetSessionName("Own");
  own.Open();
  // A session of its own gets a separate handle; closing it makes the default session current
  // again.
  EXPECT_NE(own.GetHandle(), shared);
  own.Close();
  EXPECT_EQ(Sessions().GetCurrentSession(), &Session());
}

TEST(Session, NameRules) {
  TVZSession session;
  EXPECT_THROW(session.Open(), EVZComponentError);  // "Session name missing"
  session.SetSessionName("Work");
  TVZSession second;
  try {
    // The duplicate is refused when the name is set, before either session is opened.
    second.SetSessionName("work");
    ADD_FAILURE() << "duplicate name taken";
  } catch (const EVZComponentError& error) {
    EXPECT_STREQ(error.what(), "Duplicate session name 'work'");
  }
  session.Open();
  try {
    session.SetSessionName("Elsewhere");
    ADD_FAILURE() << "renamed while active";
  } catch (const EVZComponentError& error) {
    EXPECT_STREQ(error.what(), "Cannot perform this operation on an active session");
  }
}

TEST(Session, DatabasesRegisterAndNotify) {
  std::vector<std::string> events;
  Session().SetOnDBNotify([&](TVZDatabaseEvent event, TVZDatabase& database) {
    events.push_back(std::to_string(static_cast<int>(event)) + database.GetDatabaseName());
  });
  {
    TVZDatabase b;
    b.SetDatabaseName("B");
    TVZDatabase a;
    a.SetDatabaseName("A");
    EXPECT_EQ(Session().FindDatabase("b"), &b);
    // Names come back as A, B although b was created first.
    EXPECT_EQ(Session().GetDatabaseNames(), (std::vector<std::string>{"A", "B"}));
    TVZDatabase duplicate;
    duplicate.SetName("Second");
    try {
      duplicate.SetDatabaseName("a");
      ADD_FAILURE() << "duplicate database name taken";
    } catch (const EVZComponentError& error) {
      EXPECT_STREQ(error.what(), "Second: Duplicate database name 'a'");
    }
  }
  Session().SetOnDBNotify(nullptr);
  // dbAdd (2) on creation with no name yet, dbRemove (3) when destroyed.
  EXPECT_EQ(events, (std::vector<std::string>{"2", "2", "2", "3", "3A", "3B"}));
}

}  // namespace
}  // namespace vz
