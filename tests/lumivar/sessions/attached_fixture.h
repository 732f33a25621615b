// Attached chats on a real connected-folder store (the mode-file store opened
// for a fake signed-in user, as the mode-file tests open it) with the agents'
// chat stores under a private HOME: connected folders are rows of the store,
// chats are small fixture files in the agents' usual places below HOME.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumivar/sessions/claude.h"
#include "lumivar/sessions/fixtures.h"
#include "lumivar/sessions/stores.h"
#include "mode_files/agent_session.h"
#include "mode_files/mode_files_fixture.h"
#include "mode_files/storage/directory_rows.h"
#include "support/files.h"

namespace lumivar::sessions::attached_test {

namespace fs = std::filesystem;

// The folder most tests connect, and the chat they attach.
inline constexpr std::string_view p1 = "/work/p1";
inline constexpr std::string_view source = "source-chat-1";

class AttachedStore : public mode_files_test::ModeFilesTest {
 protected:
  void SetUp() override {
    ModeFilesTest::SetUp();
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    for (const char* name : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "PI_CODING_AGENT_SESSION_DIR"}) {
      ::unsetenv(name);
    }
    stores_ = Stores::for_user();
  }
  void TearDown() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    ModeFilesTest::TearDown();
  }

  // Connects `path` to `mode` as folder `id`.
  static void connect(const std::string& id, const std::string& mode, const std::string& path) {
    ASSERT_TRUE(mode_files::storage::insert_mode_directory({.id = id,
                                                            .mode_id = mode,
                                                            .dir_path = path,
                                                            .file_count = 0,
                                                            .status = "indexed",
                                                            .error_message = std::nullopt,
                                                            .created_at = 1})
                    .has_value());
  }

  // A Claude Code chat held in `folder`, its file padded to at least
  // `min_bytes`; answers the file.
  fs::path claude_chat(std::string_view id, std::string_view folder, std::size_t min_bytes = 0) {
    const fs::path file =
        stores_.claude_projects / project_folder_name(folder) / (std::string(id) + ".jsonl");
    std::vector<std::string> lines = {fixtures::claude_user(folder, "about " + std::string(id))};
    std::size_t size = lines.front().size() + 1;
    while (size < min_bytes) {
      std::string line = fixtures::claude_user(folder, std::string(64 * 1024, 'x'));
      size += line.size() + 1;
      lines.push_back(std::move(line));
    }
    fixtures::write_at(file, lines, 1'000);
    return file;
  }
  void pi_chat(std::string_view id, std::string_view folder) {
    fixtures::write_at(stores_.pi_sessions / "--work--" / ("2025_" + std::string(id) + ".jsonl"),
                       {fixtures::pi_header(id, folder), fixtures::pi_user("pi question")}, 1'000);
  }
  void codex_chat(std::string_view id, std::string_view folder, std::int64_t ms = 1'000) {
    fixtures::write_at(stores_.codex_home / "sessions" / "2025" / "01" / "02" /
                           ("rollout-2025-01-02T00-00-00-" + std::string(id) + ".jsonl"),
                       {fixtures::codex_meta(id, folder), fixtures::codex_event_user("hello")}, ms);
  }

  // The folder's attachment as stored now.
  static std::optional<mode_files::agent_session::AttachedSession> stored(std::string_view id) {
    auto row = mode_files::agent_session::for_directory(id);
    EXPECT_TRUE(row.has_value()) << row.error();
    return row.has_value() ? *row : std::nullopt;
  }

  test_support::TempDir home_{"bv-attached-home"};
  std::optional<std::string> old_home_;
  Stores stores_;
};

}  // namespace lumivar::sessions::attached_test
