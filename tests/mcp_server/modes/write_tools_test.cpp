// The five mode write tools on a real user database and mode-file store, with
// the events and notices the FakeDesktop records.
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mcp_server/modes/common.h"
#include "mode_files/commands/upload.h"
#include "modes_fixture.h"

namespace modes_test {
namespace {

// Builds values that sit on or just past a length limit, so repeat("x", 20'001) is one character
// too long for a prompt. A count of zero gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Tells a limit counted in characters from one counted in bytes: 60 of these are 120 bytes and
// must still be accepted as a name.
const std::string e_acute = "\xC3\xA9";  // two bytes, one character

// Adds row counts that read two different stores: modes are in the user's database, their files in
// the mode-file store. A delete therefore has to be checked in both.
class ModeWriteTest : public ModesToolTest {
 protected:
  std::int64_t mode_count() { return user_int("SELECT COUNT(*) FROM custom_modes"); }
  // The id is pasted between single quotes in the SQL, so it must not contain one itself.
  std::int64_t note_count(const std::string& mode_id) {
    return mode_files_test::store_int("SELECT COUNT(*) FROM mode_files WHERE mode_id = '" +
                                      mode_id + "'");
  }
};

TEST_F(ModeWriteTest, create_mode_stores_a_new_mode_at_the_end_of_the_list) {
  // With the one existing mode at position 4, the new mode must get 5, the highest position plus
  // one. A position taken from the number of rows would give 1.
  add_custom("custom_old", "Old", "p", "NULL", 4);
  host().clock().advance(std::chrono::milliseconds(5'000));
  // Name and category are sent with white space around them to show that they are stored trimmed.
  // The argument "extra" is unknown to the tool and must be ignored, not refused.
  const Outcome out = call("create_mode", {{"name", "  Board prep \n"},
                                           {"prompt", "Summarise risks."},
                                           {"category", " Leadership "},
                                           {"extra", 1}});
  ASSERT_FALSE(out.is_error) << out.text;
  const std::string id = out.object["mode_id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("custom_[0-9a-f]{32}"))) << id;
  // Comparing the whole object also fails when the tool returns a field more than these two.
  EXPECT_EQ(out.object, json({{"mode_id", id}, {"name", "Board prep"}}));
  const std::string where = " FROM custom_modes WHERE id = '" + id + "'";
  EXPECT_EQ(user_text("SELECT name" + where), "Board prep");
  EXPECT_EQ(user_text("SELECT prompt" + where), "Summarise risks.");
  EXPECT_EQ(user_text("SELECT category" + where), "Leadership");
  EXPECT_EQ(user_int("SELECT position" + where), 5);
  // SQL does the comparison and yields 1 when it holds: a new row carries the same time in both
  // columns.
  EXPECT_EQ(user_int("SELECT created_at = updated_at" + where), 1);
  EXPECT_GT(user_int("SELECT created_at" + where), 0);
  // The event carries no data, only a JSON null, and one create sends it exactly once.
  EXPECT_EQ(emitted("modes:changed"), std::vector<std::string>{"null"});
  EXPECT_TRUE(noticed("Created the mode \"Board prep\"."));
  EXPECT_EQ(audits(), std::vector<std::string>{"create_mode:ok"});
}

TEST_F(ModeWriteTest, create_mode_text_rules) {
  struct Case {
    std::string label;
    std::string name;
    std::string prompt;
    std::optional<std::string> category;
    bool accepted;
    std::string stored_category;  // "NULL" when none is stored
  };
  // Name and prompt are judged after trimming, and the blank name includes a Unicode space outside
  // ASCII. The category never causes a refusal: a blank one or one of 61 characters is dropped and
  // NULL is stored. That differs from update_mode, which cuts a long category to 60 characters.
  const Case cases[] = {
      {"60 two-byte letters", repeat(e_acute, 60), "p", std::nullopt, true, "NULL"},
      {"61 two-byte letters", repeat(e_acute, 61), "p", std::nullopt, false, ""},
      {"empty name", "", "p", std::nullopt, false, ""},
      {"white space name", " \t\xE2\x80\x83", "p", std::nullopt, false, ""},
      {"white space prompt", "A", " \n ", std::nullopt, false, ""},
      {"longest prompt", "A", repeat("x", 20'000), std::nullopt, true, "NULL"},
      {"prompt too long", "A", repeat("x", 20'001), std::nullopt, false, ""},
      {"61-character category", "A", "p", repeat("c", 61), true, "NULL"},
      {"white space category", "A", "p", "   ", true, "NULL"},
      {"60-character category", "A", "p", repeat(e_acute, 60), true, repeat(e_acute, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The queries below have no WHERE clause, so the table may hold only the mode of the current
    // case.
    user_exec("DELETE FROM custom_modes");
    json arguments = {{"name", c.name}, {"prompt", c.prompt}};
    // Without a category the key is left out altogether, which tests a missing argument and not a
    // null one.
    if (c.category) arguments["category"] = *c.category;
    const Outcome out = call("create_mode", arguments);
    EXPECT_EQ(out.is_error, !c.accepted) << out.text;
    if (!c.accepted) {
      // One message covers both fields here, whichever is wrong; update_mode names the field.
      EXPECT_EQ(out.error_code(), "invalid_params");
      EXPECT_EQ(out.message(),
                "name (1-60 characters) and prompt (1-20,000 characters) are required.");
      EXPECT_EQ(mode_count(), 0);
      // A refusal for bad arguments is audited by create_mode, while update_mode leaves no entry
      // for the same code. The list holds one entry in each round because audits() gives what was
      // recorded since it was last read.
      EXPECT_EQ(audits(), std::vector<std::string>{"create_mode:invalid_params"});
      continue;
    }
    EXPECT_EQ(user_text("SELECT COALESCE(category, 'NULL') FROM custom_modes"), c.stored_category);
    EXPECT_EQ(audits(), std::vector<std::string>{"create_mode:ok"});
  }
  // Only the accepted calls announced a change.
  EXPECT_EQ(emitted("modes:changed").size(), 5u);
}

TEST_F(ModeWriteTest, concurrent_creates_get_their_own_ids_and_positions) {
  constexpr int writers = 6;
  // Sized before the threads start, so each thread writes only its own element and needs no lock.
  // A failed create leaves its string empty, which the last check finds.
  std::vector<std::string> ids(writers);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) {
    // The index is copied because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      const Outcome out =
          call("create_mode", {{"name", "Mode " + std::to_string(i)}, {"prompt", "p"}});
      if (!out.is_error) ids[static_cast<std::size_t>(i)] = out.object["mode_id"];
      // Counted after the id is stored, and for failed calls too, so that an error cannot keep the
      // loop below waiting for a sixth finish.
      ++finished;
      // Wakes the loop below so that it sees the count.
      (void)desktop_->post_to_main([] {});
    });
  }
  // Window work asked for from the tool threads (the notices) runs on this
  // thread's loop.
  // The guard time only ends a hang, it measures nothing.
  ASSERT_TRUE(
      desktop_->run_until([&] { return finished.load() == writers; }, std::chrono::minutes(2)));
  // Joined only after the loop has seen all writers finish, since this thread runs no posted work
  // while it is blocked in a join. The joins also make the ids written by the threads visible
  // here.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(user_int("SELECT COUNT(DISTINCT id) FROM custom_modes"), writers);
  // Six different positions with a minimum of 0 and a maximum of 5 can only be 0 to 5 without a
  // gap. Two creates that read the same highest position would show up here as a duplicate.
  EXPECT_EQ(user_int("SELECT COUNT(DISTINCT position) FROM custom_modes"), writers);
  EXPECT_EQ(user_int("SELECT MIN(position) FROM custom_modes"), 0);
  EXPECT_EQ(user_int("SELECT MAX(position) FROM custom_modes"), writers - 1);
  for (const std::string& id : ids) EXPECT_FALSE(id.empty());
}

TEST_F(ModeWriteTest, update_mode_replaces_what_is_given_and_keeps_the_rest) {
  struct Case {
    std::string label;
    json arguments;                      // mode_id added
    std::string name, prompt, category;  // stored afterwards ("NULL": none)
  };
  // A null field means the same as a missing one, so null cannot clear a category. White space
  // does clear it, but stores an empty string and not NULL, which is why the expected value is ""
  // there. The 100-character category is cut to its first 60.
  const Case cases[] = {
      {"nothing given", json::object(), "Old", "Old prompt", "NULL"},
      {"name trimmed", {{"name", "  New  "}}, "New", "Old prompt", "NULL"},
      {"prompt", {{"prompt", "New prompt"}}, "Old", "New prompt", "NULL"},
      {"null fields count as not given",
       {{"name", nullptr}, {"category", nullptr}},
       "Old",
       "Old prompt",
       "NULL"},
      {"white space category", {{"category", "  "}}, "Old", "Old prompt", ""},
      {"long category cut", {{"category", repeat("k", 100)}}, "Old", "Old prompt", repeat("k", 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    user_exec("DELETE FROM custom_modes");
    // Each case starts from the same row again, since the edit of the case before has changed it.
    add_custom("custom_a", "Old", "Old prompt", "NULL", 3);
    const std::int64_t before = user_int("SELECT updated_at FROM custom_modes");
    // Moves the test clock on by a second so that the new updated_at must be strictly greater than
    // the old one.
    host().clock().advance(std::chrono::milliseconds(1'000));
    json arguments = c.arguments;
    arguments["mode_id"] = "custom_a";
    // Events of earlier cases are still recorded, so only the increase by one can be checked.
    const std::size_t events_before = emitted("modes:changed").size();
    const Outcome out = call("update_mode", arguments);
    ASSERT_FALSE(out.is_error) << out.text;
    EXPECT_EQ(out.object, json({{"mode_id", "custom_a"}, {"name", c.name}}));
    EXPECT_EQ(user_text("SELECT name FROM custom_modes"), c.name);
    EXPECT_EQ(user_text("SELECT prompt FROM custom_modes"), c.prompt);
    EXPECT_EQ(user_text("SELECT COALESCE(category, 'NULL') FROM custom_modes"), c.category);
    EXPECT_GT(user_int("SELECT updated_at FROM custom_modes"), before);
    // An edit must not move the mode in the list or change when it was created. The row began at
    // position 3 with created_at 1000.
    EXPECT_EQ(user_int("SELECT position FROM custom_modes"), 3);
    EXPECT_EQ(user_int("SELECT created_at FROM custom_modes"), 1000);
    // This holds for the case with nothing given too: a call with only the mode_id counts as an
    // edit, with a new updated_at, an event and a notice.
    EXPECT_EQ(emitted("modes:changed").size(), events_before + 1);
    EXPECT_TRUE(noticed("Edited the mode \"" + c.name + "\"."));
    EXPECT_EQ(audits(), std::vector<std::string>{"update_mode:ok"});
  }
}

// The cases above start without a category, so they cannot tell keeping it from clearing it. This
// one starts with a stored value.
TEST_F(ModeWriteTest, update_mode_keeps_a_stored_category_when_none_is_given) {
  // The category is passed as a piece of SQL, so a text needs its own single quotes where NULL has
  // none.
  add_custom("custom_a", "Old", "p", "'Kept'", 0);
  ASSERT_FALSE(call("update_mode", {{"mode_id", "custom_a"}, {"name", "New"}}).is_error);
  EXPECT_EQ(user_text("SELECT category FROM custom_modes"), "Kept");
}

TEST_F(ModeWriteTest, update_mode_refusals) {
  add_custom("custom_a", "Old", "p", "NULL", 0);
  struct Case {
    std::string label;
    json arguments;
    std::string code, message;
    std::vector<std::string> audit;
  };
  // Refusals that follow from the arguments alone, including a built-in id, leave no audit entry;
  // a mode that was looked up and not found does. The name is checked before the prompt, so with
  // both wrong only the name is reported. Built-in ids match by exact case, so "General" goes on
  // to the lookup and fails there.
  const Case cases[] = {
      {"name too long",
       {{"mode_id", "custom_a"}, {"name", repeat(e_acute, 61)}},
       "invalid_params",
       "name must be 1-60 characters.",
       {}},
      {"empty name",
       {{"mode_id", "custom_a"}, {"name", " "}},
       "invalid_params",
       "name must be 1-60 characters.",
       {}},
      {"prompt too long",
       {{"mode_id", "custom_a"}, {"prompt", repeat("x", 20'001)}},
       "invalid_params",
       "prompt must be 1-20,000 characters.",
       {}},
      {"both wrong: the name is named",
       {{"mode_id", "custom_a"}, {"name", ""}, {"prompt", ""}},
       "invalid_params",
       "name must be 1-60 characters.",
       {}},
      {"built-in",
       {{"mode_id", "general"}, {"name", "Mine"}},
       "not_allowed",
       "Built-in modes cannot be edited.",
       {}},
      {"other case is no built-in id",
       {{"mode_id", "General"}},
       "not_found",
       "No mode with that id.",
       {"update_mode:not_found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome out = call("update_mode", c.arguments);
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.error_code(), c.code);
    EXPECT_EQ(out.message(), c.message);
    EXPECT_EQ(audits(), c.audit);
  }
  // The query has no WHERE clause because custom_a is the only row, and none of the refused edits
  // may have touched it.
  EXPECT_EQ(user_text("SELECT name FROM custom_modes"), "Old");
  EXPECT_TRUE(emitted("modes:changed").empty());
}

TEST_F(ModeWriteTest, delete_mode_removes_the_mode_and_its_files) {
  add_custom("custom_a", "Doomed", "p", "NULL", 0);
  add_custom("custom_b", "Stays", "p", "NULL", 1);
  // Both modes get a note, so a delete that takes too many files is noticed as well as one that
  // takes too few.
  for (const char* mode : {"custom_a", "custom_b"}) {
    auto note = mode_files::commands::create_mode_markdown_blocking(
        mcp_server::modes::files_app(app_tools_), mode, "# Notes", "notes");
    ASSERT_TRUE(note.has_value()) << note.error();
  }
  const Outcome out = call("delete_mode", {{"mode_id", "custom_a"}});
  ASSERT_FALSE(out.is_error) << out.text;
  EXPECT_EQ(out.object, json({{"deleted", "custom_a"}}));
  EXPECT_EQ(user_int("SELECT COUNT(*) FROM custom_modes WHERE id = 'custom_a'"), 0);
  EXPECT_EQ(mode_count(), 1);
  EXPECT_EQ(note_count("custom_a"), 0);
  EXPECT_EQ(note_count("custom_b"), 1);
  EXPECT_EQ(emitted("modes:changed"), std::vector<std::string>{"null"});
  // The result holds only the id, but the notice shows the mode's name, which is no longer in the
  // table once the delete is done.
  EXPECT_TRUE(noticed("Deleted the mode \"Doomed\" and its files."));
  EXPECT_EQ(audits(), std::vector<std::string>{"delete_mode:ok"});
}

TEST_F(ModeWriteTest, delete_mode_refusals_delete_nothing) {
  add_custom("custom_a", "A", "p", "NULL", 0);
  // Gives the built-in mode a file, so that a refusal which had already deleted files would be
  // seen in the count at the end.
  auto note = mode_files::commands::create_mode_markdown_blocking(
      mcp_server::modes::files_app(app_tools_), "general", "# Notes", "notes");
  ASSERT_TRUE(note.has_value()) << note.error();
  struct Case {
    std::string mode_id, code, message;
    std::vector<std::string> audit;
  };
  // The built-in id is refused without an audit entry, the missing one after a lookup and with an
  // entry, as in update_mode.
  const Case cases[] = {
      {"general", "not_allowed", "Built-in modes cannot be deleted.", {}},
      {"custom_missing", "not_found", "No mode with that id.", {"delete_mode:not_found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_id);
    const Outcome out = call("delete_mode", {{"mode_id", c.mode_id}});
    EXPECT_EQ(out.error_code(), c.code);
    EXPECT_EQ(out.message(), c.message);
    EXPECT_EQ(audits(), c.audit);
  }
  EXPECT_EQ(mode_count(), 1);
  EXPECT_EQ(note_count("general"), 1);
  EXPECT_TRUE(emitted("modes:changed").empty());
}

TEST_F(ModeWriteTest, delete_mode_keeps_the_mode_when_its_files_cannot_be_deleted) {
  add_custom("custom_a", "A", "p", "NULL", 0);
  // The note is needed for the failure: the trigger below fires for each deleted row, so without a
  // file the delete would go through.
  auto note = mode_files::commands::create_mode_markdown_blocking(
      mcp_server::modes::files_app(app_tools_), "custom_a", "# Notes", "notes");
  ASSERT_TRUE(note.has_value()) << note.error();
  // Makes only the deletion of files fail; the row in custom_modes could still be deleted. The
  // test thus shows that a mode is not lost while its files remain.
  ASSERT_TRUE(
      mode_files_test::store_exec("CREATE TRIGGER test_keep_files BEFORE DELETE ON mode_files "
                                  "BEGIN SELECT RAISE(ABORT, 'kept'); END;")
          .has_value());
  const Outcome out = call("delete_mode", {{"mode_id", "custom_a"}});
  EXPECT_EQ(out.error_code(), "failed");
  // The caller gets the general failure text, and the audit entry says "error" rather than naming
  // a refusal.
  EXPECT_EQ(out.message(), mcp_server::modes::failed_text);
  EXPECT_EQ(mode_count(), 1);
  EXPECT_TRUE(emitted("modes:changed").empty());
  EXPECT_EQ(audits(), std::vector<std::string>{"delete_mode:error"});
}

TEST_F(ModeWriteTest, create_mode_note_stores_a_markdown_file) {
  add_custom("custom_a", "Pricing calls", "p", "NULL", 0);
  struct Case {
    std::string mode_id, filename, stored, mode_name;
  };
  // The ending .md is added when it is missing and not doubled when it is there, and the name is
  // trimmed first. A built-in mode cannot be edited but does accept notes, and the notice shows
  // its display name.
  const Case cases[] = {
      {"custom_a", "pricing", "pricing.md", "Pricing calls"},
      {"custom_a", "  notes.md ", "notes.md", "Pricing calls"},
      {"general", "agenda", "agenda.md", "General"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    const Outcome out =
        call("create_mode_note",
             {{"mode_id", c.mode_id}, {"filename", c.filename}, {"content", "\n  # Prices\n\n"}});
    ASSERT_FALSE(out.is_error) << out.text;
    EXPECT_EQ(out.object["filename"], c.stored);
    const std::string file_id = out.object["file_id"];
    // All conditions are in one query, so a count of 1 means that the returned id belongs to a row
    // with the right mode, name and size. The content is trimmed before it is stored: "# Prices"
    // is 8 bytes.
    EXPECT_EQ(mode_files_test::store_int("SELECT COUNT(*) FROM mode_files WHERE id = '" + file_id +
                                         "' AND mode_id = '" + c.mode_id + "' AND filename = '" +
                                         c.stored + "' AND size_bytes = 8"),
              1);
    EXPECT_TRUE(noticed("Added the note \"" + c.stored + "\" to \"" + c.mode_name + "\"."));
    EXPECT_EQ(audits(), std::vector<std::string>{"create_mode_note:ok"});
  }
  // A new note counts as a change of the modes, one event for each of the three.
  EXPECT_EQ(emitted("modes:changed").size(), 3u);
}

TEST_F(ModeWriteTest, create_mode_note_refusals) {
  // A mode holds at most max_files_per_mode uploaded files.
  add_custom("custom_full", "Full", "p", "NULL", 0);
  // The files are stored directly and not through the tool, so they add no events or audit entries
  // that would disturb the checks below.
  for (int i = 0; i < mode_files::commands::max_files_per_mode; ++i) {
    auto note = mode_files::commands::create_mode_markdown_blocking(
        mcp_server::modes::files_app(app_tools_), "custom_full", "x", "n" + std::to_string(i));
    ASSERT_TRUE(note.has_value()) << note.error();
  }
  const std::string params_text =
      "filename (1-120 characters) and content (1-200,000 characters) are required.";
  struct Case {
    std::string label;
    json arguments;
    std::string code, message;
    std::vector<std::string> audit;
  };
  const Case cases[] = {
      {"empty filename",
       {{"mode_id", "general"}, {"filename", " "}, {"content", "x"}},
       "invalid_params",
       params_text,
       {}},
      {"filename too long",
       {{"mode_id", "general"}, {"filename", repeat("f", 121)}, {"content", "x"}},
       "invalid_params",
       params_text,
       {}},
      {"white space content",
       {{"mode_id", "general"}, {"filename", "a"}, {"content", "\n\t"}},
       "invalid_params",
       params_text,
       {}},
      {"content too long",
       {{"mode_id", "general"}, {"filename", "a"}, {"content", repeat("x", 200'001)}},
       "invalid_params",
       params_text,
       {}},
      {"unknown mode",
       {{"mode_id", "custom_missing"}, {"filename", "a"}, {"content", "x"}},
       "not_found",
       "No mode with that id.",
       {"create_mode_note:not_found"}},
      {"nothing left of the name",
       {{"mode_id", "general"}, {"filename", "???"}, {"content", "x"}},
       "refused",
       "filename is empty after sanitisation",
       {"create_mode_note:refused"}},
      {"file limit",
       {{"mode_id", "custom_full"}, {"filename", "more"}, {"content", "x"}},
       "refused",
       "File limit reached: a mode can have up to 10 files. Delete a file to add another.",
       {"create_mode_note:refused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome out = call("create_mode_note", c.arguments);
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.error_code(), c.code);
    EXPECT_EQ(out.message(), c.message);
    EXPECT_EQ(audits(), c.audit);
  }
  // Five of the refused calls named this mode, and none may have left a file behind.
  EXPECT_EQ(note_count("general"), 0);
  EXPECT_TRUE(emitted("modes:changed").empty());
}

TEST_F(ModeWriteTest, set_meeting_mode_asks_the_interface_to_switch) {
  add_custom("custom_a", "Pricing calls", "p", "NULL", 0);
  struct Case {
    std::string mode_id, name;
  };
  const Case cases[] = {{"sales", "Sales"}, {"custom_a", "Pricing calls"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_id);
    const Outcome out = call("set_meeting_mode", {{"mode_id", c.mode_id}});
    ASSERT_FALSE(out.is_error) << out.text;
    EXPECT_EQ(out.object, json({{"mode_id", c.mode_id}, {"name", c.name}}));
    // The payload is the id as a JSON string, so the recorded text includes the quotes. Events add
    // up over the cases, hence the last one is compared.
    EXPECT_EQ(emitted("mcp:set-meeting-mode").back(), json(c.mode_id).dump());
    EXPECT_TRUE(noticed("Switched the meeting mode to \"" + c.name + "\"."));
    EXPECT_EQ(audits(), std::vector<std::string>{"set_meeting_mode:ok"});
  }
  // Choosing a mode changes no mode.
  EXPECT_TRUE(emitted("modes:changed").empty());
}

TEST_F(ModeWriteTest, set_meeting_mode_of_an_unknown_mode_sends_nothing) {
  // "Sales" is the display name of the mode whose id is "sales". Names are not accepted in place
  // of ids, and case matters.
  const Outcome out = call("set_meeting_mode", {{"mode_id", "Sales"}});
  EXPECT_EQ(out.error_code(), "not_found");
  EXPECT_EQ(out.message(), "No mode with that id.");
  EXPECT_TRUE(emitted("mcp:set-meeting-mode").empty());
  EXPECT_EQ(audits(), std::vector<std::string>{"set_meeting_mode:not_found"});
}

TEST_F(ModeWriteTest, an_unreadable_user_database_is_answered_as_failed) {
  add_custom("custom_a", "A", "p", "NULL", 0);
  // The mode is added before signing out, because afterwards the user database cannot be reached.
  host().sign_out();
  struct Case {
    std::string_view tool;
    json arguments;
  };
  // The arguments are ones the tools accept, so the answer can only come from the database. For
  // update_mode the id alone is enough.
  const Case cases[] = {
      {"create_mode", {{"name", "N"}, {"prompt", "p"}}},
      {"update_mode", {{"mode_id", "custom_a"}}},
      {"delete_mode", {{"mode_id", "custom_a"}}},
      {"create_mode_note", {{"mode_id", "custom_a"}, {"filename", "a"}, {"content", "x"}}},
      {"set_meeting_mode", {{"mode_id", "custom_a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const Outcome out = call(c.tool, c.arguments);
    EXPECT_EQ(out.error_code(), "failed");
    EXPECT_EQ(out.message(), mcp_server::modes::failed_text);
    // The calls are audited even while nobody is signed in, as errors and not as "not_found": an
    // unreadable database must not look like a missing mode.
    EXPECT_EQ(audits(), std::vector<std::string>{std::string(c.tool) + ":error"});
  }
  // Signing in again is needed to count the modes, and shows that the failed delete left the row
  // in place.
  host().sign_in("alice", mode_files_test::alice_key);
  EXPECT_EQ(mode_count(), 1);
  EXPECT_TRUE(emitted("modes:changed").empty());
}

}  // namespace
}  // namespace modes_test
