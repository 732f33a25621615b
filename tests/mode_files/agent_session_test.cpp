// Agent sessions of connected folders on a real store: attaching, replacing and
// detaching a folder's chat, the meeting copies it remembers, the listings by
// folder and by mode, and what happens without a folder row or an open store.
#include "mode_files/agent_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mode_files/storage/connection.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files_fixture.h"
#include "rag/lifecycle.h"

namespace agent_session_test {

namespace as = mode_files::agent_session;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using mode_files_test::store_exec;
using mode_files_test::store_int;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class AgentSessionTest : public ModeFilesTest {
 protected:
  void SetUp() override {
    ModeFilesTest::SetUp();
    add_folder("d1", "m1", "/work/p1");
    add_folder("d2", "m1", "/work/p2");
    add_folder("d3", "m2", "/work/p3");
  }
  static void add_folder(const std::string& id, const std::string& mode, const std::string& path) {
    ASSERT_TRUE(storage::insert_mode_directory({.id = id,
                                                .mode_id = mode,
                                                .dir_path = path,
                                                .file_count = 0,
                                                .status = "indexed",
                                                .error_message = std::nullopt,
                                                .created_at = 1})
                    .has_value());
  }
  static as::AttachedSession expected(std::string dir, std::string mode, std::string path,
                                      std::string session, bool fork = true,
                                      std::optional<std::string> copy = std::nullopt) {
    std::string title = "Title " + session;
    return {.directory_id = std::move(dir),
            .mode_id = std::move(mode),
            .dir_path = std::move(path),
            .agent = "claude",
            .session_id = std::move(session),
            .title = std::move(title),
            .fork = fork,
            .copy_id = std::move(copy)};
  }
  static Result<as::AttachedSession> attach(std::string_view dir, const std::string& session,
                                            bool fork = true) {
    return as::attach(dir, "claude", session, "Title " + session, fork);
  }
};

TEST_F(AgentSessionTest, an_attached_chat_reads_back_by_folder_and_by_mode) {
  const auto attached = attach("d1", "s1");
  ASSERT_TRUE(attached.has_value()) << attached.error();
  EXPECT_EQ(*attached, expected("d1", "m1", "/work/p1", "s1"));
  ASSERT_TRUE(attach("d2", "s2", false).has_value());
  ASSERT_TRUE(attach("d3", "s3").has_value());

  const auto one = as::for_directory("d2");
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(*one, expected("d2", "m1", "/work/p2", "s2", false));
  const auto mode = as::for_mode("m1");
  ASSERT_TRUE(mode.has_value()) << mode.error();
  EXPECT_THAT(*mode, UnorderedElementsAre(expected("d1", "m1", "/work/p1", "s1"),
                                          expected("d2", "m1", "/work/p2", "s2", false)));
  const auto path = as::directory_path("d3");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, "/work/p3");
}

TEST_F(AgentSessionTest, lookups_without_an_attachment_or_folders_are_empty) {
  const auto none = as::for_directory("d1");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
  const auto empty = as::for_mode("no-such-mode");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(as::detach("d1").has_value());
  EXPECT_TRUE(as::meeting_copies().empty());
}

TEST_F(AgentSessionTest, a_folder_that_is_not_connected_is_refused_and_nothing_is_written) {
  const auto attached = attach("gone", "s1");
  ASSERT_FALSE(attached.has_value());
  EXPECT_EQ(attached.error(), as::not_connected_text);
  EXPECT_EQ(as::directory_path("gone").error(), as::not_connected_text);
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_agent_sessions"), 0);
}

