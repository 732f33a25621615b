// The mode file and folder tools against real peers: the signed-in user's
// database and the mode-file store of the mode-file tests' fixture (the
// connected-folder calls recorded, the walk real), the recording FakeDesktop
// for events and notices, and a home folder with a project inside the build
// tree (the path guard refuses the shared temporary folder). The process's
// $HOME points at that home, so the stored copies land in its configuration
// folder. Each test starts with no custom modes, no stored files and an empty
// audit queue.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "db/user_db/connection.h"
#include "mcp_server/auth.h"
#include "mcp_server/modes/file_folder_tools.h"
#include "mcp_server/notice/links.h"
#include "mcp_server/paths/scratch.h"
#include "mcp_server/store/audit.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/tools/frame.h"
#include "mode_files/mode_files_fixture.h"
#include "support/fake_desktop.h"
#include "support/files.h"

namespace file_tools_test {

namespace fs = std::filesystem;
using nlohmann::json;

using Outcome = mcp_tool_test::Outcome;

class FileToolsTest : public mode_files_test::ModeFilesTest {
 protected:
  void SetUp() override {
    ModeFilesTest::SetUp();
    fs::create_directories(home() / ".config");
    fs::create_directories(home() / ".ssh");
    fs::create_directories(project());
    ::setenv("HOME", home().c_str(), 1);
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      ::unsetenv(name);
    }
    mcp_server::notice::set_links(
        {.meeting_is_live = [] { return false; },
         .after = [](std::chrono::nanoseconds, std::function<void()>) {}});
    std::shared_ptr<platform::desktop::fake::FakeDesktop> fake =
        platform::desktop::fake::create(platform::desktop::fake::FakeOptions{});
    desktop_ = fake;
    tools_app_.desktop = fake;
    tools_app_.host = std::make_shared<db::user_db::host::Host>(host().host());
    user_exec("DELETE FROM custom_modes");
    (void)mcp_server::store::pending_audit().take_all();
  }
  void TearDown() override {
    mcp_server::notice::set_links({});
    ModeFilesTest::TearDown();
  }

  fs::path home() const { return scratch_.path() / "home"; }
  fs::path project() const { return home() / "project"; }
  // Writes `bytes` to `relative` below the home folder, making its folders.
  fs::path put(const std::string& relative, std::string_view bytes = "hello") {
    const fs::path path = home() / relative;
    fs::create_directories(path.parent_path());
    test_support::write_file(path, bytes);
    return path;
  }

  Outcome call(std::string_view name, const json& arguments,
               const mcp_server::auth::AuthedClient* as = nullptr) {
    const mcp_server::tools::Request request{.app = tools_app_,
                                             .client = as != nullptr ? as : &client_};
    return mcp_tool_test::call_unpacked(mcp_server::modes::file_folder_tool_entries(), name,
                                        arguments, request, mcp_tool_test::BadJson::discarded);
  }
  Outcome call_without_client(std::string_view name, const json& arguments) {
    const mcp_server::tools::Request request{.app = tools_app_, .client = nullptr};
    return mcp_tool_test::call_unpacked(mcp_server::modes::file_folder_tool_entries(), name,
                                        arguments, request, mcp_tool_test::BadJson::discarded);
  }

  // The audit results queued since the last look, as "tool:result".
  std::vector<std::string> audits() { return mcp_tool_test::audit_results(client_.id); }

  // Payloads of `event` sent to every window so far.
  std::vector<std::string> emitted(std::string_view event) const {
    return mcp_tool_test::emitted(*desktop_, event);
  }

  // The notice descriptions sent to a window (the toast's payload), in order.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& op : desktop_->operations()) {
      if (op.kind != "emit_to") continue;
      const std::size_t space = op.detail.find(' ');
      const json payload = json::parse(op.detail.substr(space + 1), nullptr, false);
      if (payload.is_object() && payload.contains("description") &&
          payload.value("title", "") == "Helper (AI assistant)") {
        out.push_back(payload["description"].get<std::string>());
      }
    }
    return out;
  }

  // Waits until the ingest of an attached file has left "parsing", so that no
  // background work outlives the test (a long guard time, not a timing check).
  void settle(const std::string& file_id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string status =
          store_text("SELECT status FROM mode_files WHERE id = '" + file_id + "'");
      if (status != "parsing") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "ingest of " << file_id << " never ended";
  }

  // One text of the mode-file store ("" when the row is missing).
  static std::string store_text(const std::string& sql) {
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    if (lock.get() == nullptr) return {};
    return user_db_test::query_text(*lock.get(), sql);
  }

  void user_exec(const std::string& sql) {
    auto db = db::user_db::connection::prepare_and_open(host().host());
    ASSERT_TRUE(db.has_value()) << db.error();
    const Status done = db->connection.exec(sql);
    ASSERT_TRUE(done.has_value()) << done.error() << "\n" << sql;
  }
  void add_custom(const std::string& id, const std::string& name) {
    user_exec(
        "INSERT INTO custom_modes (id, name, prompt, category, position, created_at, updated_at) "
        "VALUES ('" +
        id + "', '" + name + "', 'Be brief.', NULL, 0, 1000, 1000)");
  }

  paths_test::Scratch scratch_;
  mcp_server::tools::App tools_app_;
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_;
  mcp_server::auth::AuthedClient client_{
      .id = "client-1", .name = "Helper", .scopes = {"modes:read", "modes:write"}, .user = "alice"};
};

}  // namespace file_tools_test
