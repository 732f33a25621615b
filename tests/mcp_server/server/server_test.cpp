// The MCP server started for real on a temporary data folder, with a signed-in
// user's database behind the token check, and spoken to by curl over the unix
// socket: the lifecycle, the socket's place and modes, the guard's refusals and
// the MCP exchange.
#include "mcp_server/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cctype>
#include <cerrno>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "core/socket_fd.h"
#include "core/thread_name.h"
#include "mcp_fixture.h"
#include "mcp_server/http/service.h"
#include "mcp_server/store/audit.h"
#include "support/fake_desktop.h"
#include "support/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace server = mcp_server::server;

constexpr std::string_view initialize_body =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"curl","version":"1"}}})";

// What curl saw: the status, the headers (lower-cased names) and the body.
struct Exchange {
  int status = 0;
  std::string session;  // the Mcp-Session-Id header
  std::string content_type;
  std::string body;
  std::string raw;
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Exchange parse_exchange(const std::string& raw) {
  Exchange out;
  out.raw = raw;
  const std::size_t end_of_head = raw.find("\r\n\r\n");
  if (end_of_head == std::string::npos || !raw.starts_with("HTTP/1.1 ")) return out;
  out.status = std::stoi(raw.substr(9, 3));
  out.body = raw.substr(end_of_head + 4);
  std::size_t line_start = raw.find("\r\n") + 2;
  while (line_start < end_of_head) {
    const std::size_t line_end = raw.find("\r\n", line_start);
    const std::string line = raw.substr(line_start, line_end - line_start);
    const std::size_t colon = line.find(':');
    const std::string name = lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (name == "mcp-session-id") out.session = value;
    if (name == "content-type") out.content_type = value;
    line_start = line_end + 2;
  }
  return out;
}

class McpServer : public ::testing::Test {
 protected:
  McpServer() {
    mcp_server::store::pending_audit().take_all();
    mcp_test::configure_server(store);
    store.add_client("client-1", token);
  }
  ~McpServer() override { mcp_test::release_server(store); }

  fs::path data_dir() const { return store.fake.dir() / "data" / "io.brisvale.brisvale" / "mcp"; }
  fs::path socket_path() const { return data_dir() / "mcp.sock"; }
  fs::path settings_path() const {
    return store.fake.dir() / "config" / "io.brisvale.brisvale" / "mcp-settings.json";
  }

  server::McpStatus set_enabled(bool enabled) {
    auto status = store.run(server::mcp_set_enabled(enabled));
    EXPECT_TRUE(status.has_value()) << mcp_test::error_of(status);
    return status.value_or(server::McpStatus{});
  }

  // One request through curl. `options` are extra curl arguments (fixed text).
  Exchange curl(const std::string& options, std::string_view body = {},
                const std::string& url = "http://brisvale/mcp") {
    std::string command =
        "curl -s -i --max-time 20 --unix-socket '" + socket_path().string() + "' " + options;
    if (!body.empty()) {
      const fs::path body_file = body_dir.path() / "body.json";
      test_support::write_file(body_file, body);
      command += " -H 'Content-Type: application/json' --data-binary @'" + body_file.string() + "'";
    }
    command += " '" + url + "'";
    return parse_exchange(test_support::command_output(command));
  }
  std::string bearer(std::string_view token_text) const {
    return "-H 'Authorization: Bearer " + std::string(token_text) + "'";
  }
  Exchange hold_every_permit(const std::string& head, std::vector<int>& held);

