// The stdio bridge against the real MCP server, started on a temporary data
// folder with a signed-in user's database behind its token check: a client's
// session from "initialize" to the end of input, a refused token, a server
// restarted or stopped under a running session, and an application that is not
// there at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bridge_run.h"
#include "core/child_process.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "mcp_server/mcp_fixture.h"
#include "mcp_server/server.h"
#include "mcp_server/stdio/connect.h"
#include "mcp_server/stdio/messages.h"
#include "mcp_server/store/audit.h"
#include "support/build_paths.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace server = mcp_server::server;
namespace stdio = mcp_server::stdio;
using stdio_test::BridgeRun;

constexpr std::string_view initialize_line =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
constexpr std::string_view initialized_line =
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

std::string ping(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
}

// A ping's answer as the server gives it.
nlohmann::json pong(int id) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", nlohmann::json::object()}};
}

nlohmann::json json_of(const std::string& line) {
  nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << line;
  return parsed;
}

// The built program, when it is at least as new as the bridge's library it was
// linked from (an older one would be a stale build of another bridge).
std::optional<fs::path> fresh_executable() {
  const fs::path program = fs::path(test_support::binary_dir) / "brisvale";
  const fs::path library =
      fs::path(test_support::binary_dir) / "src" / "mcp_server" / "libbv_mcp_server.a";
  std::error_code failure;
  const auto program_time = fs::last_write_time(program, failure);
  if (failure) return std::nullopt;
  const auto library_time = fs::last_write_time(library, failure);
  if (failure || program_time < library_time) return std::nullopt;
  return program;
}

// Waits until the stopped server's listener has closed (its stop does not wait
// for it), so that the next post finds nobody listening.
void wait_until_refused(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
  for (int attempt = 0; attempt < 6000; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::close(fd);
    if (connected != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the stopped server still accepts connections";
}

class BridgeServer : public ::testing::Test {
 protected:
  BridgeServer() {
    mcp_test::configure_server(store);
    store.add_client("client-1", token);
  }
  ~BridgeServer() override {
    if (starter.joinable()) starter.join();
    mcp_test::release_server(store);
  }

  void set_enabled(bool enabled) {
    const auto status = store.run(server::mcp_set_enabled(enabled));
    ASSERT_TRUE(status.has_value()) << mcp_test::error_of(status);
    ASSERT_EQ(status->running, enabled) << status->error.value_or("");
  }

  fs::path data_home() const { return store.fake.dir() / "data"; }
  fs::path socket_path() const { return data_home() / "io.brisvale.brisvale" / "mcp" / "mcp.sock"; }

  core::env::FakeEnv env_with(const std::string& token_text) const {
    return core::env::FakeEnv{{"BRISVALE_MCP_TOKEN", token_text},
                              {"XDG_DATA_HOME", data_home().string()}};
  }

  // Options that fail the test if the bridge tries to start the application.
  static stdio::ConnectOptions no_launch() {
    return {.start_app = []() -> stdio::Started {
      ADD_FAILURE() << "the bridge started the application";
      return {};
    }};
  }

  mcp_test::McpStore store;
  const std::string token = mcp_test::token_for('a');
  std::thread starter;  // a launch that starts the server again
};

TEST_F(BridgeServer, a_client_session_from_initialize_to_the_end_of_input) {
  set_enabled(true);
  const std::vector<std::string> program_env{"BRISVALE_MCP_TOKEN=" + token,
                                             "XDG_DATA_HOME=" + data_home().string()};
  struct Named {
    std::string name;
    std::unique_ptr<BridgeRun> run;
  };
  std::vector<Named> runs;
  runs.push_back({"in this process", std::make_unique<BridgeRun>(env_with(token), no_launch())});
  runs.push_back({"the process mode", std::make_unique<BridgeRun>(MCP_STDIO_ENTRY, program_env)});
  if (const auto program = fresh_executable()) {
    runs.push_back({"the executable", std::make_unique<BridgeRun>(*program, program_env)});
  }
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    run->send(initialize_line);
    const nlohmann::json initialized = json_of(run->next_line());
    EXPECT_EQ(initialized.value("id", nlohmann::json()), 1) << initialized.dump();
    EXPECT_EQ(initialized.value("/result/protocolVersion"_json_pointer, nlohmann::json()),
              "2025-06-18")
        << initialized.dump();
    // The notification is answered with nothing; the ping only works in the
    // session "initialize" opened.
    run->send(initialized_line);
    run->send("  \t");
    run->send(ping(2));
    EXPECT_EQ(json_of(run->next_line()), pong(2));
    run->send(R"({"jsonrpc":"2.0","id":"list","method":"tools/list"})");
    const nlohmann::json listed = json_of(run->next_line());
    EXPECT_EQ(listed.value("id", nlohmann::json()), "list") << listed.dump();
    EXPECT_TRUE(listed.contains("/result/tools"_json_pointer)) << listed.dump();
    const BridgeRun::End end = run->finish();
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.rest, "");
    EXPECT_EQ(end.diagnostics, "");
  }
}

