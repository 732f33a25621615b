// The live and recording tools against a recording fake desktop, a fake web
// interface on it and a signed-in user's real database (a temporary profile on
// the fake host of tests/db/user_db, the real migrations). Transcript lines are
// written with the real transcript writer, so its change signal runs as in the
// application.
//
// Tool calls run on a thread of their own, as on the server's tool threads,
// while the test's thread pumps the fake's main loop (window requests wait for
// it). The live cache is process-wide: every world starts it afresh and starts
// the server's side of it (live::start).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "db/user_db/conversations/transcript_append.h"
#include "mcp_server/auth.h"
#include "mcp_server/live/cache.h"
#include "mcp_server/mcp_fixture.h"
#include "mcp_server/store/audit.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/tools/frame.h"
#include "support/fake_desktop.h"

namespace live_test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Generous: only a fault makes a test wait this long.
inline constexpr auto test_deadline = 60s;

// How the fake interface answers a request.
enum class Reply {
  at_once,      // inside the emit that asked
  from_thread,  // a moment later, from another thread
  never,
};

// The web interface as the tools see it: it answers "query-meeting-state" with
// its state, carries out "mcp:set-paused", "mcp:request-stop" and
// "request-start-capture" and announces each new state with
// "meeting-state-changed".
class FakeInterface {
 public:
  struct State {
    bool active = false;
    std::string conversation_id;
    bool live = true;
    bool paused = false;
  };

  explicit FakeInterface(platform::desktop::Desktop& desktop) : desktop_(desktop) {
    listen("query-meeting-state", [this](const Json&) { reply(query_reply); });
    listen("mcp:set-paused", [this](const Json& payload) {
      if (controls_reply == Reply::never) return;
      change([&](State& s) { s.paused = payload.at("paused").get<bool>(); });
      reply(controls_reply);
    });
    listen("mcp:request-stop", [this](const Json&) {
      if (controls_reply == Reply::never) return;
      change([](State& s) { s = State{}; });
      reply(controls_reply);
    });
    listen("request-start-capture", [this](const Json&) {
      if (start_reply == Reply::never) return;
      change([this](State& s) {
        s = State{.active = true, .conversation_id = started_id, .paused = start_paused};
      });
      reply(start_reply);
    });
  }
  ~FakeInterface() {
    for (auto id : listeners_) desktop_.unlisten(id);
    std::lock_guard lock(mutex_);
    for (std::thread& t : threads_) t.join();
  }

  // Sets the state without telling anyone.
  void set(State state) {
    change([&](State& s) { s = std::move(state); });
  }
  // Sets the state and announces it, as the interface does on every change.
  void announce(State state) {
    set(std::move(state));
    emit_state();
  }
  void emit_state() { ASSERT_TRUE(desktop_.emit("meeting-state-changed", payload()).has_value()); }

  Reply query_reply = Reply::at_once;
  Reply controls_reply = Reply::at_once;
  Reply start_reply = Reply::at_once;
  std::string started_id = "m-new";
  bool start_paused = false;

 private:
  void listen(std::string event, std::function<void(const Json&)> on) {
    listeners_.push_back(desktop_.listen(std::move(event), [on](const platform::desktop::Event& e) {
      on(Json::parse(e.payload_json));
    }));
  }
  void change(const std::function<void(State&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(state_);
  }
  std::string payload() {
    std::lock_guard lock(mutex_);
    if (!state_.active)
      return R"({"active":false,"conversationId":"","live":false,"pausedAt":null})";
    return Json{{"active", true},
                {"conversationId", state_.conversation_id},
                {"live", state_.live},
                {"pausedAt", state_.paused ? Json(1'765'000'000'000) : Json()}}
        .dump();
  }
  void reply(Reply how) {
    if (how == Reply::at_once) emit_state();
    if (how != Reply::from_thread) return;
    std::string text = payload();
    std::lock_guard lock(mutex_);
    threads_.emplace_back(
        [this, text = std::move(text)] { (void)desktop_.emit("meeting-state-changed", text); });
  }

  platform::desktop::Desktop& desktop_;
  std::vector<platform::desktop::ListenerId> listeners_;
  std::mutex mutex_;
  State state_;                       // guarded by mutex_
  std::vector<std::thread> threads_;  // guarded by mutex_
};

inline FakeInterface::State live_meeting(std::string id, bool paused = false) {
  return {.active = true, .conversation_id = std::move(id), .live = true, .paused = paused};
}

// A transcript entry as the interface stores it.
inline Json entry(std::string text, std::int64_t timestamp = 1'765'000'000'000) {
  return Json{{"text", std::move(text)}, {"timestamp", timestamp}};
}
inline Json resume_divider(std::int64_t timestamp = 1'765'000'000'000) {
  return Json{{"text", ""}, {"timestamp", timestamp}, {"isResumeDivider", true}};
}

// What a tool answered, taken apart.
using Outcome = mcp_tool_test::TextOutcome;

inline Json failure(std::string_view code, std::string_view message) {
  return Json{{"error", code}, {"message", message}};
}
inline Json scope_refusal(std::string_view scope) {
  return Json{{"error", "insufficient_scope"}, {"required", scope}};
}

using ToolList = std::function<std::vector<mcp_server::tools::ToolEntry>()>;

class World {
 public:
  explicit World(ToolList tools)
      : tools_(std::move(tools)),
        desktop_(platform::desktop::fake::create({})),
        interface(*desktop_) {
    mcp_server::live::reset_for_tests();
    mcp_server::store::pending_audit().take_all();
    store.open();  // creates and migrates the user's database
    app_.desktop = desktop_;
    app_.host = store.host_ptr();
    mcp_server::live::start(app_);
  }
  ~World() {
    mcp_server::live::reset_for_tests();
    mcp_server::store::pending_audit().take_all();
  }