  mcp_test::McpStore store;
  const std::string token = mcp_test::token_for('a');
  test_support::TempDir body_dir{"bv-mcp-body"};
};

// The launch-time start, as a task with a result for the fixture's runner.
boost::asio::awaitable<Status> initialize_at_launch() {
  co_await server::initialize();
  co_return Status{};
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST_F(McpServer, status_without_a_settings_file) {
  EXPECT_FALSE(server::read_setting());
  const auto status = store.run(server::mcp_get_status());
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(core::json::write(*status),
            R"({"enabled":false,"running":false,"error":null,"scopes":[)"
            R"({"name":"meetings:read","defaultOn":true},)"
            R"({"name":"transcripts:read","defaultOn":true},)"
            R"({"name":"summaries:read","defaultOn":true},)"
            R"({"name":"live:read","defaultOn":true},)"
            R"({"name":"modes:read","defaultOn":true},)"
            R"({"name":"calendar:read","defaultOn":true},)"
            R"({"name":"modes:write","defaultOn":false},)"
            R"({"name":"recording:control","defaultOn":false},)"
            R"({"name":"calendar:write","defaultOn":false}],)"
            R"("maxClients":5,"launcherPath":"/usr/bin/brisvale","launcherWarning":null})");
  // The launch-time start does nothing with the setting off.
  store.run(initialize_at_launch());
  EXPECT_FALSE(server::is_running());
  EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(McpServer, enable_starts_a_private_socket_and_disable_stops) {
  // A folder left with open permissions is made private again.
  fs::create_directories(data_dir());
  fs::permissions(data_dir(), fs::perms(0755));
  const server::McpStatus on = set_enabled(true);
  EXPECT_TRUE(on.enabled);
  EXPECT_TRUE(on.running);
  EXPECT_FALSE(on.error.has_value());
  EXPECT_EQ(test_support::read_file(settings_path()), "{\n  \"enabled\": true\n}");
  EXPECT_EQ(mode_of(data_dir()) & 07777, 0700U);
  EXPECT_TRUE(S_ISSOCK(mode_of(socket_path())));
  EXPECT_EQ(mode_of(socket_path()) & 07777, 0600U);

  // Enabling again rewrites the file and keeps the same server and socket.
  struct stat before {};
  ASSERT_EQ(::stat(socket_path().c_str(), &before), 0);
  EXPECT_TRUE(set_enabled(true).running);
  struct stat after {};
  ASSERT_EQ(::stat(socket_path().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  const server::McpStatus off = set_enabled(false);
  EXPECT_FALSE(off.enabled);
  EXPECT_FALSE(off.running);
  EXPECT_EQ(test_support::read_file(settings_path()), "{\n  \"enabled\": false\n}");
  EXPECT_TRUE(fs::exists(socket_path()));  // left for the next start to delete
  EXPECT_FALSE(set_enabled(false).running);
}

TEST_F(McpServer, a_stale_socket_is_replaced) {
  fs::create_directories(data_dir());
  // A socket bound by a run that ended without removing it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path().string();
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(socket_path()));

  EXPECT_TRUE(set_enabled(true).running);
  EXPECT_EQ(mode_of(socket_path()) & 07777, 0600U);
  EXPECT_EQ(curl(bearer(token), initialize_body).status, 200);
}

TEST_F(McpServer, a_folder_at_the_socket_path_fails_the_start) {
  fs::create_directories(socket_path() / "inside");
  const server::McpStatus status = set_enabled(true);
  EXPECT_TRUE(status.enabled);
  EXPECT_FALSE(status.running);
  ASSERT_TRUE(status.error.has_value());
  EXPECT_NE(status.error->find("os error"), std::string::npos) << *status.error;
  // The launch-time start keeps its error until the next switch.
  store.run(initialize_at_launch());
  EXPECT_TRUE(server::status().error.has_value());
  fs::remove_all(socket_path());
  const server::McpStatus retried = set_enabled(true);
  EXPECT_TRUE(retried.running);
  EXPECT_FALSE(retried.error.has_value());
}

TEST_F(McpServer, mcp_exchange_over_the_socket) {
  ASSERT_TRUE(set_enabled(true).running);
  const Exchange opened = curl(bearer(token), initialize_body);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  EXPECT_EQ(opened.content_type, "application/json");
  ASSERT_EQ(opened.session.size(), 36U) << opened.raw;
  const nlohmann::json info = nlohmann::json::parse(opened.body);
  EXPECT_EQ(info["result"]["serverInfo"]["name"], "brisvale");
  EXPECT_EQ(info["result"]["serverInfo"]["version"], "1.2.3");
  const std::string in_session = bearer(token) + " -H 'Mcp-Session-Id: " + opened.session + "'";

  struct Case {
    const char* name;
    std::string options;
    std::string body;
    int status;
    std::string expected_body;  // empty: not checked
  };
  const Case cases[] = {
      {"notification", in_session, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202,
       ""},
      {"ping", in_session, R"({"jsonrpc":"2.0","id":2,"method":"ping"})", 200,
       R"({"id":2,"jsonrpc":"2.0","result":{}})"},
      {"get_server_info", in_session,
       R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_server_info"}})", 200,
       R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"{\"beta\":true,)"
       R"(\"scopes\":[\"meetings:read\"],\"server\":\"brisvale\",\"version\":\"1.2.3\"}",)"
       R"("type":"text"}],"isError":false,"resultType":"complete"}})"},
      {"unknown tool", in_session,
       R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"nope"}})", 200,
       R"({"error":{"code":-32602,"message":"tool not found"},"id":6,"jsonrpc":"2.0"})"},
      {"unknown session", bearer(token) + " -H 'Mcp-Session-Id: not-a-session'",
       R"({"jsonrpc":"2.0","id":4,"method":"ping"})", 404, ""},
      {"GET for JSON only", in_session + " -H 'Accept: application/json'", "", 406, ""},
      {"PUT", in_session + " -X PUT", "", 405, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Exchange seen = curl(c.options, c.body);
    EXPECT_EQ(seen.status, c.status) << seen.raw;
    if (!c.expected_body.empty()) {
      EXPECT_EQ(seen.body, c.expected_body);
    }
  }

  // The tool list: every registered tool, sorted by name, each with its schema.
  const Exchange listed =
      curl(in_session, R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"cursor":"x"}})");
  ASSERT_EQ(listed.status, 200) << listed.raw;
  const nlohmann::json result = nlohmann::json::parse(listed.body).at("result");
  EXPECT_FALSE(result.contains("nextCursor"));
  std::vector<std::string> names;
  for (const nlohmann::json& tool : result.at("tools")) {
    names.push_back(tool.at("name"));
    EXPECT_TRUE(tool.at("inputSchema").is_object());
    EXPECT_TRUE(tool.at("description").is_string());
  }
  EXPECT_TRUE(std::ranges::is_sorted(names));
  EXPECT_NE(std::ranges::find(names, "get_server_info"), names.end());
  EXPECT_NE(std::ranges::find(names, "get_app_status"), names.end());
  // The audit entry of the call above.
  bool audited = false;
  for (const auto& entry : mcp_server::store::pending_audit().take_all()) {
    audited = audited || (entry.tool == "get_server_info" && entry.result == "ok" &&
                          entry.client_id == "client-1");
  }
  EXPECT_TRUE(audited);
}