// A desktop client on the MCP TypeScript SDK (tests/mcp_server/sdk_client.mjs)
// starts the bridge in its process mode and speaks to the server through it.
TEST_F(BridgeServer, a_client_on_the_mcp_sdk_speaks_through_the_bridge_process) {
  set_enabled(true);
  const fs::path script =
      fs::path(test_support::source_dir) / "tests" / "mcp_server" / "sdk_client.mjs";
  const std::string printed = test_support::command_output(
      "node '" + script.string() + "' stdio '" + fs::path(MCP_STDIO_ENTRY).string() + "' '" +
      token + "' '" + data_home().string() + "'");
  const nlohmann::json seen = nlohmann::json::parse(printed, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << printed;
  EXPECT_EQ(seen["server"]["name"], "brisvale");
  EXPECT_EQ(seen["server"]["version"], "1.2.3");
  const std::vector<std::string> tools = seen["tools"].get<std::vector<std::string>>();
  EXPECT_NE(std::ranges::find(tools, "get_server_info"), tools.end());
  EXPECT_EQ(seen["called"]["isError"], false) << printed;
  const nlohmann::json info =
      nlohmann::json::parse(seen["called"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(info["server"], "brisvale");
  // Taken here, so no audit flush is left to run while the fixture goes.
  const auto audited = mcp_server::store::pending_audit().take_all();
  EXPECT_TRUE(std::ranges::any_of(audited, [](const auto& entry) {
    return entry.tool == "get_server_info" && entry.client_id == "client-1";
  }));
}

// An MCP server on the MCP TypeScript SDK (sdk_server.mjs) at the application's
// socket, started and waited for until it says it listens; none, with a test
// failure, when it does not.
std::optional<core::child_process::Child> start_sdk_server(const fs::path& socket) {
  const fs::path script =
      fs::path(test_support::source_dir) / "tests" / "mcp_server" / "stdio" / "sdk_server.mjs";
  auto child = core::child_process::Child::spawn(
      {.program = "node", .args = {script.string(), socket.string()}},
      {.stdout_stream = core::child_process::Stream::capture,
       .stderr_stream = core::child_process::Stream::inherit});
  if (!child.has_value()) {
    ADD_FAILURE() << "node: " << child.error().text;
    return std::nullopt;
  }
  const core::UniqueFd out = child->take_stdout();
  std::string said;
  while (said.find("listening\n") == std::string::npos) {
    pollfd ready{.fd = out.get(), .events = POLLIN, .revents = 0};
    char chunk[256];
    if (::poll(&ready, 1, 20'000) <= 0) break;
    const ssize_t got = ::read(out.get(), chunk, sizeof(chunk));
    if (got <= 0) break;
    said.append(chunk, static_cast<std::size_t>(got));
  }
  if (said.find("listening\n") == std::string::npos) {
    ADD_FAILURE() << "the SDK server did not start: " << said;
    return std::nullopt;
  }
  return std::move(*child);
}

// The bridge against a server it was not written with: the SDK answers requests
// as event streams, and a restarted server knows no session, which the bridge
// renews.
TEST(mcp_stdio_sdk_server, a_session_through_the_bridge_with_event_stream_answers_and_a_restart) {
  test_support::TempDir dir{"bv-stdio-sdk"};
  const fs::path data = dir.path() / "data";
  const fs::path socket = data / "io.brisvale.brisvale" / "mcp" / "mcp.sock";
  fs::create_directories(socket.parent_path());
  auto server = start_sdk_server(socket);
  ASSERT_TRUE(server.has_value());
  const core::env::FakeEnv env{{"BRISVALE_MCP_TOKEN", mcp_test::token_for('a')},
                               {"XDG_DATA_HOME", data.string()}};
  BridgeRun run(env, {.start_app = []() -> stdio::Started {
                  ADD_FAILURE() << "the bridge started the application";
                  return {};
                }});
  run.send(initialize_line);
  const nlohmann::json initialized = json_of(run.next_line());
  EXPECT_EQ(initialized.value("/result/serverInfo/name"_json_pointer, nlohmann::json()),
            "sdk-peer-server")
      << initialized.dump();
  EXPECT_EQ(initialized.value("/result/protocolVersion"_json_pointer, nlohmann::json()),
            "2025-06-18");
  run.send(initialized_line);
  run.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  const nlohmann::json listed = json_of(run.next_line());
  EXPECT_EQ(listed.value("/result/tools/0/name"_json_pointer, nlohmann::json()), "echo")
      << listed.dump();
  run.send(
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"text":"héllo\nthere"}}})");
  const nlohmann::json called = json_of(run.next_line());
  EXPECT_EQ(called.value("/result/content/0/text"_json_pointer, nlohmann::json()), "héllo\nthere")
      << called.dump();

  // A new server behind the same socket knows no session: the bridge starts one
  // and the request is answered.
  server->kill_group();
  (void)server->wait();
  server = start_sdk_server(socket);
  ASSERT_TRUE(server.has_value());
  run.send(ping(4));
  EXPECT_EQ(json_of(run.next_line()), pong(4));
  const BridgeRun::End end = run.finish();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.rest, "");
}

TEST(mcp_stdio_process, without_a_token_the_process_ends_with_2_before_reading) {
  BridgeRun run(MCP_STDIO_ENTRY, {"XDG_DATA_HOME=/nonexistent"});
  run.send(ping(1));
  const BridgeRun::End end = run.finish();
  EXPECT_EQ(end.code, 2);
  EXPECT_EQ(end.rest, "");
  EXPECT_EQ(end.diagnostics,
            "brisvale-mcp: set BRISVALE_MCP_TOKEN to the token from Brisvale Settings\n");
}

TEST_F(BridgeServer, what_the_server_refuses_is_reported_to_requests_only) {
  set_enabled(true);
  // Larger than the server takes in one request.
  const std::string large = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"pad":")" +
                            std::string(300'000, 'p') + R"("}})";
  const std::string large_notification =
      R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{"pad":")" +
      std::string(300'000, 'p') + R"("}})";
  struct Case {
    std::string_view name;
    std::string token;
    std::string request;
    std::string notification;
    std::string reply;
  };
  const Case cases[] = {
      {"unknown token", mcp_test::token_for('z'), std::string(initialize_line),
       std::string(initialized_line),
       stdio::error_reply("1",
                          "Brisvale refused (401): "
                          R"({"error":"invalid_token","message":"The token is wrong, )"
                          R"(expired or revoked."})")},
      {"request too large", token, large, large_notification,
       stdio::error_reply(
           "1", "Brisvale refused (413): Payload Too Large: request body exceeds 262144 bytes")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeRun run(env_with(c.token), no_launch());
    run.send(c.request);
    run.send(c.notification);
    EXPECT_EQ(run.next_line(), c.reply);
    const BridgeRun::End end = run.finish();
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.rest, "");
    EXPECT_EQ(end.diagnostics, "");
  }
}

TEST_F(BridgeServer, deeply_nested_lines_are_passed_on_and_the_bridge_goes_on) {
  set_enabled(true);
  BridgeRun run(env_with(token), no_launch());
  run.send(initialize_line);
  EXPECT_EQ(json_of(run.next_line()).value("id", nlohmann::json()), 1);
  run.send(initialized_line);
  // 40 KB of nesting in the params and in the id: no JSON to the bridge, so no
  // id to answer; the server refuses both (-32700) and goes on.
  const std::string deep = std::string(20'000, '[') + std::string(20'000, ']');
  run.send(R"({"jsonrpc":"2.0","id":7,"method":"ping","params":)" + deep + "}");
  run.send(R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"ping"})");
  run.send(ping(3));
  EXPECT_EQ(json_of(run.next_line()), pong(3));
  const BridgeRun::End end = run.finish();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.rest, "");
  EXPECT_EQ(end.diagnostics, "");
}

TEST_F(BridgeServer, a_restarted_server_gets_the_session_renewed) {
  set_enabled(true);
  BridgeRun run(env_with(token), no_launch());
  run.send(initialize_line);
  (void)run.next_line();
  run.send(ping(2));
  EXPECT_EQ(json_of(run.next_line()), pong(2));
  // The new server knows no session: the bridge replays "initialize" and the
  // ping goes through in the new session.
  set_enabled(false);
  set_enabled(true);
  run.send(ping(3));
  EXPECT_EQ(json_of(run.next_line()), pong(3));
  run.send(ping(4));
  EXPECT_EQ(json_of(run.next_line()), pong(4));
  const BridgeRun::End end = run.finish();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.rest, "");
  EXPECT_EQ(end.diagnostics, "");
}

TEST_F(BridgeServer, a_stopped_server_is_started_and_its_new_session_used) {
  set_enabled(true);
  std::atomic<int> launches{0};
  stdio::ConnectOptions options{.start_app = [&]() -> stdio::Started {
                                  if (launches++ == 0)
                                    starter = std::thread([&] { set_enabled(true); });
                                  return {};
                                },
                                .poll_interval = std::chrono::milliseconds(20)};
  BridgeRun run(env_with(token), std::move(options));
  run.send(initialize_line);
  (void)run.next_line();
  run.send(ping(2));
  EXPECT_EQ(json_of(run.next_line()), pong(2));
  // The socket file stays with nobody listening, as after the application quit.
  set_enabled(false);
  wait_until_refused(socket_path());
  run.send(ping(3));
  EXPECT_EQ(json_of(run.next_line()), pong(3));
  const BridgeRun::End end = run.finish();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.rest, "");
  EXPECT_EQ(end.diagnostics, "brisvale-mcp: Brisvale is not running; starting it\n");
  EXPECT_EQ(launches, 1);
}

