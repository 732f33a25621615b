// The page probe served on real WebKitGTK pages: a client thread talks to the socket
// while the test's main thread runs the main loop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "platform/desktop/desktop.h"
#include "platform/dev_probe/dev_probe.h"

namespace {

namespace pd = platform::desktop;
namespace dp = platform::dev_probe;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// An upper limit, not a delay: waits end as soon as their condition holds.
constexpr auto probe_wait_limit = 30s;

// The tests read the title, the greeting and window.answer, and SetUp takes the answer 42 as the
// sign that the page has loaded, so they change together.
constexpr std::string_view probe_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>probe page</title>
<style>html, body { margin: 0; height: 100%; background: rgb(0, 200, 0); }</style></head>
<body><p id="greeting">hello</p><script>window.answer = 42;</script></body></html>)";

// Connects to `path`; -1 when the connection fails.
int probe_connect(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is never written, so the path stays terminated; a
  // longer one would be cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends each line and reads one answer line per line; an answer that never comes
// (the connection ends) is "".
std::vector<std::string> probe_exchange(const fs::path& path, std::vector<std::string> lines) {
  // Stays empty when the connection fails, which callers can tell from an answer of "".
  std::vector<std::string> answers;
  const int fd = probe_connect(path);
  if (fd < 0) return answers;
  // Kept across lines, since one recv may bring part of an answer or more than one.
  std::string buffer;
  for (const std::string& line : lines) {
    const std::string out = line + "\n";
    // A probe that refuses the peer answers and closes at once, so the send
    // may fail after its answer has arrived: read what came either way.
    const bool sent =
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
    std::size_t end;
    while ((end = buffer.find('\n')) == std::string::npos) {
      char chunk[65536];
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    // No line end means that the connection ended. Whatever came is kept as the last answer, even
    // "" if the request went out; after a failed send with nothing received no answer is added.
    if (end == std::string::npos) {
      if (sent || !buffer.empty()) answers.push_back(buffer);
      break;
    }
    answers.push_back(buffer.substr(0, end));
    // Removes only the answer just taken with its line end: from "A\nB" the B stays for the next
    // request.
    buffer.erase(0, end + 1);
    if (!sent) break;
  }
  ::close(fd);
  return answers;
}

// Gives each test its own folder, desktop, window and probe. The window is labelled probe-window
// and its webview page; eval and snapshot requests name the webview.
class ProbeGtkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. The short
    // path also leaves room for socket names, whose addresses are limited in length.
    char folder[] = "/tmp/bv-probe-test.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    pd::Options options;
    options.assets = [](std::string_view path) -> std::optional<pd::Asset> {
      if (path != "index.html") return std::nullopt;
      return pd::Asset{.body = {probe_page.begin(), probe_page.end()}, .mime_type = "text/html"};
    };
    auto made = pd::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error();
    desktop_ = std::move(*made);
    // The snapshot test expects this inner size of 200 by 100 in the image.
    ASSERT_TRUE(desktop_
                    ->create_window({.label = "probe-window",
                                     .inner_size = {200, 100},
                                     .url = pd::app_url("index.html"),
                                     .webview_label = "page"})
                    .has_value());
    auto started = dp::start(desktop_, {.socket_path = socket(), .allowed_uid = ::getuid()});
    ASSERT_TRUE(started.has_value()) << started.error();
    probe_ = std::move(*started);
    // While the page loads the script gives false, so eval asks again; once complete it gives 42.
    // Tests can then rely on a finished page.
    ASSERT_EQ(eval("document.readyState === 'complete' && window.answer", true)["value"], 42);
  }

  void TearDown() override {
    // The probe was started on this desktop, so it goes first. Both pointers may still be empty
    // here, as gtest calls TearDown after a failed SetUp too.
    probe_.reset();
    desktop_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path socket() const { return folder_ / "probe.sock"; }

  // Runs the exchange on a client thread while the main loop runs here.
  std::vector<std::string> exchange(std::vector<std::string> lines, const fs::path& path = {}) {
    auto answers = std::async(
        std::launch::async, [&] { return probe_exchange(path.empty() ? socket() : path, lines); });
    // The main loop has to run while the client waits, because the probe's work is done there.
    // Waiting for 0s only asks whether the client is finished.
    desktop_->run_until([&] { return answers.wait_for(0s) == std::future_status::ready; },
                        probe_wait_limit);
    return answers.get();
  }

  json ask(const json& request, const fs::path& path = {}) {
    const auto answers = exchange({request.dump()}, path);
    // Null stands for anything but exactly one answer.
    if (answers.size() != 1) return json();
    // With exceptions off, text that isn't JSON gives a discarded value instead of throwing, so
    // tests check is_object first.
    return json::parse(answers[0], nullptr, false);
  }

  // With `until_truthy`, asks again until the value is truthy (the page may still load).
  json eval(const std::string& script, bool until_truthy = false) {
    const auto deadline = std::chrono::steady_clock::now() + probe_wait_limit;
    for (;;) {
      json answer = ask({{"op", "eval"}, {"label", "page"}, {"script", script}});
      // is_object is asked first because value() throws on other types. Only null and false count
      // as not truthy here; 0 and "" end the retries, unlike in JavaScript.
      const bool truthy = answer.is_object() && answer.value("ok", false) &&
                          !answer["value"].is_null() && answer["value"] != false;
      // Checked after asking, so there is at least one answer, and at the deadline the last one is
      // returned for the test to report.
      if (!until_truthy || truthy || std::chrono::steady_clock::now() > deadline) return answer;
      // The condition never holds, so this is a 50 ms pause during which the main loop goes on and
      // the page can load.
      desktop_->run_until([] { return false; }, 50ms);
    }
  }

  fs::path folder_;
  std::shared_ptr<pd::Desktop> desktop_;
  std::unique_ptr<dp::Probe> probe_;
};

TEST_F(ProbeGtkTest, SocketIsPrivateToItsUser) {
  struct stat info {};
  // lstat looks at the entry itself, so a link to a socket would not pass.
  ASSERT_EQ(::lstat(socket().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::getuid());
}

TEST_F(ProbeGtkTest, EvaluatesExpressionsInTheLabelledPage) {
  struct Case {
    std::string script;
    json value;
  };
  // A promise is awaited and its result answered, and undefined arrives as null. The object is in
  // parentheses so that its brace isn't read as the start of a block. The last row gives 2 * 42 =
  // 84.
  const Case cases[] = {
      {"document.getElementById('greeting').textContent", "hello"},
      {"({title: document.title, n: [1, 2]})", {{"title", "probe page"}, {"n", {1, 2}}}},
      {"new Promise((resolve) => setTimeout(() => resolve('later'), 20))", "later"},
      {"undefined", nullptr},
      // A script may hold statements when it wraps them itself.
      {"(() => { const a = 2; return a * window.answer; })()", 84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const json answer = eval(c.script);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["value"], c.value);
  }
}

TEST_F(ProbeGtkTest, AnswersPageFailuresAsErrors) {
  struct Case {
    json request;
    std::string error_part;
  };
  // A thrown error, a rejected promise, a script that doesn't parse and an unknown label all come
  // back as ordinary answers with ok false, not as a closed connection.
  const Case cases[] = {
      {{{"op", "eval"}, {"label", "page"}, {"script", "(() => { throw new Error('boom'); })()"}},
       "boom"},
      {{{"op", "eval"}, {"label", "page"}, {"script", "Promise.reject(new Error('refused'))"}},
       "refused"},
      {{{"op", "eval"}, {"label", "page"}, {"script", "1 +"}}, "SyntaxError"},
      {{{"op", "eval"}, {"label", "nope"}, {"script", "1"}}, "webview `nope` not found"},
      {{{"op", "snapshot"}, {"label", "nope"}}, "webview `nope` not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const json answer = ask(c.request);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["ok"], false);
    // Only a part is compared, since the engine may put words of its own around the message.
    EXPECT_NE(answer.value("error", "").find(c.error_part), std::string::npos) << answer.dump();
  }
}

TEST_F(ProbeGtkTest, SnapshotIsAPngOfTheVisibleArea) {
  const json answer = ask({{"op", "snapshot"}, {"label", "page"}});
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  const auto png = core::encoding::base64_decode(answer["png"].get<std::string>());
  ASSERT_TRUE(png.has_value());
  // The size reads below go up to byte 23, so the data must be long enough before they run.
  ASSERT_GT(png->size(), 24u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_EQ(std::memcmp(png->data(), signature, sizeof signature), 0);
  // PNG numbers are big-endian. Each byte is widened to 32 unsigned bits first, because a plain
  // byte would become an int and shifting it by 24 could reach the sign bit.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{(*png)[at]} << 24) | (std::uint32_t{(*png)[at + 1]} << 16) |
           (std::uint32_t{(*png)[at + 2]} << 8) | std::uint32_t{(*png)[at + 3]};
  };
  // The 8 signature bytes, 4 length bytes and 4 type bytes of the first chunk come before the
  // width at 16; the height follows at 20.
  EXPECT_EQ(be32(16), 200u);  // IHDR width
  EXPECT_EQ(be32(20), 100u);  // IHDR height
}

TEST_F(ProbeGtkTest, ListsWindowsAndTheirWebviews) {
  const json answer = ask({{"op", "labels"}});
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  // Compared as parsed JSON, so the order of the keys doesn't matter.
  EXPECT_EQ(answer["windows"],
            json::parse(R"([{"label":"probe-window","visible":true,"webviews":["page"]}])"));
}

TEST_F(ProbeGtkTest, BadRequestKeepsTheConnection) {
  // Both lines use one connection, and the exchange stops when an answer is missing, so two
  // answers prove that it stayed open.
  const auto answers = exchange({"not json", R"({"op":"eval","label":"page","script":"1+1"})"});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(json::parse(answers[0]),
            json::parse(R"({"ok":false,"error":"the request is not JSON"})"));
  EXPECT_EQ(json::parse(answers[1]), json::parse(R"({"ok":true,"value":2})"));
}

TEST_F(ProbeGtkTest, ACallThatNeverSettlesTimesOut) {
  const fs::path path = folder_ / "quick.sock";
  // A second probe on the same desktop with a 300 ms limit, so the test needn't wait for the limit
  // of the fixture's probe. The promise in the script never settles.
  auto quick = dp::start(desktop_, {.socket_path = path,
                                    .allowed_uid = ::getuid(),
                                    .call_limit = std::chrono::milliseconds(300)});
  ASSERT_TRUE(quick.has_value()) << quick.error();
  const json answer =
      ask({{"op", "eval"}, {"label", "page"}, {"script", "new Promise(() => {})"}}, path);
  EXPECT_EQ(answer, json::parse(R"({"ok":false,"error":"timed out"})"));
}

TEST_F(ProbeGtkTest, RefusesAnotherUser) {
  // The peer (this process) is not the allowed user of this second probe.
  const fs::path path = folder_ / "other.sock";
  auto other = dp::start(desktop_, {.socket_path = path, .allowed_uid = ::getuid() + 1});
  ASSERT_TRUE(other.has_value()) << other.error();
  const auto answers = exchange({R"({"op":"labels"})"}, path);
  // The refusal arrives as an answer line before the connection ends, whatever became of the
  // request.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(json::parse(answers[0]),
            json::parse(R"({"ok":false,"error":"refused: the probe serves only its own user"})"));
}

TEST_F(ProbeGtkTest, ReplacesAStaleSocketButNoOtherFile) {
  const fs::path stale = folder_ / "stale.sock";
  {
    // A socket left behind by an ended run: bound, nobody listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    // bind creates the file and closing the descriptor does not remove it, so the path is taken
    // though nobody can be reached there.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto replaced = dp::start(desktop_, {.socket_path = stale, .allowed_uid = ::getuid()});
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  // A real answer shows that the new probe serves at the path, not just that start succeeded.
  EXPECT_EQ(ask({{"op", "labels"}}, stale).value("ok", false), true);

  const fs::path file = folder_ / "notes.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // probe looks.
  std::ofstream(file) << "keep me";
  auto refused = dp::start(desktop_, {.socket_path = file, .allowed_uid = ::getuid()});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "`" + file.string() + "` exists and is not a socket");
  EXPECT_TRUE(fs::is_regular_file(file));

  // The 120 letters alone exceed the 108 bytes that Linux has for a socket path, so start must
  // fail instead of using a shortened name.
  auto too_long = dp::start(
      desktop_, {.socket_path = folder_ / std::string(120, 'x'), .allowed_uid = ::getuid()});
  EXPECT_FALSE(too_long.has_value());
}

TEST_F(ProbeGtkTest, StoppingRemovesTheSocket) {
  // TearDown resets the pointer again, which does nothing once it is empty.
  probe_.reset();
  EXPECT_FALSE(fs::exists(socket()));
  EXPECT_EQ(probe_connect(socket()), -1);
}

}  // namespace
