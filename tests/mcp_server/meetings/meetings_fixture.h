// The meeting tools against a signed-in user's real database (a temporary
// profile on the fake host of tests/db/user_db, the real migrations), with
// meeting cards written by the real card writer. Tool calls go through
// tool_entries() by name, so the argument reading of the frame runs as the
// server runs it. Audit entries are taken from the process's queue, which every
// world starts empty.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/user_db/conversations/write.h"
#include "db/user_db/records.h"
#include "mcp_server/auth.h"
#include "mcp_server/mcp_fixture.h"
#include "mcp_server/meetings/tools.h"
#include "mcp_server/store/audit.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/tools/frame.h"

namespace meetings_test {

using Json = nlohmann::json;
using Card = db::user_db::records::ChatConversationIO;

// 2026-03-01T00:00:00Z in Unix milliseconds, and one hour.
inline constexpr std::int64_t march_first = 1'772'323'200'000;
inline constexpr std::int64_t hour = 3'600'000;

inline const std::vector<std::string> all_read_scopes = {"meetings:read", "transcripts:read",
                                                         "summaries:read"};

// A card with the times a test states; no summary, transcript or messages.
inline Card card(std::string id, std::string title, std::int64_t created_at = 1'000,
                 std::int64_t updated_at = 2'000) {
  return Card{.id = std::move(id),
              .title = std::move(title),
              .created_at = created_at,
              .updated_at = updated_at};
}

// A transcript entry as the interface stores it.
inline Json entry(std::string text, std::int64_t timestamp) {
  return Json{{"text", std::move(text)}, {"timestamp", timestamp}};
}
inline Json resume_divider(std::int64_t timestamp) {
  return Json{{"text", ""}, {"timestamp", timestamp}, {"isResumeDivider", true}};
}

// A card chat message (no source), which the card list counts.
inline db::user_db::records::ChatMessageIO message(std::string id, std::int64_t timestamp) {
  return {.id = std::move(id), .role = "user", .content = "note", .timestamp = timestamp};
}

// What a tool answered, taken apart.
using Outcome = mcp_tool_test::TextOutcome;

class World {
 public:
  World() {
    mcp_server::store::pending_audit().take_all();
    store.open();  // creates and migrates the user's database
    app_.host = store.host_ptr();
  }
  ~World() { mcp_server::store::pending_audit().take_all(); }

  void add(const Card& c) {
    auto db = store.open();
    const Status written = db::user_db::conversations::create_conversation(db.connection, c);
    ASSERT_TRUE(written.has_value()) << written.error();
  }
  // Runs one statement with one text parameter per `texts` element (?1, ?2...).
  void sql(const std::string& statement, const std::vector<std::string>& texts = {}) {
    auto db = store.open();
    auto prepared = db.connection.prepare(statement);
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_TRUE(prepared->bind_text(static_cast<int>(i + 1), texts[i]).has_value());
    }
    const auto stepped = prepared->step();
    ASSERT_TRUE(stepped.has_value()) << stepped.error();
  }

  // The tool's answer to `arguments` (null: the call had none).
  mcp_server::tools::Answer call(std::string_view tool, const Json& arguments,
                                 std::optional<std::vector<std::string>> scopes = std::nullopt) {
    mcp_server::auth::AuthedClient client{.id = "client-1",
                                          .name = "Helper",
                                          .scopes = scopes.value_or(all_read_scopes),
                                          .user = "alice"};
    const mcp_server::tools::Request request{.app = app_, .client = &client};
    return mcp_tool_test::call(mcp_server::meetings::tool_entries(), tool, arguments, request);
  }

  // A tool result (not a JSON-RPC error), its text parsed; a success result's
  // text must be exactly its structuredContent.
  Outcome result(std::string_view tool, const Json& arguments,
                 std::optional<std::vector<std::string>> scopes = std::nullopt) {
    mcp_server::tools::Answer answer = call(tool, arguments, std::move(scopes));
    auto* result = std::get_if<mcp_server::tools::ToolResult>(&answer);
    if (result == nullptr) {
      ADD_FAILURE() << tool << " answered a JSON-RPC error";
      return {};
    }
    return mcp_tool_test::exact_result(*result, mcp_tool_test::BadJson::discarded);
  }
  // The success object of a call.
  Json ok(std::string_view tool, const Json& arguments) {
    Outcome out = result(tool, arguments);
    EXPECT_FALSE(out.is_error) << tool << ": " << out.object.dump();
    if (!out.is_error) {
      EXPECT_EQ(out.object.at("untrusted_content"), mcp_server::tools::untrusted_note);
    }
    return out.object;
  }

  // The audit results queued since the last look, in order.
  std::vector<std::string> audits() { return mcp_tool_test::audit_results("client-1", "alice"); }

  mcp_test::McpStore store;

 private:
  mcp_server::tools::App app_;
};

// {"error": code, "message": message}.
inline Json failure(std::string_view code, std::string_view message) {
  return Json{{"error", code}, {"message", message}};
}

}  // namespace meetings_test
