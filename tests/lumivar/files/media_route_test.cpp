// The media tokens' loopback HTTP route: what it answers, and what it refuses
// before a token is looked at. Requests are written byte for byte on plain
// sockets (so repeated and wrong Host headers, slow and oversized heads can be
// sent), and curl reads a served range as a real client would.
#include "lumivar/files/media_route.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/loopback_client.h"

namespace {

namespace fs = std::filesystem;
namespace media = lumivar::media;
using namespace std::chrono_literals;
using platform::desktop::SchemeRequest;
using platform::desktop::SchemeResponse;

// A responder that records what reached it and answers a fixed range.
struct Recorder {
  std::mutex mutex;
  std::vector<SchemeRequest> seen;  // guarded by mutex

  media::StreamSource source() {
    return [this](const SchemeRequest& request) {
      {
        const std::lock_guard lock(mutex);
        seen.push_back(request);
      }
      media::Stream answer;
      answer.head.status = 206;
      answer.head.headers = {{"Content-Type", "audio/ogg"},
                             {"Accept-Ranges", "bytes"},
                             {"Content-Range", "bytes 0-3/10"},
                             {"Content-Length", "4"}};
      answer.head.body = {'O', 'g', 'g', 'S'};
      return answer;
    };
  }
  std::size_t count() {
    const std::lock_guard lock(mutex);
    return seen.size();
  }
};

using Client = test_support::LoopbackClient;

std::string request(std::string_view method, std::string_view host, std::string_view extra = {}) {
  std::string text(method);
  text += " /0123456789abcdef0123456789abcdef HTTP/1.1\r\n";
  if (!host.empty()) {
    text += "Host: ";
    text += host;
    text += "\r\n";
  }
  text += extra;
  text += "Range: bytes=0-3\r\n\r\n";
  return text;
}

class MediaRoute : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(media::RouteOptions options) {
    if (route_) route_->stop();
    options.source = recorder_.source();
    auto started = media::Route::start(std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error();
    route_ = std::move(*started);
    host_ = "127.0.0.1:" + std::to_string(route_->port());
  }

  Recorder recorder_;
  std::shared_ptr<media::Route> route_;
  std::string host_;
};

TEST_F(MediaRoute, serves_get_and_head_in_the_schemes_form_and_keeps_the_connection) {
  EXPECT_EQ(route_->origin(), "http://" + host_);
  Client client(route_->port());
  ASSERT_TRUE(client.connected());
  client.send(request("GET", host_));
  const std::string first = client.receive(5s, "OggS");
  EXPECT_TRUE(first.starts_with("HTTP/1.1 206 Partial Content\r\n")) << first;
  for (const char* line : {"Content-Type: audio/ogg\r\n", "Accept-Ranges: bytes\r\n",
                           "Content-Range: bytes 0-3/10\r\n", "Content-Length: 4\r\n"}) {
    EXPECT_NE(first.find(line), std::string::npos) << line << first;
  }
  EXPECT_TRUE(first.ends_with("\r\n\r\nOggS")) << first;

  client.send(request("HEAD", host_));
  const std::string second = client.receive(5s, "\r\n\r\n");
  EXPECT_TRUE(second.starts_with("HTTP/1.1 206 Partial Content\r\n")) << second;
  EXPECT_NE(second.find("Content-Length: 4\r\n"), std::string::npos) << second;
  EXPECT_TRUE(second.ends_with("\r\n\r\n")) << second;
  EXPECT_FALSE(client.closed);

  ASSERT_EQ(recorder_.count(), 2U);
  const SchemeRequest& seen = recorder_.seen.front();
  EXPECT_EQ(seen.uri, "lumivar-media://localhost/0123456789abcdef0123456789abcdef");
  EXPECT_EQ(seen.method, "GET");
  bool ranged = false;
  for (const auto& [name, value] : seen.headers)
    ranged = ranged || (name == "Range" && value == "bytes=0-3");
  EXPECT_TRUE(ranged);
}

TEST_F(MediaRoute, refuses_other_hosts_and_methods_before_the_responder) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string status_line;
  };
  const std::string port = std::to_string(route_->port());
  const Case cases[] = {
      {"another site's name", request("GET", "evil.example:" + port), "HTTP/1.1 421 "},
      {"localhost instead of the address", request("GET", "localhost:" + port), "HTTP/1.1 421 "},
      {"no port", request("GET", "127.0.0.1"), "HTTP/1.1 421 "},
      {"no host", request("GET", ""), "HTTP/1.1 421 "},
      {"a second host", request("GET", host_, "Host: evil.example\r\n"), "HTTP/1.1 421 "},
      {"a post", request("POST", host_, "Content-Length: 0\r\n"), "HTTP/1.1 405 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(route_->port());
    ASSERT_TRUE(client.connected());
    client.send(c.bytes);
    const std::string answer = client.receive(5s);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << answer;
    EXPECT_TRUE(client.closed);
  }
  EXPECT_EQ(recorder_.count(), 0U);
}