TEST_F(AgentSessionTest, attaching_again_replaces_the_chat_and_forgets_the_folder_copy) {
  ASSERT_TRUE(attach("d1", "s1").has_value());
  ASSERT_TRUE(as::set_copy("d1", "copy-1").has_value());
  EXPECT_EQ(as::for_directory("d1")->value().copy_id, "copy-1");
  ASSERT_TRUE(store_exec("UPDATE mode_agent_sessions SET created_at = 5").has_value());

  ASSERT_TRUE(attach("d1", "s2", false).has_value());
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_agent_sessions"), 1);
  EXPECT_EQ(*as::for_directory("d1"), expected("d1", "m1", "/work/p1", "s2", false));
  EXPECT_GT(store_int("SELECT created_at FROM mode_agent_sessions"), 5);
  EXPECT_THAT(as::meeting_copies(), ElementsAre("copy-1"));
}

TEST_F(AgentSessionTest, a_copy_is_remembered_once_even_without_an_attachment) {
  ASSERT_TRUE(as::set_copy("d1", "copy-1").has_value());
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_agent_sessions"), 0);
  ASSERT_TRUE(store_exec("UPDATE lumivar_meeting_copies SET created_at = 7").has_value());
  ASSERT_TRUE(as::set_copy("d2", "copy-1").has_value());
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM lumivar_meeting_copies"), 1);
  EXPECT_EQ(store_int("SELECT created_at FROM lumivar_meeting_copies"), 7);
  EXPECT_THAT(as::meeting_copies(), ElementsAre("copy-1"));
}

TEST_F(AgentSessionTest, detaching_keeps_the_copies_and_an_orphaned_attachment_is_hidden) {
  ASSERT_TRUE(attach("d1", "s1").has_value());
  ASSERT_TRUE(as::set_copy("d1", "copy-1").has_value());
  ASSERT_TRUE(as::detach("d1").has_value());
  EXPECT_EQ(*as::for_directory("d1"), std::nullopt);
  EXPECT_THAT(as::meeting_copies(), ElementsAre("copy-1"));

  ASSERT_TRUE(attach("d2", "s2").has_value());
  ASSERT_TRUE(store_exec("DELETE FROM mode_directories WHERE id = 'd2'").has_value());
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_agent_sessions"), 1);
  EXPECT_EQ(*as::for_directory("d2"), std::nullopt);
  EXPECT_TRUE(as::for_mode("m1")->empty());
}

TEST_F(AgentSessionTest, stored_values_read_as_the_record_expects) {
  ASSERT_TRUE(attach("d1", "s1").has_value());
  ASSERT_TRUE(store_exec("UPDATE mode_agent_sessions SET fork = 7").has_value());
  EXPECT_TRUE(as::for_directory("d1")->value().fork);
  ASSERT_TRUE(store_exec("UPDATE mode_agent_sessions SET fork = 0").has_value());
  EXPECT_FALSE(as::for_directory("d1")->value().fork);

  // One bad row fails the whole list.
  ASSERT_TRUE(attach("d2", "s2").has_value());
  ASSERT_TRUE(store_exec("UPDATE mode_agent_sessions SET fork = 'yes' WHERE directory_id = 'd2'")
                  .has_value());
  const auto mode = as::for_mode("m1");
  ASSERT_FALSE(mode.has_value());
  EXPECT_THAT(mode.error(), ::testing::StartsWith("read attached session: "));

  // A copy id that is not text is left out of the set.
  ASSERT_TRUE(
      store_exec("INSERT INTO lumivar_meeting_copies VALUES (X'00ff', 1), ('c', 1)").has_value());
  EXPECT_THAT(as::meeting_copies(), ElementsAre("c"));
}

TEST_F(AgentSessionTest, without_an_open_store_operations_fail_and_copies_are_empty) {
  ASSERT_TRUE(as::set_copy("d1", "copy-1").has_value());
  rag::commands::reset_rag_state();
  const storage::NoOpenScope no_open;
  EXPECT_TRUE(as::meeting_copies().empty());
  const auto attached = attach("d1", "s1");
  ASSERT_FALSE(attached.has_value());
  EXPECT_EQ(attached.error(), storage::not_initialized_text);
  EXPECT_FALSE(as::for_mode("m1").has_value());
}

}  // namespace agent_session_test
