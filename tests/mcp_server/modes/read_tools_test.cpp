// The mode lookup and the three read tools on a real user database and mode-file
// store.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/utf8.h"
#include "mcp_server/modes/common.h"
#include "mode_files/commands/upload.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"
#include "modes_fixture.h"

namespace modes_test {
namespace {

namespace fs = std::filesystem;
using mcp_server::modes::find_mode;

// These tests set up modes, files and folders in the signed-in user's database, call the lookup or
// a read tool, and check the answer together with the audit entry it leaves. Notes go through the
// store's own command and so have a real stored copy, while rows written directly can describe
// states that command would not produce on request, such as a missing file or a deleted mode.
// Signing the host out makes the database unavailable, which separates "not found" from "could not
// look".
class ModeReadTest : public ModesToolTest {
 protected:
  // A note stored in the mode through the store's own command; its id.
  std::string store_note(const std::string& mode_id, const std::string& name,
                         const std::string& content) {
    auto stored = mode_files::commands::create_mode_markdown_blocking(
        mcp_server::modes::files_app(app_tools_), mode_id, content, name);
    // A failure is recorded without ending the test, because ASSERT macros cannot be used in a
    // function that returns a value; the caller then goes on with an empty id.
    EXPECT_TRUE(stored.has_value()) << stored.error();
    return stored.has_value() ? stored->id : "";
  }
  // A file row written directly, for a stored copy at `path` of type `mime`.
  void add_file_row(const std::string& id, const std::string& mode_id, const std::string& mime,
                    const fs::path& path) {
    // Nothing here looks at the file itself, so the row may name a path that does not exist. The
    // size is fixed at 4, which matches the four-byte contents the tests write.
    const Status added =
        mode_files::storage::insert_mode_file({.id = id,
                                               .mode_id = mode_id,
                                               .filename = path.filename().string(),
                                               .mime = mime,
                                               .size_bytes = 4,
                                               .local_path = path.string(),
                                               .status = "ready",
                                               .created_at = 5});
    ASSERT_TRUE(added.has_value()) << added.error();
  }
  fs::path write_file(const std::string& name, const std::string& bytes) {
    const fs::path path = app_dir_.path() / name;
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // path is returned. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(ModeReadTest, find_mode_tries_built_in_ids_first_and_compares_exactly) {
  add_custom("custom_a", "Pricing calls", "Ask about budget", "'Sales'", 0);
  // This row uses the id of a built-in mode. The lookup for "sales" below must give the built-in
  // "Sales", never "Shadowed".
  add_custom("sales", "Shadowed", "never found", "NULL", 1);
  struct Case {
    std::string_view id;
    bool found;
    bool built_in;
    std::string_view name;
  };
  const Case cases[] = {
      {"general", true, true, "General"},
      {"looking_for_work", true, true, "Looking for work"},
      {"sales", true, true, "Sales"},
      {"custom_a", true, false, "Pricing calls"},
      {"General", false, false, ""},
      {"custom_a ", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The result has two layers: the outer one says whether the lookup could be done, the inner
    // one whether a mode was found. An unknown id is therefore a success holding nothing.
    auto owner = find_mode(app_tools_, c.id);
    ASSERT_TRUE(owner.has_value()) << owner.error();
    ASSERT_EQ(owner->has_value(), c.found);
    auto name = mcp_server::modes::mode_name(app_tools_, c.id);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->has_value(), c.found);
    // For a missing mode the inner values are empty, and the dereferences below would be
    // undefined.
    if (!c.found) continue;
    EXPECT_EQ((*owner)->is_built_in(), c.built_in);
    EXPECT_EQ((*owner)->name(), c.name);
    EXPECT_EQ(**name, c.name);
  }
}

TEST_F(ModeReadTest, built_in_ids_need_no_database) {
  host().sign_out();
  auto built_in = find_mode(app_tools_, "lecture");
  ASSERT_TRUE(built_in.has_value()) << built_in.error();
  EXPECT_TRUE(built_in->has_value());
  // With the user signed out, an id that is not built in needs the database, so this is an error
  // in the outer layer and not an empty result.
  EXPECT_FALSE(find_mode(app_tools_, "custom_a").has_value());
}

TEST_F(ModeReadTest, list_modes_without_custom_modes_lists_the_six_built_in_ones) {
  const Outcome out = call("list_modes");
  ASSERT_FALSE(out.is_error) << out.text;
  const json expected = json::parse(R"([
    {"built_in":true,"mode_id":"general","name":"General"},
    {"built_in":true,"mode_id":"sales","name":"Sales"},
    {"built_in":true,"mode_id":"recruiting","name":"Recruiting"},
    {"built_in":true,"mode_id":"team_meet","name":"Team Meet"},
    {"built_in":true,"mode_id":"looking_for_work","name":"Looking for work"},
    {"built_in":true,"mode_id":"lecture","name":"Lecture"}])");
  // Comparing the whole array also fixes the order and shows that built-in entries carry no
  // category field.
  EXPECT_EQ(out.object["modes"], expected);
  EXPECT_EQ(out.object["untrusted_content"], std::string(mcp_server::tools::untrusted_note));
  EXPECT_EQ(out.object.size(), 2u);
  EXPECT_EQ(audits(), std::vector<std::string>{"list_modes:ok"});
}

TEST_F(ModeReadTest, list_modes_lists_custom_modes_after_built_in_ones_in_position_order) {
  // The row for position 1 is inserted before the one for position 0, so insertion order would
  // give the wrong list.
  add_custom("custom_b", "Second", "p", "''", 1);
  add_custom("custom_a", "First", "secret instructions", "NULL", 0);
  // The list does not hide a custom mode whose id equals a built-in one: "sales" appears at index
  // 1 and again at index 8, although find_mode reaches only the built-in one.
  add_custom("sales", "Own sales", "p", "'x'", 2);
  const Outcome out = call("list_modes");
  ASSERT_FALSE(out.is_error) << out.text;
  const json& modes = out.object["modes"];
  ASSERT_EQ(modes.size(), 9u);
  EXPECT_EQ(modes[1]["mode_id"], "sales");
  // Indexes 0 to 5 are the six built-in modes. The category keeps the difference between NULL,
  // shown as null, and an empty string.
  const json custom = json::array({modes[6], modes[7], modes[8]});
  const json expected = json::parse(R"([
    {"built_in":false,"category":null,"mode_id":"custom_a","name":"First"},
    {"built_in":false,"category":"","mode_id":"custom_b","name":"Second"},
    {"built_in":false,"category":"x","mode_id":"sales","name":"Own sales"}])");
  EXPECT_EQ(custom, expected);
  // The instructions are not part of the list.
  EXPECT_EQ(out.text.find("secret instructions"), std::string::npos);
}

TEST_F(ModeReadTest, get_mode_answers_built_in_and_custom_modes_with_their_files_and_folders) {
  add_custom("custom_a", "Pricing calls", "Ask about budget\nand timing", "NULL", 0);
  const std::string general_file = store_note("general", "agenda", "# Agenda");
  const std::string custom_file = store_note("custom_a", "prices", "# Prices");
  // The folder belongs to "general" only, so the custom mode further down must answer with an
  // empty folder list.
  const Status folder =
      mode_files::storage::insert_mode_directory({.id = "dir-1",
                                                  .mode_id = "general",
                                                  .dir_path = "/home/alice/project",
                                                  .file_count = 3,
                                                  .status = "indexed",
                                                  .created_at = 7});
  ASSERT_TRUE(folder.has_value()) << folder.error();

  const Outcome general = call("get_mode", {{"mode_id", "general"}});
  ASSERT_FALSE(general.is_error) << general.text;
  EXPECT_EQ(general.object["built_in"], true);
  EXPECT_EQ(general.object["name"], "General");
  // A built-in mode still has the prompt and category fields, but both are null.
  EXPECT_TRUE(general.object["prompt"].is_null());
  EXPECT_TRUE(general.object["category"].is_null());
  EXPECT_EQ(general.object["mode_id"], "general");
  ASSERT_EQ(general.object["files"].size(), 1u);
  const json& file = general.object["files"][0];
  EXPECT_EQ(file["file_id"], general_file);
  EXPECT_EQ(file["filename"], "agenda.md");
  // "# Agenda" is 8 bytes long.
  EXPECT_EQ(file["size_bytes"], 8);
  EXPECT_TRUE(file["status"].is_string());
  // Exactly the four fields checked above; the path of the stored copy is not handed out.
  EXPECT_EQ(file.size(), 4u);
  EXPECT_EQ(general.object["folders"], json::parse(R"([{"file_count":3,"folder_id":"dir-1",
      "path":"/home/alice/project","status":"indexed"}])"));
  EXPECT_TRUE(general.object.contains("untrusted_content"));