TEST_F(MediaRoute, closes_heads_that_are_slow_oversized_or_carry_a_body) {
  start({.head_deadline = 300ms});
  {
    SCOPED_TRACE("never finished");
    Client client(route_->port());
    client.send("GET / HTTP/1.1\r\nHost: " + host_ + "\r\n");
    EXPECT_EQ(client.receive(10s), "");
    EXPECT_TRUE(client.closed);
  }
  {
    SCOPED_TRACE("over 8 KiB");
    Client client(route_->port());
    client.send(request("GET", host_, "X-Padding: " + std::string(9000, 'x') + "\r\n"));
    EXPECT_EQ(client.receive(10s), "");
    EXPECT_TRUE(client.closed);
  }
  {
    SCOPED_TRACE("with a body");
    Client client(route_->port());
    client.send(request("GET", host_, "Content-Length: 5\r\n") + "hello");
    EXPECT_EQ(client.receive(10s), "");
    EXPECT_TRUE(client.closed);
  }
  {
    SCOPED_TRACE("idle after an answer");
    Client client(route_->port());
    client.send(request("GET", host_));
    EXPECT_TRUE(client.receive(5s, "OggS").ends_with("OggS"));
    EXPECT_EQ(client.receive(10s), "");
    EXPECT_TRUE(client.closed);
  }
  EXPECT_EQ(recorder_.count(), 1U);
}

TEST_F(MediaRoute, connections_past_the_limit_are_closed_until_one_ends) {
  start({.connection_limit = 2});
  auto first = std::make_unique<Client>(route_->port());
  Client second(route_->port());
  // Both are held once each has been answered.
  for (Client* c : {first.get(), &second}) {
    c->send(request("GET", host_));
    EXPECT_TRUE(c->receive(5s, "OggS").ends_with("OggS"));
  }
  Client third(route_->port());
  third.send(request("GET", host_));
  EXPECT_EQ(third.receive(5s), "");
  EXPECT_TRUE(third.closed);

  first.reset();
  for (int attempt = 0; attempt < 200 && route_->open_connections() > 1; ++attempt) {
    std::this_thread::sleep_for(10ms);  // the route notices the close on its own thread
  }
  Client fourth(route_->port());
  fourth.send(request("GET", host_));
  EXPECT_TRUE(fourth.receive(5s, "OggS").ends_with("OggS"));
}

// The whole way with the real source: a token issued for a file over 4 MiB,
// read by curl whole and from a range, each sent in parts and arriving whole.
TEST(media_route, curl_reads_a_token_s_file_whole_and_by_range) {
  lumivar::media::forget_all();
  test_support::TempDir dir{"bv-media-route"};
  const fs::path clip = fs::canonical(dir.path()) / "clip.ogg";
  std::string content = "OggS";
  while (content.size() < 9 * 1024 * 1024 + 123) content += static_cast<char>(content.size() % 251);
  test_support::write_file(clip, content);
  const auto token = media::issue_token(clip.string());
  ASSERT_TRUE(token.has_value()) << token.error();
  auto route = media::Route::start();
  ASSERT_TRUE(route.has_value()) << route.error();
  const std::string url = (*route)->origin() + "/" + *token;
  struct Case {
    const char* name;
    std::string range;  // curl's -r value, "" for none
    std::string outcome;
    std::size_t from;
  };
  const Case cases[] = {
      {"whole", "", "200 " + std::to_string(content.size()), 0},
      {"from a range", "5000000-", "206 " + std::to_string(content.size() - 5000000), 5000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir.path() / "out.bin";
    const std::string outcome = test_support::command_output(
        "curl -s --max-time 30 " + (c.range.empty() ? std::string() : "-r " + c.range + " ") +
        "-o '" + out.string() + "' -w '%{http_code} %{size_download}' '" + url + "'");
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_TRUE(test_support::read_file(out) == content.substr(c.from));
  }
  const std::string status =
      test_support::command_output("curl -s --max-time 10 -o /dev/null -w '%{http_code}' '" +
                                   (*route)->origin() + "/ffffffffffffffffffffffffffffffff'");
  EXPECT_EQ(status, "404");
  lumivar::media::forget_all();
}

}  // namespace
