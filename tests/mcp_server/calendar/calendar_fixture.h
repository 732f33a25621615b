// The calendar tools' world for one case: a signed-in user's real database, the
// devserver's Calendar stand-in as Google (any bearer token passes), the
// recording fake desktop as the application, notices that never expire by
// themselves, this computer's zone fixed at Europe/Berlin, and a client holding
// both calendar scopes. Audit entries queued before the case are dropped.
#pragma once
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "devserver/devserver.h"
#include "mcp_server/calendar/tools.h"
#include "mcp_server/calendar/zone.h"
#include "mcp_server/mcp_fixture.h"
#include "mcp_server/notice/links.h"
#include "mcp_server/notice/list.h"
#include "mcp_server/store/audit.h"
#include "mcp_server/tool_calls.h"
#include "support/fake_desktop.h"

namespace calendar_test {

namespace cal = mcp_server::calendar;
namespace tools = mcp_server::tools;
namespace pd = platform::desktop;

inline constexpr std::string_view events_path = "/calendar/v3/calendars/primary/events";

class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = devserver::Server::start({});
    ASSERT_TRUE(started.has_value()) << started.error();
    google = std::move(*started);
    calendar::set_environment({.api_base = google->base_url(),
                               .access_token = token_source(),
                               .clock = &store.fake.clock()});
    zone_env.set("TZ", "Europe/Berlin");
    cal::set_zone_source({.env = &zone_env});
    mcp_server::notice::shown().clear();
    mcp_server::notice::set_links(
        {.meeting_is_live = [] { return false; },
         .after = [](std::chrono::nanoseconds, std::function<void()>) {}});
    mcp_server::store::pending_audit().take_all();
  }

  void TearDown() override {
    calendar::set_environment({});
    cal::set_zone_source({});
    mcp_server::notice::set_links({});
    mcp_server::notice::shown().clear();
    desktop->run_pending();
  }

  // Calls the tool by name as the handler would, with `arguments` as sent.
  tools::Answer call(std::string_view tool, const nlohmann::json& arguments,
                     const mcp_server::auth::AuthedClient* who) {
    const tools::Request request{app, who};
    return mcp_tool_test::call(cal::tool_entries(), tool, arguments, request);
  }
  tools::Answer call(std::string_view tool, const nlohmann::json& arguments) {
    return call(tool, arguments, &client);
  }

  // The tool result of an answer (a failed expectation for a JSON-RPC error).
  static tools::ToolResult result_of(const tools::Answer& answer) {
    const auto* result = std::get_if<tools::ToolResult>(&answer);
    EXPECT_NE(result, nullptr) << "a JSON-RPC error";
    return result != nullptr ? *result : tools::ToolResult{};
  }
  // The object a success carries, or the error object of a failure.
  static nlohmann::json object_of(const tools::Answer& answer) {
    const tools::ToolResult result = result_of(answer);
    return nlohmann::json::parse(result.text);
  }
  static nlohmann::json success(const tools::Answer& answer) {
    const tools::ToolResult result = result_of(answer);
    EXPECT_FALSE(result.is_error) << result.text;
    EXPECT_TRUE(result.content.has_value());
    return nlohmann::json::parse(result.text);
  }

  // The audit results queued since the last look, in order, as "tool result".
  std::vector<std::string> audits() {
    return mcp_tool_test::audit_results(client.id, std::nullopt, " ");
  }

  std::vector<devserver::Request> sent(std::string_view method) const {
    std::vector<devserver::Request> matching;
    for (devserver::Request& r : google->requests()) {
      if (r.method == method && r.path.starts_with(events_path)) matching.push_back(std::move(r));
    }
    return matching;
  }

  std::vector<mcp_server::notice::Notice> notices() const {
    return mcp_server::notice::shown().entries();
  }

  std::int64_t rows(const std::string& where = "1") {
    return store.query_int("SELECT count(*) FROM mcp_calendar_events WHERE " + where);
  }

  // Makes an event at the stand-in through the tool and answers its id.
  std::string create(const nlohmann::json& arguments) {
    const nlohmann::json created = success(call("create_calendar_event", arguments));
    return created.value("event_id", std::string());
  }

  // The calendar module's token source: the Google token, or the failure the
  // test sets.
  static boost::asio::awaitable<Result<std::string>> token(std::string failure) {
    if (!failure.empty()) co_return std::unexpected(std::move(failure));
    co_return std::string("google-token");
  }
  std::function<boost::asio::awaitable<Result<std::string>>()> token_source() {
    return [this] { return token(token_error); };
  }

  mcp_test::McpStore store;
  std::unique_ptr<devserver::Server> google;
  std::string token_error;
  core::env::FakeEnv zone_env;
  std::shared_ptr<pd::fake::FakeDesktop> desktop = pd::fake::create({});
  tools::App app{.desktop = desktop, .host = store.host_ptr(), .version = "1.0.0"};
  mcp_server::auth::AuthedClient client{.id = "client-1",
                                        .name = "Planner",
                                        .scopes = {"calendar:read", "calendar:write"},
                                        .user = "alice"};
};

}  // namespace calendar_test
