// attach_file_to_mode and remove_file_from_mode on a real store and real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "mcp_server/paths/tools_fixture.h"
#include "mode_files/storage/file_rows.h"
#include "support/files.h"

namespace file_tools_test {
namespace {

using mode_files_test::store_int;

std::int64_t stored_files() { return store_int("SELECT COUNT(*) FROM mode_files"); }

TEST_F(FileToolsTest, attach_stores_the_canonical_file_and_tells_the_user) {
  put("project/notes.md", "# Notes");
  put("project/big.txt", std::string(2'621'440, 'x'));
  put("project/real/report.md", "report");
  fs::create_symlink(project() / "real/report.md", project() / "alias.md");
  add_custom("custom-1", "Pricing");
  struct Case {
    std::string path;  // below the home folder
    std::string mode_id;
    std::string filename;
    std::string notice;
  };
  const Case cases[] = {
      {"project/notes.md", "sales", "notes.md",
       "Attached notes.md (0.0 MB) to the mode \"Sales\"."},
      {"project/big.txt", "custom-1", "big.txt",
       "Attached big.txt (2.5 MB) to the mode \"Pricing\"."},
      // A link is stored under its target's name, with its target's bytes.
      {"project/alias.md", "general", "report.md",
       "Attached report.md (0.0 MB) to the mode \"General\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Blanks around the path are no part of it.
    const std::string path = "  " + (home() / c.path).string() + "\n";
    const Outcome out = call("attach_file_to_mode", {{"mode_id", c.mode_id}, {"path", path}});
    ASSERT_FALSE(out.is_error) << out.text;
    EXPECT_EQ(out.object.at("filename"), c.filename);
    EXPECT_EQ(out.object.at("status"), "parsing");
    const std::string id = out.object.at("file_id").get<std::string>();
    const auto row = mode_files::storage::get_file(id).value();
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->mode_id, c.mode_id);
    EXPECT_EQ(test_support::read_file(row->local_path),
              test_support::read_file(fs::canonical(home() / c.path)));
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices().back(), c.notice);
    EXPECT_EQ(audits(), std::vector<std::string>{"attach_file_to_mode:ok"});
    settle(id);
  }
  EXPECT_EQ(emitted("modes:changed"), std::vector<std::string>(3, "null"));
}

TEST_F(FileToolsTest, attach_refusals_store_nothing_and_announce_nothing) {
  put("project/notes.md");
  put("project/main.ts", "let a = 1;");
  put(".ssh/id_work", "secret");
  // An extension of 100 two-byte characters and 40 one-byte ones makes a
  // refusal longer than 200 characters, cut on characters, not bytes.
  std::string long_ext;
  for (int i = 0; i < 100; ++i) long_ext += "\u00e9";
  long_ext += std::string(40, 'q');
  put("project/o." + long_ext);
  add_custom("full", "Full");
  for (int i = 0; i < 10; ++i) {
    const std::string name = "project/f" + std::to_string(i) + ".md";
    put(name);
    const Outcome added =
        call("attach_file_to_mode", {{"mode_id", "full"}, {"path", (home() / name).string()}});
    ASSERT_FALSE(added.is_error) << added.text;
    settle(added.object.at("file_id").get<std::string>());
  }
  (void)audits();
  const std::int64_t before = stored_files();
  const std::size_t changes_before = emitted("modes:changed").size();

  struct Case {
    std::string mode_id;
    std::string path;  // "@" stands for the home folder
    std::string code;
    std::string message;  // a prefix when `cut` is set
    std::string audit;
    bool cut = false;  // the message is the first 200 characters of a longer text
  };
  const Case cases[] = {
      {"sales", "@/project", "path_refused", "path is not a file", "path_refused"},
      {"sales", "@/.ssh/id_work", "path_refused",
       "this path holds keys or credentials and cannot be attached", "path_refused"},
      {"sales", "~/project/notes.md", "path_refused", "path must be absolute", "path_refused"},
      // The guard answers before the mode lookup.
      {"no-such-mode", "@/.ssh/id_work", "path_refused",
       "this path holds keys or credentials and cannot be attached", "path_refused"},
      {"no-such-mode", "@/project/notes.md", "not_found", "No mode with that id.", "not_found"},
      {"Sales", "@/project/notes.md", "not_found", "No mode with that id.", "not_found"},
      {"sales", "@/project/main.ts", "refused",
       "unsupported file type: .ts. Code and config files are attached by connecting their "
       "folder, not uploaded one by one.",
       "refused"},
      {"full", "@/project/notes.md", "refused",
       "File limit reached: a mode can have up to 10 files. Delete a file to add another.",
       "refused"},
      {"sales", "@/project/o." + long_ext, "refused", "unsupported file type: .\u00e9\u00e9",
       "refused", true},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    if (path.starts_with('@')) path.replace(0, 1, home().string());
    SCOPED_TRACE(c.mode_id + " " + path);
    const Outcome out = call("attach_file_to_mode", {{"mode_id", c.mode_id}, {"path", path}});
    ASSERT_TRUE(out.is_error) << out.text;
    EXPECT_EQ(out.error_code(), c.code);
    if (c.cut) {
      EXPECT_TRUE(out.message().starts_with(c.message)) << out.message();
      EXPECT_EQ(core::utf8::char_count(out.message()), 200U);
    } else {
      EXPECT_EQ(out.message(), c.message);
    }
    EXPECT_EQ(audits(), std::vector<std::string>{"attach_file_to_mode:" + c.audit});
  }
  EXPECT_EQ(stored_files(), before);
  EXPECT_EQ(emitted("modes:changed").size(), changes_before);
}

TEST_F(FileToolsTest, every_tool_needs_the_write_scope_and_a_client) {
  const mcp_server::auth::AuthedClient reader{
      .id = "client-1", .name = "Helper", .scopes = {"modes:read"}, .user = "alice"};
  const json args_of[] = {
      {{"mode_id", "sales"}, {"path", (project() / "x.md").string()}},
      {{"file_id", "f"}},
      {{"mode_id", "sales"}, {"path", project().string()}},
      {{"folder_id", "d"}},
  };
  const char* names[] = {"attach_file_to_mode", "remove_file_from_mode", "connect_folder_to_mode",
                         "disconnect_folder_from_mode"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    const Outcome refused = call(names[i], args_of[i], &reader);
    ASSERT_TRUE(refused.is_error);
    EXPECT_EQ(refused.object, (json{{"error", "insufficient_scope"}, {"required", "modes:write"}}));
    EXPECT_EQ(audits(), std::vector<std::string>{std::string(names[i]) + ":insufficient_scope"});

    const Outcome anonymous = call_without_client(names[i], args_of[i]);
    EXPECT_TRUE(anonymous.rpc_error);
    EXPECT_EQ(anonymous.rpc_code, -32603);
    EXPECT_TRUE(audits().empty());

    // A missing field never reaches the tool: no audit entry.
    const Outcome undecodable = call(names[i], json::object());
    EXPECT_TRUE(undecodable.is_error);
    EXPECT_TRUE(undecodable.text.starts_with("failed to deserialize parameters: "))
        << undecodable.text;
    EXPECT_TRUE(audits().empty());
  }
  EXPECT_TRUE(emitted("modes:changed").empty());
}

TEST_F(FileToolsTest, remove_deletes_a_stored_file_of_any_mode) {
  put("project/a.md", "a");
  put("project/b.md", "b");
  add_custom("custom-1", "Pricing");
  for (const auto& [mode, name] : {std::pair{"general", "a.md"}, std::pair{"custom-1", "b.md"}}) {
    SCOPED_TRACE(mode);
    const Outcome added =
        call("attach_file_to_mode", {{"mode_id", mode}, {"path", (project() / name).string()}});
    ASSERT_FALSE(added.is_error) << added.text;
    const std::string id = added.object.at("file_id").get<std::string>();
    settle(id);
    const std::string stored_copy = mode_files::storage::get_file(id).value()->local_path;
    (void)audits();

    const Outcome out = call("remove_file_from_mode", {{"file_id", id}});
    ASSERT_FALSE(out.is_error) << out.text;
    EXPECT_EQ(out.object, (json{{"removed", id}}));
    EXPECT_FALSE(mode_files::storage::get_file(id).value().has_value());
    EXPECT_FALSE(fs::exists(stored_copy));
    EXPECT_EQ(notices().back(), "Removed the file \"" + std::string(name) + "\" from a mode.");
    EXPECT_EQ(audits(), std::vector<std::string>{"remove_file_from_mode:ok"});
  }
  // One change per attach and one per removal.
  EXPECT_EQ(emitted("modes:changed").size(), 4U);
}

TEST_F(FileToolsTest, remove_refusals_leave_the_file) {
  put("project/orphan.md", "o");
  put("folder/code.py", "print(1)");
  add_custom("doomed", "Doomed");
  const Outcome orphan = call(
      "attach_file_to_mode", {{"mode_id", "doomed"}, {"path", (project() / "orphan.md").string()}});
  ASSERT_FALSE(orphan.is_error) << orphan.text;
  const std::string orphan_id = orphan.object.at("file_id").get<std::string>();
  settle(orphan_id);
  // The mode goes; its file's row stays behind.
  user_exec("DELETE FROM custom_modes WHERE id = 'doomed'");
  const Outcome folder = call("connect_folder_to_mode",
                              {{"mode_id", "sales"}, {"path", (home() / "folder").string()}});
  ASSERT_FALSE(folder.is_error) << folder.text;
  const std::string folder_file_id =
      store_text("SELECT id FROM directory_files WHERE filename = 'code.py'");
  // The indexer (recorded here, not run) gives an indexed folder file a stored
  // file row under the same id.
  ASSERT_TRUE(mode_files_test::store_exec(
                  "INSERT INTO mode_files (id, mode_id, filename, mime, size_bytes, local_path, "
                  "created_at) VALUES ('" +
                  folder_file_id + "', 'sales', 'code.py', 'text/plain', 8, '" +
                  (home() / "folder/code.py").string() + "', 1000)")
                  .has_value());
  (void)audits();
  const std::size_t changes_before = emitted("modes:changed").size();

  struct Case {
    std::string file_id;
    std::string code;
    std::string message;
    std::string audit;
  };
  const Case cases[] = {
      {"no-such-file", "not_found", "No file with that id.", "not_found"},
      {orphan_id, "not_found", "No file with that id.", "not_found"},
      {folder_file_id, "refused",
       "Cannot delete '" + folder_file_id +
           "': this file belongs to a connected directory. Disconnect the directory first if you "
           "no longer need it.",
       "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_id);
    const Outcome out = call("remove_file_from_mode", {{"file_id", c.file_id}});
    ASSERT_TRUE(out.is_error) << out.text;
    EXPECT_EQ(out.error_code(), c.code);
    EXPECT_EQ(out.message(), c.message);
    EXPECT_EQ(audits(), std::vector<std::string>{"remove_file_from_mode:" + c.audit});
  }
  EXPECT_TRUE(mode_files::storage::get_file(orphan_id).value().has_value());
  EXPECT_TRUE(mode_files::storage::get_file(folder_file_id).value().has_value());
  EXPECT_EQ(emitted("modes:changed").size(), changes_before);
}

TEST_F(FileToolsTest, a_store_that_cannot_open_is_an_internal_failure) {
  put("project/a.md", "a");
  // Nobody signed in: the store cannot be made ready for anyone.
  rag::commands::reset_rag_state();
  host().sign_out();
  const Outcome attach =
      call("attach_file_to_mode", {{"mode_id", "sales"}, {"path", (project() / "a.md").string()}});
  const Outcome remove = call("remove_file_from_mode", {{"file_id", "f"}});
  for (const Outcome& out : {attach, remove}) {
    ASSERT_TRUE(out.is_error) << out.text;
    EXPECT_EQ(out.error_code(), "failed");
    EXPECT_EQ(out.message(), "Brisvale could not do that. Try again, or do it in the app.");
  }
  EXPECT_EQ(audits(),
            (std::vector<std::string>{"attach_file_to_mode:error", "remove_file_from_mode:error"}));
}

}  // namespace
}  // namespace file_tools_test