  const mcp_server::tools::App& app() const { return app_; }
  platform::desktop::fake::FakeDesktop& desktop() { return *desktop_; }

  // Appends lines to a meeting card with the real writer (the card is made on
  // its first batch).
  void append(const std::string& meeting_id, std::vector<Json> entries) {
    auto db = store.open();
    db::user_db::conversations::ConversationTranscriptProgress batch{
        .conversation_id = meeting_id,
        .title = "Weekly sync",
        .transcript_entries = std::move(entries)};
    const auto appended =
        db::user_db::conversations::append_transcript_progress(db.connection, batch);
    ASSERT_TRUE(appended.has_value()) << appended.error();
  }

  // Starts a call on its own thread; finish() waits for it.
  std::future<mcp_server::tools::Answer> start(std::string_view tool, Json arguments,
                                               std::vector<std::string> scopes,
                                               std::string client_id = "client-1") {
    mcp_server::tools::ToolBody body;
    for (const mcp_server::tools::ToolEntry& e : tools_()) {
      if (e.name == tool) body = e.call;
    }
    EXPECT_TRUE(body) << "no tool " << tool;
    return std::async(std::launch::async,
                      [this, body, arguments = std::move(arguments), scopes = std::move(scopes),
                       client_id = std::move(client_id)] {
                        const mcp_server::auth::AuthedClient client{
                            .id = client_id, .name = "Helper", .scopes = scopes, .user = "alice"};
                        const mcp_server::tools::Request request{.app = app_, .client = &client};
                        return body(arguments, request);
                      });
  }
  // Runs the fake's main loop (window requests of the call wait for it) until
  // the call has answered.
  mcp_server::tools::Answer finish(std::future<mcp_server::tools::Answer>& call) {
    const auto deadline = std::chrono::steady_clock::now() + test_deadline;
    for (;;) {
      desktop_->run_pending();
      if (call.wait_for(1ms) == std::future_status::ready) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the call did not answer";
        std::abort();  // its thread still uses this world
      }
    }
    return call.get();
  }

  // A tool result (not a JSON-RPC error), its text parsed; a success result's
  // text must be exactly its structuredContent.
  Outcome result(std::future<mcp_server::tools::Answer>& call) {
    mcp_server::tools::Answer answer = finish(call);
    auto* result = std::get_if<mcp_server::tools::ToolResult>(&answer);
    if (result == nullptr) {
      ADD_FAILURE() << "a JSON-RPC error: "
                    << std::get<mcp_server::tools::RpcError>(answer).message;
      return {};
    }
    return mcp_tool_test::exact_result(*result, mcp_tool_test::BadJson::thrown);
  }
  Outcome call(std::string_view tool, Json arguments, std::vector<std::string> scopes,
               std::string client_id = "client-1") {
    auto running = start(tool, std::move(arguments), std::move(scopes), std::move(client_id));
    return result(running);
  }

  // The audit entries queued since the last look, as "tool:result".
  std::vector<std::string> audits() { return mcp_tool_test::audit_results(std::nullopt); }

  // The requests the tools sent the interface so far ("name payload"), in order.
  std::vector<std::string> requests() {
    static const std::vector<std::string> names = {"query-meeting-state", "mcp:request-stop",
                                                   "mcp:set-paused", "mcp:set-meeting-mode",
                                                   "request-start-capture"};
    std::vector<std::string> out;
    const auto ops = desktop_->operations();
    for (std::size_t i = forgotten_; i < ops.size(); ++i) {
      const auto& op = ops[i];
      const std::string name = op.detail.substr(0, op.detail.find(' '));
      if (op.kind == "emit" && std::ranges::find(names, name) != names.end()) {
        out.push_back(op.detail);
      }
    }
    return out;
  }
  // requests() leaves out what was sent so far.
  void forget_requests() { forgotten_ = desktop_->operation_count(); }

  mcp_test::McpStore store;

 private:
  ToolList tools_;
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_;
  mcp_server::tools::App app_;
  std::size_t forgotten_ = 0;

 public:
  FakeInterface interface;
};

// Waits (pumping nothing) until `done` holds or the test deadline passes.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + test_deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace live_test