TEST_F(McpServer, tools_run_on_the_tool_threads_and_reach_the_web_interface) {
  // The fake desktop plays the web interface: it answers the state question and
  // notes the thread that asked it.
  const std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  std::mutex asked_mutex;
  std::vector<std::string> asked_on;
  // However the test ends: the listener is removed before what it refers to
  // goes, and the server is stopped and has let go of the desktop, so that the
  // desktop ends here, on its own thread.
  struct Page {
    std::function<void()> stop_server;
    const std::shared_ptr<platform::desktop::fake::FakeDesktop>& desktop;
    platform::desktop::ListenerId id;
    ~Page() {
      desktop->unlisten(id);
      stop_server();
      for (int i = 0; i < 2000 && desktop.use_count() > 1; ++i) ::usleep(10'000);
      EXPECT_EQ(desktop.use_count(), 1);
    }
  };
  const Page page{[this] {
                    (void)store.run(server::mcp_set_enabled(false));
                    server::configure({});
                  },
                  desktop,
                  desktop->listen("query-meeting-state", [&](const platform::desktop::Event&) {
                    {
                      const std::lock_guard lock(asked_mutex);
                      asked_on.push_back(core::thread_name::current());
                    }
                    (void)desktop->emit(
                        "meeting-state-changed",
                        R"({"active":true,"live":true,"pausedAt":null,"conversationId":"c-7"})");
                  })};
  server::configure({.env = &store.fake.env(),
                     .host = store.host_ptr(),
                     .version = "1.2.3",
                     .executable = fs::path("/usr/bin/brisvale"),
                     .clock = &store.fake.clock(),
                     .desktop = desktop});
  const std::string live_token = mcp_test::token_for('l');
  store.add_client("client-live", live_token, {"live:read"});
  ASSERT_TRUE(set_enabled(true).running);

  const Exchange opened = curl(bearer(live_token), initialize_body);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  const Exchange status =
      curl(bearer(live_token) + " -H 'Mcp-Session-Id: " + opened.session + "'",
           R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"get_app_status"}})");
  ASSERT_EQ(status.status, 200) << status.raw;
  const nlohmann::json result = nlohmann::json::parse(status.body).at("result");
  EXPECT_EQ(result.at("isError"), false);
  EXPECT_EQ(result.at("content").at(0).at("text"),
            R"({"meeting_active":true,"meeting_id":"c-7","paused":false,"recording":true})");
  const std::lock_guard lock(asked_mutex);
  ASSERT_EQ(asked_on.size(), 1U);
  EXPECT_TRUE(asked_on[0].starts_with("blocking-mcp-")) << asked_on[0];
}