// A socket file whose listener has gone.
void leave_stale_socket(const fs::path& path) {
  fs::create_directories(path.parent_path());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

TEST_F(BridgeServer, without_the_application_requests_get_the_reply_of_the_failure) {
  enum class Place { missing, stale, too_long };
  struct Case {
    std::string_view name;
    Place place;
    stdio::Started launch;
    std::string_view reply;
    int launches;
    std::string_view logged;  // the first request's failure, after the starting line
  };
  const Case cases[] = {
      {"no socket",
       Place::missing,
       {},
       stdio::not_open_text,
       1,
       "No such file or directory (os error 2)"},
      {"no listener",
       Place::stale,
       {},
       stdio::unreachable_text,
       1,
       "Connection refused (os error 111)"},
      {"the launch fails", Place::missing,
       std::unexpected(stdio::IoError{stdio::IoError::Kind::not_found, "no program"}),
       stdio::not_open_text, 1, "no program"},
      {"path too long for a socket",
       Place::too_long,
       {},
       stdio::unreachable_text,
       0,
       "path must be shorter than 108 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir{"bv-stdio-absent"};
    fs::path data = dir.path() / "data";
    if (c.place == Place::too_long) data /= std::string(100, 'd');
    if (c.place == Place::stale)
      leave_stale_socket(data / "io.brisvale.brisvale" / "mcp" / "mcp.sock");
    int launches = 0;
    stdio::ConnectOptions options{.start_app =
                                      [&]() {
                                        ++launches;
                                        return c.launch;
                                      },
                                  .poll_interval = std::chrono::milliseconds(1),
                                  .poll_limit = std::chrono::milliseconds(0)};
    BridgeRun run(
        core::env::FakeEnv{{"BRISVALE_MCP_TOKEN", token}, {"XDG_DATA_HOME", data.string()}},
        std::move(options));
    // Sent one after the other so that the launch count does not depend on how
    // the three posts interleave.
    run.send(R"({"jsonrpc":"2.0","id":"a","method":"ping"})");
    EXPECT_EQ(run.next_line(), stdio::error_reply(R"("a")", c.reply));
    run.send(R"({"jsonrpc":"2.0","id":null,"method":"ping"})");
    EXPECT_EQ(run.next_line(), stdio::error_reply("null", c.reply));
    run.send(initialized_line);
    const BridgeRun::End end = run.finish();
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.rest, "");
    // The first post launches; the later ones, within 45 s of it, only poll.
    EXPECT_EQ(launches, c.launches);
    const std::vector<std::string> lines = test_support::split_lines(end.diagnostics);
    ASSERT_EQ(lines.size(), 3U + static_cast<std::size_t>(c.launches)) << end.diagnostics;
    if (c.launches == 1) {
      EXPECT_EQ(lines[0], "brisvale-mcp: Brisvale is not running; starting it");
    }
    EXPECT_EQ(lines[static_cast<std::size_t>(c.launches)],
              "brisvale-mcp: " + std::string(c.logged));
  }
}

TEST(mcp_stdio_launch, a_launch_is_due_again_only_after_more_than_45_seconds) {
  test_support::TempDir dir{"bv-stdio-launch"};
  const std::string path = (dir.path() / "mcp.sock").string();
  core::clock::ManualClock clock;
  int launches = 0;
  const stdio::ConnectOptions options{.start_app = [&]() -> stdio::Started {
                                        ++launches;
                                        return {};
                                      },
                                      .clock = &clock,
                                      .poll_interval = std::chrono::milliseconds(1),
                                      .poll_limit = std::chrono::milliseconds(0)};
  std::ostringstream err;
  stdio::Diagnostics diagnostics(err);
  stdio::LaunchRecord record;
  core::async::Runtime runtime{core::async::RuntimeOptions{.threads = 1}};
  runtime.start();
  struct Step {
    std::chrono::nanoseconds advance;
    bool launches;
  };
  using std::chrono::seconds;
  const Step steps[] = {
      {seconds(0), true},   {seconds(10), false},
      {seconds(35), false}, {std::chrono::nanoseconds(1), true},
      {seconds(45), false},
  };
  int expected = 0;
  for (const Step& step : steps) {
    clock.advance(step.advance);
    expected += step.launches ? 1 : 0;
    const auto connected =
        runtime.spawn(stdio::connect_or_start(path, record, options, diagnostics)).wait();
    ASSERT_TRUE(connected.has_value()) << connected.error();
    ASSERT_FALSE(connected->has_value());
    EXPECT_EQ(connected->error().kind, stdio::IoError::Kind::not_found);
    EXPECT_EQ(launches, expected);
  }
  std::string starting;
  for (int i = 0; i < expected; ++i)
    starting += "brisvale-mcp: Brisvale is not running; starting it\n";
  EXPECT_EQ(err.str(), starting);
}

}  // namespace