  const Outcome custom = call("get_mode", {{"mode_id", "custom_a"}});
  ASSERT_FALSE(custom.is_error) << custom.text;
  EXPECT_EQ(custom.object["built_in"], false);
  EXPECT_EQ(custom.object["name"], "Pricing calls");
  EXPECT_EQ(custom.object["prompt"], "Ask about budget\nand timing");
  EXPECT_TRUE(custom.object["category"].is_null());
  ASSERT_EQ(custom.object["files"].size(), 1u);
  EXPECT_EQ(custom.object["files"][0]["file_id"], custom_file);
  EXPECT_EQ(custom.object["folders"], json::array());
  // Nothing read the queue between the two calls, so both entries come back together.
  EXPECT_EQ(audits(), (std::vector<std::string>{"get_mode:ok", "get_mode:ok"}));
}

TEST_F(ModeReadTest, names_that_are_not_utf8_are_shown_with_replacement_characters) {
  // Linux file names are bytes; a JSON text cannot carry the invalid ones.
  const fs::path latin1 = write_file("caf\xE9.txt", "text");
  add_file_row("file-latin1-name", "general", "text/plain", latin1);
  const Status folder =
      mode_files::storage::insert_mode_directory({.id = "dir-latin1",
                                                  .mode_id = "general",
                                                  .dir_path = "/home/alice/caf\xE9",
                                                  .status = "indexed",
                                                  .created_at = 7});
  ASSERT_TRUE(folder.has_value()) << folder.error();

  const Outcome mode = call("get_mode", {{"mode_id", "general"}});
  ASSERT_FALSE(mode.is_error) << mode.text;
  // EF BF BD is the UTF-8 form of U+FFFD; the single bad byte becomes one such character.
  EXPECT_EQ(mode.object["files"][0]["filename"], "caf\xEF\xBF\xBD.txt");
  EXPECT_EQ(mode.object["folders"][0]["path"], "/home/alice/caf\xEF\xBF\xBD");
  const Outcome file = call("read_mode_file", {{"file_id", "file-latin1-name"}});
  ASSERT_FALSE(file.is_error) << file.text;
  EXPECT_EQ(file.object["filename"], "caf\xEF\xBF\xBD.txt");
  // The replacement affects only what is shown. The file is still found under its original bytes,
  // so its content can be read.
  EXPECT_EQ(file.object["content"], "text");
}