TEST_F(McpServer, guard_refusals_over_the_socket) {
  ASSERT_TRUE(set_enabled(true).running);
  struct Case {
    const char* name;
    std::string options;
    std::string url;
    int status;
    std::string body;
  };
  const std::string ok = bearer(token);
  const Case cases[] = {
      {"origin", ok + " -H 'Origin: http://evil'", "http://brisvale/mcp", 403,
       R"({"error":"forbidden_origin","message":"Browser requests are not allowed."})"},
      {"loopback host", ok, "http://localhost/mcp", 403,
       R"({"error":"forbidden_host","message":"Unexpected Host header."})"},
      {"host with a port", ok, "http://brisvale:8080/mcp", 403,
       R"({"error":"forbidden_host","message":"Unexpected Host header."})"},
      {"token in the query", ok, "http://brisvale/mcp?Access_Token=x", 400,
       R"({"error":"token_in_url","message":"Send the token in the Authorization header."})"},
      {"no token", "", "http://brisvale/mcp", 401,
       R"({"error":"missing_token","message":"Authorization: Bearer <token> is required."})"},
      {"lower-case scheme", "-H 'Authorization: bearer " + token + "'", "http://brisvale/mcp", 401,
       R"({"error":"missing_token","message":"Authorization: Bearer <token> is required."})"},
      {"unknown token", bearer(mcp_test::token_for('b')), "http://brisvale/mcp", 401,
       R"({"error":"invalid_token","message":"The token is wrong, expired or revoked."})"},
      {"malformed token", bearer("nope"), "http://brisvale/mcp", 401,
       R"({"error":"invalid_token","message":"The token is wrong, expired or revoked."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Exchange seen = curl(c.options, initialize_body, c.url);
    EXPECT_EQ(seen.status, c.status) << seen.raw;
    EXPECT_EQ(seen.content_type, "application/json");
    EXPECT_EQ(seen.body, c.body);
  }

  // A body one byte over the limit is refused by the service after the guard.
  const Exchange large = curl(ok, std::string(262'145, ' '));
  EXPECT_EQ(large.status, 413) << large.raw;
  EXPECT_EQ(large.body, "Payload Too Large: request body exceeds 262144 bytes");
  // A body exactly at the limit reaches the service (which finds no JSON in it).
  EXPECT_EQ(curl(ok, std::string(262'144, ' ')).status, 400);
  // A refusal with a large body is still answered.
  EXPECT_EQ(curl("", std::string(262'145, ' ')).status, 401);
  // Another path, once admitted, is not found.
  EXPECT_EQ(curl(ok, initialize_body, "http://brisvale/other").status, 404);

  store.fake.sign_out();
  mcp_server::auth::invalidate();
  const Exchange signed_out = curl(ok, initialize_body);
  EXPECT_EQ(signed_out.status, 401);
  EXPECT_EQ(signed_out.body, R"({"error":"signed_out","message":"Sign in to Brisvale first."})");
}

TEST_F(McpServer, sixty_calls_a_minute_per_client) {
  // The server's clock does not move, so every call falls in one minute.
  const std::string other_token = mcp_test::token_for('c');
  store.add_client("client-2", other_token);
  ASSERT_TRUE(set_enabled(true).running);
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  // Admitted calls count even when the service refuses them (no session here).
  for (int i = 0; i < 60; ++i) ASSERT_EQ(curl(bearer(token), ping).status, 400) << i;
  const Exchange limited = curl(bearer(token), ping);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body, R"({"error":"rate_limited","message":"Too many calls; wait a minute."})");
  EXPECT_EQ(curl(bearer(other_token), ping).status, 400);
  // The window moves on with the clock.
  store.advance_ms(60'001);
  EXPECT_EQ(curl(bearer(token), ping).status, 400);
  for (int i = 0; i < 59; ++i) ASSERT_EQ(curl(bearer(token), ping).status, 400) << i;
  EXPECT_EQ(curl(bearer(token), ping).status, 429);
  // A new start begins with an empty window.
  EXPECT_FALSE(set_enabled(false).running);
  EXPECT_TRUE(set_enabled(true).running);
  EXPECT_EQ(curl(bearer(token), ping).status, 400);
}

// A raw connection to the server's socket; -1 when it cannot connect.
int connect_raw(const fs::path& path) {
  // Close-on-exec like the server's own, so that a child a test starts holds
  // only what the server would hand it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    ASSERT_GT(sent, 0);
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// For a failure's message: what each held connection has been sent so far, as
// the first line of it ("(nothing)" while it still waits, "(closed)" once the
// server has hung up without an answer).
std::string what_held_connections_got(const std::vector<int>& held) {
  std::string out;
  for (const int fd : held) {
    char got[256];
    const ssize_t read = ::recv(fd, got, sizeof(got), MSG_DONTWAIT | MSG_PEEK);
    if (read > 0) {
      const std::string_view text(got, static_cast<std::size_t>(read));
      out += text.substr(0, text.find("\r\n"));
    } else {
      out += read == 0 ? "(closed)" : "(nothing)";
    }
    out += "; ";
  }
  return out;
}

// Opens twenty requests that wait for their bodies (each sent `head`) and polls
// with a wrong token until the server refuses for want of permits: every permit
// is then held. The polls use a wrong token so they never count toward the
// client's calls a minute. A poll holds a permit for a moment, and a held head
// read in that moment is refused (its answer waits for the body), so the held
// requests may never take every permit: then they are closed and opened again.
// Returns the last poll's answer; `held` keeps the open connections.
Exchange McpServer::hold_every_permit(const std::string& head, std::vector<int>& held) {
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  Exchange refused;
  for (int attempt = 0; attempt < 5 && refused.status != 503; ++attempt) {
    for (const int fd : held) ::close(fd);
    held.clear();
    for (int i = 0; i < 20; ++i) {
      const int fd = connect_raw(socket_path());
      if (fd < 0) return refused;  // fewer than twenty held: the caller's check fails
      held.push_back(fd);
      send_text(fd, head);
    }
    for (int i = 0; i < 400 && refused.status != 503; ++i) refused = curl(bearer("wrong"), ping);
  }
  return refused;
}

TEST_F(McpServer, twenty_requests_in_flight_at_most) {
  // The held requests wait for their bodies as long as the test needs: on a loaded
  // machine the polls below can outlast the real body deadline, which would close
  // them and give their permits back.
  mcp_test::configure_server(store, std::chrono::milliseconds(150),
                             {.body_deadline = std::chrono::minutes(10)});
  ASSERT_TRUE(set_enabled(true).running);
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  const std::string head =
      "POST /mcp HTTP/1.1\r\nHost: brisvale\r\nAuthorization: Bearer " + token +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(ping.size()) +
      "\r\n\r\n";
  // Twenty requests whose bodies have not come yet each hold a permit.
  std::vector<int> held;
  const Exchange refused = hold_every_permit(head, held);
  ASSERT_EQ(held.size(), 20U);
  EXPECT_EQ(refused.status, 503) << refused.raw << "\nheld: " << what_held_connections_got(held);
  EXPECT_EQ(refused.body,
            R"({"error":"too_many_connections","message":"Too many open requests."})");
  // The client's own token gets the same answer.
  EXPECT_EQ(curl(bearer(token), ping).status, 503);

  // One request finishes: its permit comes back, and the next one gets through.
  send_text(held.front(), ping);
  char reply[512];
  EXPECT_GT(::recv(held.front(), reply, sizeof(reply), 0), 0);
  int status = 503;
  for (int i = 0; i < 2000 && status == 503; ++i) status = curl(bearer("wrong"), ping).status;
  EXPECT_EQ(status, 401);                            // past the permits, refused by the token check
  EXPECT_EQ(curl(bearer(token), ping).status, 400);  // admitted; the service wants a session
  for (const int fd : held) ::close(fd);
}

// What arrives on `fd` until `wanted` has arrived, the peer closes or five
// seconds pass without a byte.
std::string read_until(int fd, std::string_view wanted, std::string seen = {}) {
  while (seen.find(wanted) == std::string::npos) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 5'000) <= 0) break;
    char chunk[1024];
    const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
    if (got <= 0) break;
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  return seen;
}

// Whether the peer has closed `fd`: it reads the end within five seconds.
bool closed_by_peer(int fd) {
  while (true) {
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 5'000) <= 0) return false;
    char chunk[1024];
    const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
    if (got <= 0) return got == 0;
  }
}

// The head of a GET that opens `session`'s event stream.
std::string stream_request(std::string_view token, std::string_view session) {
  return "GET /mcp HTTP/1.1\r\nHost: brisvale\r\nAuthorization: Bearer " + std::string(token) +
         "\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + std::string(session) + "\r\n\r\n";
}

TEST_F(McpServer, an_event_stream_stays_open_with_keep_alives_until_its_session_ends) {
  ASSERT_TRUE(set_enabled(true).running);
  const Exchange opened = curl(bearer(token), initialize_body);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  const int stream = connect_raw(socket_path());
  ASSERT_GE(stream, 0);
  send_text(stream, stream_request(token, opened.session));
  // The head, then a keep-alive comment in a chunk after each quiet interval.
  const std::string seen = read_until(stream, ":ping\n\n\r\n");
  const Exchange head = parse_exchange(seen);
  EXPECT_EQ(head.status, 200) << seen;
  EXPECT_EQ(head.content_type, "text/event-stream");
  EXPECT_EQ(head.session, opened.session);
  const std::string lower_head = lower(seen.substr(0, seen.find("\r\n\r\n")));
  EXPECT_NE(lower_head.find("transfer-encoding: chunked"), std::string::npos) << seen;
  EXPECT_NE(lower_head.find("cache-control: no-cache"), std::string::npos) << seen;
  EXPECT_EQ(lower_head.find("content-length"), std::string::npos) << seen;
  EXPECT_TRUE(head.body.starts_with("7\r\n:ping\n\n\r\n")) << seen;
  EXPECT_NE(read_until(stream, ":ping", "").find(":ping"), std::string::npos);

  // The session's DELETE ends the stream with its last chunk and closes it.
  const std::string in_session = bearer(token) + " -H 'Mcp-Session-Id: " + opened.session + "'";
  EXPECT_EQ(curl(in_session + " -X DELETE").status, 200);
  const std::string rest = read_until(stream, "0\r\n\r\n");
  EXPECT_TRUE(rest.ends_with("0\r\n\r\n")) << rest;
  EXPECT_TRUE(closed_by_peer(stream));
  ::close(stream);
  // A stream is only for a session the client has.
  EXPECT_EQ(curl(in_session + " -H 'Accept: text/event-stream'").status, 404);
  EXPECT_EQ(curl(bearer(token) + " -H 'Accept: text/event-stream'").status, 400);
}

TEST_F(McpServer, open_event_streams_hold_their_permits_and_a_stop_closes_them) {
  ASSERT_TRUE(set_enabled(true).running);
  const Exchange opened = curl(bearer(token), initialize_body);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  std::vector<int> streams;
  for (std::size_t i = 0; i < 20; ++i) {
    streams.push_back(connect_raw(socket_path()));
    ASSERT_GE(streams.back(), 0);
    send_text(streams.back(), stream_request(token, opened.session));
    ASSERT_EQ(parse_exchange(read_until(streams.back(), "\r\n\r\n")).status, 200) << i;
  }
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  // With twenty streams open the next request is refused before its token is looked at.
  EXPECT_EQ(curl(bearer("wrong"), ping).status, 503);
  // One stream closes: its permit comes back.
  ::close(streams.front());
  streams.erase(streams.begin());
  int status = 503;
  for (int i = 0; i < 2000 && status == 503; ++i) status = curl(bearer("wrong"), ping).status;
  EXPECT_EQ(status, 401);

  // A stop ends every open stream.
  EXPECT_FALSE(set_enabled(false).running);
  for (const int fd : streams) {
    const std::string rest = read_until(fd, "0\r\n\r\n");
    EXPECT_TRUE(rest.ends_with("0\r\n\r\n")) << rest;
    EXPECT_TRUE(closed_by_peer(fd));
    ::close(fd);
  }
}

// Whether the peer has closed `fd`, seen without reading what waits in it:
// within five seconds.
bool hung_up_unread(int fd) {
  pollfd ready{.fd = fd, .events = POLLRDHUP, .revents = 0};
  return ::poll(&ready, 1, 5'000) > 0 && (ready.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// Waits until the bytes waiting unread in `fd` stop growing: the sender is
// stuck on a full socket.
void wait_until_full(int fd) {
  int before = -1;
  for (int i = 0; i < 200; ++i) {
    int waiting = 0;
    ASSERT_EQ(::ioctl(fd, FIONREAD, &waiting), 0);
    if (waiting > 0 && waiting == before) return;
    before = waiting;
    ::usleep(100'000);
  }
  FAIL() << "the stream never filled its socket";
}

TEST_F(McpServer, a_stream_whose_peer_stops_reading_still_ends_with_its_session_or_a_stop) {
  // Keep-alives every millisecond fill an unread socket within a second.
  mcp_test::configure_server(store, std::chrono::milliseconds(1));
  ASSERT_TRUE(set_enabled(true).running);
  for (const bool by_stop : {false, true}) {
    SCOPED_TRACE(by_stop ? "stop" : "session end");
    const Exchange opened = curl(bearer(token), initialize_body);
    ASSERT_EQ(opened.status, 200) << opened.raw;
    const int stream = connect_raw(socket_path());
    ASSERT_GE(stream, 0);
    send_text(stream, stream_request(token, opened.session));
    wait_until_full(stream);
    if (by_stop) {
      EXPECT_FALSE(set_enabled(false).running);
    } else {
      const std::string in_session = bearer(token) + " -H 'Mcp-Session-Id: " + opened.session + "'";
      EXPECT_EQ(curl(in_session + " -X DELETE").status, 200);
    }
    EXPECT_TRUE(hung_up_unread(stream));
    ::close(stream);
  }
}

TEST_F(McpServer, a_stop_closes_connections_whose_bodies_never_come) {
  // As in twenty_requests_in_flight_at_most: the polls may outlast the real body
  // deadline on a loaded machine.
  mcp_test::configure_server(store, std::chrono::milliseconds(150),
                             {.body_deadline = std::chrono::minutes(10)});
  ASSERT_TRUE(set_enabled(true).running);
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: brisvale\r\nAuthorization: Bearer " +
                           token +
                           "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
  // Once every permit is taken each connection is waiting for the rest of its body.
  std::vector<int> held;
  const Exchange refused = hold_every_permit(head, held);
  ASSERT_EQ(held.size(), 20U);
  ASSERT_EQ(refused.status, 503) << refused.raw << "\nheld: " << what_held_connections_got(held);
  EXPECT_FALSE(set_enabled(false).running);
  for (const int fd : held) {
    EXPECT_TRUE(hung_up_unread(fd));
    ::close(fd);
  }
}

// An outside client on the MCP TypeScript SDK (sdk_client.mjs, with the SDK from
// the interface's packages) through a whole session: connect, the event stream
// the SDK opens, the tool list, a call and the session's end.
TEST_F(McpServer, a_client_on_the_mcp_sdk_speaks_a_whole_session) {
  ASSERT_TRUE(set_enabled(true).running);
  const fs::path script =
      fs::path(test_support::source_dir) / "tests" / "mcp_server" / "sdk_client.mjs";
  const std::string printed = test_support::command_output(
      "node '" + script.string() + "' http '" + socket_path().string() + "' '" + token + "'");
  const nlohmann::json seen = nlohmann::json::parse(printed, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << printed;
  EXPECT_EQ(seen["server"]["name"], "brisvale");
  EXPECT_EQ(seen["server"]["version"], "1.2.3");
  EXPECT_EQ(seen["protocol"], mcp_server::http::protocol_versions[0]);
  const std::vector<std::string> tools = seen["tools"].get<std::vector<std::string>>();
  EXPECT_NE(std::ranges::find(tools, "get_server_info"), tools.end());
  const nlohmann::json& called = seen["called"];
  EXPECT_EQ(called["isError"], false);
  const nlohmann::json info =
      nlohmann::json::parse(called["content"][0]["text"].get<std::string>());
  EXPECT_EQ(info["server"], "brisvale");

  // What went over the socket: the initialize and the notification as POSTs,
  // the event stream the SDK opened, and the session's end.
  auto exchanged = [&seen](std::string_view method, int status, std::string_view type) {
    return std::ranges::any_of(seen["exchanges"], [&](const nlohmann::json& e) {
      return e["method"] == method && e["status"] == status &&
             e["type"].get<std::string>().starts_with(type);
    });
  };
  EXPECT_TRUE(exchanged("POST", 200, "application/json")) << printed;
  EXPECT_TRUE(exchanged("POST", 202, "")) << printed;
  EXPECT_TRUE(exchanged("GET", 200, "text/event-stream")) << printed;
  EXPECT_TRUE(exchanged("DELETE", 200, "")) << printed;
  // The call is audited under the client (taken here, so no flush is left to
  // run while the fixture goes).
  const auto audited = mcp_server::store::pending_audit().take_all();
  EXPECT_TRUE(std::ranges::any_of(audited, [](const auto& entry) {
    return entry.tool == "get_server_info" && entry.client_id == "client-1";
  }));
}

TEST_F(McpServer, stop_flushes_the_audit_queue) {
  ASSERT_TRUE(set_enabled(true).running);
  mcp_server::store::audit({.user = "alice",
                            .client_id = "client-1",
                            .tool = "get_server_info",
                            .result = "ok",
                            .duration_ms = 3,
                            .at = store.now()});
  EXPECT_FALSE(set_enabled(false).running);
  // The final flush runs after the reply, on the blocking pool: wait for its row.
  std::int64_t rows = 0;
  for (int i = 0; i < 2000 && rows == 0; ++i) {
    rows = store.query_int("SELECT count(*) FROM mcp_audit");
    if (rows == 0) ::usleep(10'000);
  }
  EXPECT_EQ(rows, 1);
}

// A POST of `body` in `session` with `token`, as the bridge sends it.
std::string post_request(std::string_view token, std::string_view session, std::string_view body) {
  return "POST /mcp HTTP/1.1\r\nHost: brisvale\r\nAuthorization: Bearer " + std::string(token) +
         "\r\nContent-Type: application/json\r\nMcp-Session-Id: " + std::string(session) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

constexpr std::string_view ping_body = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
constexpr std::string_view pong_body = R"({"id":2,"jsonrpc":"2.0","result":{}})";

// A ping in `session` over a connection of its own; the whole exchange as read.
Exchange ping_over_raw_socket(const fs::path& socket, std::string_view token,
                              std::string_view session) {
  const int fd = connect_raw(socket);
  if (fd < 0) return {};
  send_text(fd, post_request(token, session, ping_body));
  Exchange seen = parse_exchange(read_until(fd, pong_body));
  ::close(fd);
  return seen;
}

// Text nesting `depth` arrays: [[[...]]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(McpServer, a_deeply_nested_ping_is_refused_and_the_server_goes_on) {
  ASSERT_TRUE(set_enabled(true).running);
  const Exchange opened = curl(bearer(token), initialize_body);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  const std::string in_session = bearer(token) + " -H 'Mcp-Session-Id: " + opened.session + "'";
  const std::string refused =
      R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
  // 40 KB of nesting in the params, then in the id: once each crashed the
  // application.
  for (const std::string& body :
       {R"({"jsonrpc":"2.0","id":2,"method":"ping","params":)" + nested(20'000) + "}",
        R"({"jsonrpc":"2.0","id":)" + nested(20'000) + R"(,"method":"ping"})"}) {
    const Exchange seen = curl(in_session, body);
    EXPECT_EQ(seen.status, 400) << seen.raw.substr(0, 200);
    EXPECT_EQ(seen.body, refused);
  }
  const Exchange pong = curl(in_session, ping_body);
  EXPECT_EQ(pong.status, 200) << pong.raw;
  EXPECT_EQ(pong.body, pong_body);
  EXPECT_TRUE(server::status().running);
}

TEST_F(McpServer, a_second_host_header_is_refused) {
  ASSERT_TRUE(set_enabled(true).running);
  const std::string forbidden = R"({"error":"forbidden_host","message":"Unexpected Host header."})";
  for (const std::string_view hosts :
       {"Host: brisvale\r\nHost: elsewhere\r\n", "Host: elsewhere\r\nHost: brisvale\r\n",
        "Host: brisvale\r\nHost: brisvale\r\n"}) {
    SCOPED_TRACE(hosts);
    const int fd = connect_raw(socket_path());
    ASSERT_GE(fd, 0);
    send_text(fd, "POST /mcp HTTP/1.1\r\n" + std::string(hosts) + "Authorization: Bearer " + token +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(ping_body.size()) + "\r\n\r\n" + std::string(ping_body));
    const Exchange seen = parse_exchange(read_until(fd, forbidden));
    EXPECT_EQ(seen.status, 403) << seen.raw;
    EXPECT_EQ(seen.body, forbidden);
    ::close(fd);
  }
}

TEST_F(McpServer, connections_that_hold_on_are_closed_at_their_deadlines) {
  mcp_test::configure_server(store, std::chrono::milliseconds(150),
                             {.head_deadline = std::chrono::milliseconds(200),
                              .body_deadline = std::chrono::milliseconds(200)});
  ASSERT_TRUE(set_enabled(true).running);
  const Exchange opened = curl(bearer(token), initialize_body);
  ASSERT_EQ(opened.status, 200) << opened.raw;

  // Nothing at all, and half a head.
  for (const std::string_view sent :
       {std::string_view(), std::string_view("POST /mcp HTTP/1.1\r\nHo")}) {
    SCOPED_TRACE(sent);
    const int fd = connect_raw(socket_path());
    ASSERT_GE(fd, 0);
    send_text(fd, sent);
    EXPECT_TRUE(closed_by_peer(fd));
    ::close(fd);
  }
  // Half a body: answered 408, then closed.
  {
    const int fd = connect_raw(socket_path());
    ASSERT_GE(fd, 0);
    const std::string request = post_request(token, opened.session, ping_body);
    send_text(fd, request.substr(0, request.size() - 5));
    const Exchange seen = parse_exchange(read_until(fd, "Request Timeout"));
    EXPECT_EQ(seen.status, 408) << seen.raw;
    EXPECT_TRUE(closed_by_peer(fd));
    ::close(fd);
  }
  // A kept-alive connection that sends nothing after its answer.
  {
    const int fd = connect_raw(socket_path());
    ASSERT_GE(fd, 0);
    send_text(fd, post_request(token, opened.session, ping_body));
    EXPECT_EQ(parse_exchange(read_until(fd, pong_body)).status, 200);
    EXPECT_TRUE(closed_by_peer(fd));
    ::close(fd);
  }
  EXPECT_EQ(ping_over_raw_socket(socket_path(), token, opened.session).body, pong_body);
}

TEST_F(McpServer, at_the_connection_limit_the_next_one_waits_for_a_free_place) {
  mcp_test::configure_server(store, std::chrono::milliseconds(150), {.max_connections = 4});
  ASSERT_TRUE(set_enabled(true).running);
  const Exchange opened = curl(bearer(token), initialize_body);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  // Four idle connections fill the places; the server has accepted them once a
  // ping on a fifth cannot get through.
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(connect_raw(socket_path()));
    ASSERT_GE(idle.back(), 0);
  }
  const int waiting = connect_raw(socket_path());  // queued by the system, not refused
  ASSERT_GE(waiting, 0);
  send_text(waiting, post_request(token, opened.session, ping_body));
  pollfd answer{.fd = waiting, .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&answer, 1, 500), 0) << "answered beyond the limit";
  // One place frees: the waiting connection is taken and answered.
  ::close(idle.front());
  const Exchange seen = parse_exchange(read_until(waiting, pong_body));
  EXPECT_EQ(seen.status, 200) << seen.raw;
  EXPECT_EQ(seen.body, pong_body);
  ::close(waiting);
  for (std::size_t i = 1; i < idle.size(); ++i) ::close(idle[i]);
}

// The soft limit on open descriptors, lowered for the scope of one test so that
// exactly `spare` more can be opened, and restored afterwards.
class LoweredFileLimit {
 public:
  explicit LoweredFileLimit(int spare) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
    std::vector<int> open;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      open.push_back(std::stoi(entry.path().filename().string()));
    }
    // A new descriptor takes the lowest free number below the limit: the limit
    // goes right above the spare-th free number.
    int number = 0;
    for (int free = 0;; ++number) {
      if (std::ranges::find(open, number) == open.end() && ++free == spare) break;
    }
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(number + 1);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  LoweredFileLimit(const LoweredFileLimit&) = delete;
  LoweredFileLimit& operator=(const LoweredFileLimit&) = delete;
  ~LoweredFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// In a forked child (async-signal-safe calls only): takes the whole descriptor
// allowance again, opens `count` idle connections to `address`, writes how many
// connected to `report`, then how many the server closed within 30 s.
[[noreturn]] void hold_idle_connections(const sockaddr_un& address, int count, int report) {
  rlimit all{};
  ::getrlimit(RLIMIT_NOFILE, &all);
  all.rlim_cur = all.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &all);
  std::array<pollfd, 64> held{};
  int opened = 0;
  for (int i = 0; i < count && i < static_cast<int>(held.size()); ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      break;
    }
    held[static_cast<std::size_t>(opened++)] = pollfd{.fd = fd, .events = POLLIN, .revents = 0};
  }
  (void)!::write(report, &opened, sizeof opened);
  int closed = 0;
  while (closed < opened) {
    if (::poll(held.data(), static_cast<nfds_t>(opened), 30'000) <= 0) break;
    for (int i = 0; i < opened; ++i) {
      pollfd& one = held[static_cast<std::size_t>(i)];
      if (one.fd < 0 || one.revents == 0) continue;
      char scrap[64];
      if (::read(one.fd, scrap, sizeof scrap) <= 0) {
        ::close(one.fd);
        one.fd = -1;  // poll skips it from now on
        ++closed;
      }
    }
  }
  (void)!::write(report, &closed, sizeof closed);
  ::_exit(0);
}

// Reads one int from `fd` within 60 s; -1 when none comes.
int read_count(int fd) {
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  int value = -1;
  if (::poll(&ready, 1, 60'000) <= 0 || ::read(fd, &value, sizeof value) != sizeof value) return -1;
  return value;
}

TEST_F(McpServer, idle_connections_past_the_descriptor_limit_time_out_and_serving_goes_on) {
  mcp_test::configure_server(store, std::chrono::milliseconds(150),
                             {.head_deadline = std::chrono::milliseconds(300)});
  ASSERT_TRUE(set_enabled(true).running);
  const Exchange opened = curl(bearer(token), initialize_body);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  ASSERT_EQ(ping_over_raw_socket(socket_path(), token, opened.session).body, pong_body);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path().string().copy(address.sun_path, sizeof(address.sun_path) - 1);
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  constexpr int spare = 6;
  constexpr int idle = 4 * spare;
  {
    const LoweredFileLimit lowered(spare);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) hold_idle_connections(address, idle, report[1]);
    // Four times as many idle connections as the server has descriptors left:
    // it accepts what it can, retries while it has none, and closes each at the
    // head's deadline.
    EXPECT_EQ(read_count(report[0]), idle);
    EXPECT_EQ(read_count(report[0]), idle) << "idle connections the server closed";
    int status = 0;
    ::waitpid(child, &status, 0);
    // Still within the lowered limit: a request is answered again.
    const Exchange pong = ping_over_raw_socket(socket_path(), token, opened.session);
    EXPECT_EQ(pong.status, 200) << pong.raw;
    EXPECT_EQ(pong.body, pong_body);
  }
  ::close(report[0]);
  ::close(report[1]);
  EXPECT_TRUE(server::status().running);
}

TEST_F(McpServer, a_failed_accept_is_retried_and_the_server_keeps_running) {
  std::atomic<int> failures_left{3};
  std::atomic<int> failed{0};
  mcp_test::configure_server(
      store, std::chrono::milliseconds(150),
      {.accept = [&](int listener) -> std::expected<core::UniqueFd, std::error_code> {
        if (failures_left.fetch_sub(1) > 0) {
          ++failed;
          return std::unexpected(std::error_code(EMFILE, std::system_category()));
        }
        return core::socket_fd::accept(listener);
      }});
  ASSERT_TRUE(set_enabled(true).running);
  const Exchange opened = curl(bearer(token), initialize_body);
  EXPECT_EQ(opened.status, 200) << opened.raw;
  EXPECT_EQ(failed.load(), 3);
  EXPECT_TRUE(server::status().running);
  EXPECT_FALSE(server::status().error.has_value());
}

TEST_F(McpServer, a_listener_that_fails_for_good_stops_the_server_and_says_why) {
  std::atomic<bool> broken{true};
  mcp_test::configure_server(
      store, std::chrono::milliseconds(150),
      {.accept = [&](int listener) -> std::expected<core::UniqueFd, std::error_code> {
        if (broken.exchange(false)) {
          return std::unexpected(std::error_code(EBADF, std::system_category()));
        }
        return core::socket_fd::accept(listener);
      }});
  ASSERT_TRUE(set_enabled(true).running);
  (void)curl(bearer(token), initialize_body);  // meets the failure
  bool stopped = false;
  for (int i = 0; i < 500 && !stopped; ++i) {
    stopped = !server::status().running;
    if (!stopped) ::usleep(10'000);
  }
  EXPECT_TRUE(stopped);
  const server::McpStatus status = server::status();
  EXPECT_TRUE(status.enabled);
  EXPECT_EQ(status.error, std::optional<std::string>("Bad file descriptor (os error 9)"));
  // Switching it on again starts it afresh.
  const server::McpStatus again = set_enabled(true);
  EXPECT_TRUE(again.running);
  EXPECT_FALSE(again.error.has_value());
  EXPECT_EQ(curl(bearer(token), initialize_body).status, 200);
}

// The sockets among a process's open descriptors.
std::vector<std::string> sockets_of(pid_t pid) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.starts_with("socket:"))
      found.push_back(entry.path().filename().string() + " " + target);
  }
  return found;
}

TEST_F(McpServer, a_program_started_meanwhile_holds_none_of_the_servers_sockets) {
  ASSERT_TRUE(set_enabled(true).running);
  const Exchange opened = curl(bearer(token), initialize_body);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  // A connection the server holds open, as a web page's process would see it
  // started: with every descriptor that is not close-on-exec.
  const int held = connect_raw(socket_path());
  ASSERT_GE(held, 0);
  send_text(held, post_request(token, opened.session, ping_body));
  ASSERT_EQ(parse_exchange(read_until(held, pong_body)).status, 200);
  pid_t child = 0;
  char sleep_program[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {sleep_program, seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&child, sleep_program, nullptr, nullptr, argv, environ), 0);
  EXPECT_EQ(sockets_of(child), std::vector<std::string>{});

  // Switched off while that program runs: the socket no longer listens, so a
  // client is refused at once instead of waiting to be accepted.
  EXPECT_FALSE(set_enabled(false).running);
  int refused = 0;
  for (int i = 0; i < 500 && refused == 0; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path().string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      refused = errno;
    } else {
      ::usleep(10'000);  // the listener closes as its task sees the stop
    }
    ::close(fd);
  }
  EXPECT_EQ(refused, ECONNREFUSED);
  ::close(held);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
