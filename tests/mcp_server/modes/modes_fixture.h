// The mode tools against real peers: the signed-in user's database and the
// mode-file store of the mode-file tests' fixture (a fake host in a temporary
// folder, the connected-folder calls recorded), the recording FakeDesktop for
// events, notices that never expire, and a client holding both mode scopes.
// Each test starts with no custom modes, no stored files and an empty audit
// queue.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/user_db/connection.h"
#include "mcp_server/auth.h"
#include "mcp_server/modes/tools.h"
#include "mcp_server/notice/links.h"
#include "mcp_server/store/audit.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/tools/frame.h"
#include "mode_files/mode_files_fixture.h"
#include "support/fake_desktop.h"

namespace modes_test {

using nlohmann::json;

// What a tool call answered, unpacked for checks (the object is null for a
// plain-text argument failure).
using Outcome = mcp_tool_test::Outcome;

class ModesToolTest : public mode_files_test::ModeFilesTest {
 protected:
  void SetUp() override {
    ModeFilesTest::SetUp();
    host().sign_in("alice", mode_files_test::alice_key);
    mcp_server::notice::set_links(
        {.meeting_is_live = [] { return false; },
         .after = [](std::chrono::nanoseconds, std::function<void()>) {}});
    std::shared_ptr<platform::desktop::fake::FakeDesktop> fake =
        platform::desktop::fake::create(platform::desktop::fake::FakeOptions{});
    desktop_ = fake;
    app_tools_.desktop = fake;
    app_tools_.host = std::make_shared<db::user_db::host::Host>(host().host());
    user_exec("DELETE FROM custom_modes");
    (void)mcp_server::store::pending_audit().take_all();
  }
  void TearDown() override {
    host().sign_in("alice", mode_files_test::alice_key);
    mcp_server::notice::set_links({});
    ModeFilesTest::TearDown();
  }

  // Calls the tool `name` as the handler would, with `arguments` (null: none).
  Outcome call(std::string_view name, const json& arguments = nullptr,
               const mcp_server::auth::AuthedClient* as = nullptr) {
    const mcp_server::auth::AuthedClient* caller = as != nullptr ? as : &client_;
    const mcp_server::tools::Request request{.app = app_tools_, .client = caller};
    return mcp_tool_test::call_unpacked(mcp_server::modes::tool_entries(), name, arguments, request,
                                        mcp_tool_test::BadJson::null);
  }
  Outcome call_without_client(std::string_view name, const json& arguments) {
    const mcp_server::tools::Request request{.app = app_tools_, .client = nullptr};
    return mcp_tool_test::call_unpacked(mcp_server::modes::tool_entries(), name, arguments, request,
                                        mcp_tool_test::BadJson::null);
  }

  // The audit results queued since the last look, as "tool:result".
  std::vector<std::string> audits() { return mcp_tool_test::audit_results(client_.id); }

  // Payloads of `event` sent to every window so far.
  std::vector<std::string> emitted(std::string_view event) const {
    return mcp_tool_test::emitted(*desktop_, event);
  }

  // Whether a notice toast with this exact description was sent.
  bool noticed(std::string_view description) const {
    const std::string quoted = json(description).dump();
    const std::string needle = quoted.substr(1, quoted.size() - 2);
    for (const auto& op : desktop_->operations()) {
      if (op.kind == "emit_to" && op.detail.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  void user_exec(const std::string& sql) {
    auto db = db::user_db::connection::prepare_and_open(host().host());
    ASSERT_TRUE(db.has_value()) << db.error();
    const Status done = db->connection.exec(sql);
    ASSERT_TRUE(done.has_value()) << done.error() << "\n" << sql;
  }
  std::int64_t user_int(const std::string& sql) {
    auto db = db::user_db::connection::prepare_and_open(host().host());
    EXPECT_TRUE(db.has_value()) << db.error();
    if (!db.has_value()) return -1;
    return user_db_test::query_int(db->connection, sql);
  }
  std::string user_text(const std::string& sql) {
    auto db = db::user_db::connection::prepare_and_open(host().host());
    EXPECT_TRUE(db.has_value()) << db.error();
    if (!db.has_value()) return {};
    return user_db_test::query_text(db->connection, sql);
  }
  // A custom mode row written directly, at `position`.
  void add_custom(const std::string& id, const std::string& name, const std::string& prompt,
                  const std::string& category_sql, int position) {
    user_exec(
        "INSERT INTO custom_modes (id, name, prompt, category, position, created_at, "
        "updated_at) VALUES ('" +
        id + "', '" + name + "', '" + prompt + "', " + category_sql + ", " +
        std::to_string(position) + ", 1000, 1000)");
  }

  mcp_server::tools::App app_tools_;
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_;
  mcp_server::auth::AuthedClient client_{
      .id = "client-1", .name = "Helper", .scopes = {"modes:read", "modes:write"}};
};

}  // namespace modes_test