TEST_F(ModeReadTest, get_mode_of_an_unknown_id_is_not_found) {
  // "General" differs from a real id only in case, and an empty id is treated like any other
  // unknown one.
  for (const char* id : {"General", "custom_missing", ""}) {
    SCOPED_TRACE(id);
    const Outcome out = call("get_mode", {{"mode_id", id}});
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.error_code(), "not_found");
    EXPECT_EQ(out.message(), "No mode with that id.");
    EXPECT_EQ(audits(), std::vector<std::string>{"get_mode:not_found"});
  }
}

TEST_F(ModeReadTest, read_mode_file_cuts_text_at_the_character_limit_not_bytes) {
  add_custom("custom_a", "A", "p", "NULL", 0);
  const std::string three_bytes = "\xE2\x82\xAC";  // the euro sign
  struct Case {
    std::string name;
    std::string content;
    bool truncated;
  };
  std::string exact;
  // 200,000 euro signs are 600,000 bytes. A limit counted in bytes would cut this text, one
  // counted in characters leaves it whole.
  for (int i = 0; i < 200'000; ++i) exact += three_bytes;
  const Case cases[] = {
      {"exact", exact, false},
      {"one-over", exact + "x", true},
      {"short", "# Hello", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = store_note("custom_a", c.name, c.content);
    const Outcome out = call("read_mode_file", {{"file_id", id}});
    // Only the start of the text is printed, since a failing answer could be hundreds of kilobytes
    // long.
    ASSERT_FALSE(out.is_error) << out.text.substr(0, 300);
    EXPECT_EQ(out.object["filename"], c.name + ".md");
    EXPECT_EQ(out.object["isBinary"], false);
    EXPECT_EQ(out.object["mime"], "text/markdown");
    const std::string content = out.object["content"];
    EXPECT_EQ(content, c.truncated ? exact : c.content);
    // The field is left out when nothing was cut; it is never sent as false.
    EXPECT_EQ(out.object.contains("truncated"), c.truncated);
    if (c.truncated) {
      EXPECT_EQ(out.object["truncated"], true);
    }
    EXPECT_TRUE(out.object.contains("untrusted_content"));
    EXPECT_EQ(audits(), std::vector<std::string>{"read_mode_file:ok"});
  }
}

TEST_F(ModeReadTest, read_mode_file_of_a_binary_document_has_no_text) {
  // These four bytes are valid UTF-8, so the null content does not come from a failed decoding. A
  // text file that cannot be decoded is an error instead, as "file-latin1" shows in the refusals.
  const fs::path pdf = write_file("slides.pdf", "%PDF");
  add_file_row("file-pdf", "general", "application/pdf", pdf);
  const Outcome out = call("read_mode_file", {{"file_id", "file-pdf"}});
  ASSERT_FALSE(out.is_error) << out.text;
  EXPECT_TRUE(out.object["content"].is_null());
  EXPECT_EQ(out.object["isBinary"], true);
  EXPECT_EQ(out.object["filename"], "slides.pdf");
  EXPECT_FALSE(out.object.contains("truncated"));
}

TEST_F(ModeReadTest, read_mode_file_refusals) {
  const fs::path good = write_file("notes.txt", "text");
  // The file exists and is readable, so the missing mode is the only ground for refusing it.
  add_file_row("file-orphan", "custom_deleted", "text/plain", good);
  add_file_row("file-gone", "general", "text/plain", app_dir_.path() / "missing.txt");
  // Invalid bytes in a name are replaced, but in the content of a text file they make the whole
  // read fail.
  add_file_row("file-latin1", "general", "text/plain", write_file("bad.txt", "caf\xE9"));
  struct Case {
    std::string_view file_id;
    std::string_view code;
    std::string_view message;
    std::string_view audit;
  };
  const Case cases[] = {
      {"file-unknown", "not_found", "No file with that id.", "read_mode_file:not_found"},
      // The row stayed behind but its mode is gone.
      {"file-orphan", "not_found", "No file with that id.", "read_mode_file:not_found"},
      {"file-gone", "failed", mcp_server::modes::failed_text, "read_mode_file:error"},
      {"file-latin1", "failed", mcp_server::modes::failed_text, "read_mode_file:error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_id);
    const Outcome out = call("read_mode_file", {{"file_id", c.file_id}});
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.error_code(), c.code);
    EXPECT_EQ(out.message(), c.message);
    // The note about untrusted content goes with user data, and a refusal carries none.
    EXPECT_FALSE(out.object.contains("untrusted_content"));
    EXPECT_EQ(audits(), std::vector<std::string>{std::string(c.audit)});
  }
}

TEST_F(ModeReadTest, an_unreadable_user_database_is_answered_as_failed) {
  // The row has to be written before signing out, while the database can still be opened. TearDown
  // signs the user in again.
  add_custom("custom_a", "A", "p", "NULL", 0);
  host().sign_out();
  struct Case {
    std::string_view tool;
    json arguments;
  };
  // list_modes must fail as a whole and not fall back to the built-in modes alone. get_mode is
  // given a custom id because find_mode resolves built-in ones without the database.
  const Case cases[] = {
      {"list_modes", nullptr},
      {"get_mode", {{"mode_id", "custom_a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const Outcome out = call(c.tool, c.arguments);
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.error_code(), "failed");
    EXPECT_EQ(out.message(), mcp_server::modes::failed_text);
    // The cause ("Unauthorized") stays in the log.
    EXPECT_EQ(out.text.find("Unauthorized"), std::string::npos);
    // The audit entry says "error" where the caller's error code says "failed".
    EXPECT_EQ(audits(), std::vector<std::string>{std::string(c.tool) + ":error"});
  }
}

}  // namespace
}  // namespace modes_test
