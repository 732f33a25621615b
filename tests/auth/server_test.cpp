/*
 * Checks the loopback server's URL and request helpers with tables, then runs wait_for_code
 * against real sockets. Each wait runs on a thread of its own behind Wait, while the test thread
 * plays the browser with curl or a raw client and reads the outcome from a future. Where the log
 * is checked, its mark is taken before the step under test. Tests that move a manual clock first
 * get an answer from the server, because the deadline counts from the start of the wait.
 */
#include "auth/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "auth/support/log_capture.h"
#include "core/clock.h"
#include "core/unique_fd.h"
#include "support/files.h"
#include "support/loopback_client.h"

namespace {

using namespace std::chrono_literals;
using auth::server::Listener;

constexpr std::string_view landing = "https://brisvale.app/open-app";
constexpr std::string_view landing_location =
    "https://brisvale.app/open-app?open=brisvale%3A%2F%2Fauth-complete&source=oauth";
constexpr std::string_view answer_404 =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
// Content-Length 14 is the length of "State mismatch"; the tests compare the answer byte for byte,
// so a change of wording must change both.
constexpr std::string_view answer_400 =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
    "Content-Length: 14\r\nConnection: close\r\n\r\nState mismatch";

// --- Pure helpers --------------------------------------------------------------------

TEST(server_extract_param_from_url, table) {
  struct Case {
    std::string_view url;
    std::string_view name;
    std::optional<std::string> value;
  };
  // Names match whole and by case, and the first of two equal names wins. A "+" stays a plus, and
  // malformed escapes such as "%zz" are kept as they came. Decoding is undone as a whole when the
  // result is not UTF-8: "%FF%41" stays raw although "%41" alone would give "A".
  const Case cases[] = {
      {"/?code=4%2F0Ab&state=abc", "code", "4/0Ab"},
      {"/?code=4%2F0Ab&state=abc", "state", "abc"},
      {"/?state=abc&code=xyz", "code", "xyz"},
      {"/?code=", "code", ""},
      {"/?code", "code", std::nullopt},
      {"/favicon.ico", "code", std::nullopt},
      {"/?xcode=1", "code", std::nullopt},
      {"/?xcode=1&code=2", "code", "2"},
      {"/?Code=1", "code", std::nullopt},
      {"/?code=1&code=2", "code", "1"},
      {"/?a=1?code=2", "code", std::nullopt},  // the query ends at the second "?"
      {"/?code=a+b", "code", "a+b"},
      {"/?code=%4a%4A", "code", "JJ"},
      {"/?code=100%", "code", "100%"},
      {"/?code=%zz%4", "code", "%zz%4"},
      {"/?code=%C3%A9", "code", "\xC3\xA9"},
      {"/?code=%FF%41", "code", "%FF%41"},  // not UTF-8 once decoded: raw value
      {"http://127.0.0.1:7878/?error=provider_failed", "error", "provider_failed"},
      {"", "code", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + std::string(c.name));
    EXPECT_EQ(auth::server::extract_param_from_url(c.url, c.name), c.value);
  }
}

TEST(server_append_query, table) {
  struct Case {
    std::string_view url, key, value, expected;
  };
  // Letters, digits and "-._~" pass unchanged and other bytes are encoded one by one, so the
  // two-byte C3 A9 becomes "%C3%A9". Encoding "?", "&" and "=" keeps a value from starting a
  // parameter of its own.
  const Case cases[] = {
      {"https://x.test/p", "error", "provider_failed", "https://x.test/p?error=provider_failed"},
      {"https://x.test/p?a=1", "error", "provider_failed",
       "https://x.test/p?a=1&error=provider_failed"},
      {"https://x.test/", "v", "a b/c", "https://x.test/?v=a%20b%2Fc"},
      {"https://x.test/", "v", "-._~Az9", "https://x.test/?v=-._~Az9"},
      {"https://x.test/", "v", "\xC3\xA9?&=", "https://x.test/?v=%C3%A9%3F%26%3D"},
      {"", "k", "", "?k="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(auth::server::append_query(c.url, c.key, c.value), c.expected);
  }
}

TEST(server_build_website_redirect_url, separator_follows_the_query) {
  EXPECT_EQ(auth::server::build_website_redirect_url(landing), landing_location);
  EXPECT_EQ(auth::server::build_website_redirect_url("http://localhost:3000/open-app?x=1"),
            "http://localhost:3000/open-app?x=1&open=brisvale%3A%2F%2Fauth-complete&source=oauth");
}

TEST(server_request_target, second_word_split_at_unicode_white_space) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> target;
  };
  // Neither the method nor the HTTP version is needed for a target, as "  GET /x" shows. The
  // no-break and ideographic spaces take two and three bytes in UTF-8, so a split that looks at
  // single ASCII bytes would miss them.
  const Case cases[] = {
      {"GET /?code=1 HTTP/1.1", "/?code=1"},
      {"GET\t\t/x   HTTP/1.1", "/x"},
      {"  GET /x", "/x"},
      {"GET\xC2\xA0/x HTTP/1.1", "/x"},      // no-break space
      {"GET\xE3\x80\x80/x HTTP/1.1", "/x"},  // ideographic space
      {"GET", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(auth::server::request_target(c.line), c.target);
  }
}

TEST(server_browser_method, log_names) {
  EXPECT_EQ(auth::server::log_name(auth::server::BrowserMethod::Web), "Web");
  EXPECT_EQ(auth::server::log_name(auth::server::BrowserMethod::Google), "Google");
  EXPECT_EQ(auth::server::log_name(auth::server::BrowserMethod::Microsoft), "Microsoft");
}

TEST(server_listen_loopback, taken_port_is_address_in_use) {
  // Port 0 lets the system pick a free port, so the listener has to report the real one. It stays
  // open to the end of the test, which is what makes the later binds fail.
  Result<Listener> first = auth::server::listen_loopback(0);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_NE(first->port, 0);
  const std::size_t from = log_test::mark();
  Result<Listener> again = auth::server::listen_loopback(first->port);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "address_in_use");
  EXPECT_EQ(log_test::messages_since(from, "[auth::server]"),
            std::vector<std::string>{"[auth::server] ERROR: Port " + std::to_string(first->port) +
                                     " is still in use. Retrying is handled upstream."});
  // The same failure has two texts: listen_loopback gives the fixed code "address_in_use" and logs
  // it, while bind_loopback gives the system's own message.
  Result<Listener> plain = auth::server::bind_loopback(first->port);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), "Address already in use");
}

// --- A running wait ------------------------------------------------------------------

// A raw TCP client of the loopback server.
using RawClient = test_support::LoopbackClient;

// Does not end the sending side, so the server has to answer on the strength of the blank line
// that closes the head.
std::string exchange(std::uint16_t port, std::string_view request) {
  RawClient client(port);
  EXPECT_TRUE(client.connected());
  client.send(request);
  return client.read_all();
}

// With -i the status line and headers are part of the output, so whole answers can be compared.
// The single quotes keep "&" in the target from splitting the shell command; a target must not
// contain a single quote itself.
std::string curl(std::uint16_t port, std::string_view target) {
  return test_support::command_output("curl -si --max-time 20 'http://127.0.0.1:" +
                                      std::to_string(port) + std::string(target) + "'");
}

// wait_for_code on a free port, on a thread of its own. Unless the test brings a
// stop token of its own, the wait is stopped when the object goes, so a failed
// test never waits out the whole deadline.
class Wait {
 public:
  explicit Wait(std::string state, auth::server::WaitOptions options = {}) {
    // A default stop token can never be stopped, which is how a test that brought none is
    // recognised.
    if (!options.stop.stop_possible()) options.stop = cleanup_.get_token();
    Result<Listener> listener = auth::server::listen_loopback(0);
    EXPECT_TRUE(listener.has_value()) << listener.error();
    // Read before the listener is moved to the thread. The port is already listening here, so a
    // client may connect even before wait_for_code runs.
    port_ = listener->port;
    // The async policy matters: a deferred task would start only in get(), and done_within would
    // never see it ready. The lambda is mutable so that the listener can be moved out of its
    // capture.
    result_ =
        std::async(std::launch::async, [listener = std::move(*listener), state = std::move(state),
                                        options = std::move(options)]() mutable {
          return auth::server::wait_for_code(std::move(listener), landing, state, options);
        });
  }
  std::uint16_t port() const { return port_; }
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;
  // A time of zero only polls.
  bool done_within(std::chrono::milliseconds time) {
    return result_.wait_for(time) == std::future_status::ready;
  }
  // Call it once at most: get() leaves the future empty.
  Result<std::string> result() {
    EXPECT_TRUE(done_within(30s)) << "wait_for_code did not return";
    return result_.get();
  }

  // Runs before the members are destroyed. The future's destructor blocks until the thread has
  // ended, so the stop must be requested first. It has no effect on a wait that uses the test's
  // own token.
  ~Wait() { cleanup_.request_stop(); }

 private:
  std::stop_source cleanup_;
  std::uint16_t port_ = 0;
  std::future<Result<std::string>> result_;
};

TEST(server_wait_for_code, curl_icon_then_wrong_state_then_code) {
  const std::size_t from = log_test::mark();
  Wait wait("s");

  EXPECT_EQ(curl(wait.port(), "/favicon.ico"), answer_404);
  EXPECT_EQ(curl(wait.port(), "/?code=4%2F0Ab&state=t"), answer_400);
  // A missing state is answered like a wrong one.
  EXPECT_EQ(curl(wait.port(), "/?code=4%2F0Ab"), answer_400);
  EXPECT_FALSE(wait.done_within(100ms)) << "a refused state must not end the wait";
  EXPECT_EQ(curl(wait.port(), "/?code=4%2F0Ab&state=s"),
            "HTTP/1.1 302 Found\r\nLocation: " + std::string(landing_location) +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

  Result<std::string> code = wait.result();
  ASSERT_TRUE(code.has_value()) << code.error();
  EXPECT_EQ(*code, "4/0Ab");
  // The port is free again at once.
  EXPECT_TRUE(auth::server::listen_loopback(wait.port()).has_value());

  // No code and no state reaches the log.
  for (const std::string& message : log_test::messages_since(from)) {
    // "0Ab" occurs in both the encoded "4%2F0Ab" and the decoded "4/0Ab", so one search finds the
    // code in either form.
    EXPECT_EQ(message.find("0Ab"), std::string::npos) << message;
    EXPECT_EQ(message.find("state=s"), std::string::npos) << message;
    EXPECT_EQ(message.find("=t"), std::string::npos) << message;
  }
  const std::vector<std::string> mismatch =
      log_test::messages_since(from, "[auth::server] CSRF: state mismatch");
  // One for the state "t" and one for the request without a state.
  EXPECT_EQ(mismatch.size(), 2u);
  EXPECT_EQ(log_test::messages_since(from, "[auth::server] wait_for_code: request line = ").front(),
            "[auth::server] wait_for_code: request line = \"GET /favicon.ico HTTP/1.1\"");
}

TEST(server_wait_for_code, raw_requests) {
  struct Case {
    std::string_view name;
    std::string_view request;
    std::string_view answer;  // "" : closed unanswered
  };
  // The provider error carries the right state but no code: it gets a 404 and does not end the
  // wait. A line with no target, or one that is not UTF-8, is closed without an answer.
  const Case cases[] = {
      {"icon", "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", answer_404},
      {"provider error", "GET /?error=access_denied&state=abc HTTP/1.1\r\n\r\n", answer_404},
      {"state differs in one character", "GET /?code=xyz&state=abd HTTP/1.1\r\n\r\n", answer_400},
      {"state case differs", "GET /?code=xyz&state=ABC HTTP/1.1\r\n\r\n", answer_400},
      {"bare LF line ends", "GET /x HTTP/1.1\nHost: x\n\n", answer_404},
      {"one word", "GET\r\n\r\n", ""},
      {"empty request line", "\r\n\r\n", ""},
      {"nothing at all", "", ""},
      {"not UTF-8", "GET /?code=\xFF&state=abc HTTP/1.1\r\n\r\n", ""},
  };
  // One wait serves all the rows, so each row also shows that the one before it left the server
  // running.
  Wait wait("abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(wait.port());
    ASSERT_TRUE(client.connected());
    client.send(c.request);
    // Ends the client's side, so that a row with an incomplete head, such as "nothing at all", is
    // settled by the end of the stream and not by the head deadline.
    client.finish_sending();
    EXPECT_EQ(client.read_all(), c.answer);
  }
  EXPECT_FALSE(wait.done_within(0ms));
  // Parameters in any order; an empty code counts.
  const std::string answer = exchange(wait.port(), "GET /?state=abc&code= HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 302 Found\r\n")) << answer;
  Result<std::string> code = wait.result();
  ASSERT_TRUE(code.has_value()) << code.error();
  EXPECT_EQ(*code, "");
}

TEST(server_wait_for_code, head_split_across_packets_and_request_line_only) {
  Wait wait("abc");
  {
    RawClient client(wait.port());
    // The cuts fall inside the target and inside a header name, so the server has to gather bytes
    // until a line is complete, whatever a single read returns.
    ASSERT_TRUE(client.send("GET /favicon"));
    ASSERT_TRUE(client.send(".ico HTTP/1.1\r\nHo"));
    ASSERT_TRUE(client.send("st: x\r\n\r\n"));
    EXPECT_EQ(client.read_all(), answer_404);
  }
  {
    // The header never comes, but the peer ends its side: answered at once.
    RawClient client(wait.port());
    ASSERT_TRUE(client.send("GET /?code=c1&state=abc HTTP/1.1\r\n"));
    client.finish_sending();
    EXPECT_TRUE(client.read_all().starts_with("HTTP/1.1 302 Found\r\n"));
  }
  EXPECT_EQ(wait.result(), "c1");
}

TEST(server_wait_for_code, slow_client_is_dropped_at_the_head_deadline) {
  const std::size_t from = log_test::mark();
  // The deadline covers the head as a whole. Each gap of 60 ms is far below 300 ms, so a limit on
  // single reads would never drop this client.
  Wait wait("abc", {.head_deadline = 300ms});
  RawClient client(wait.port());
  ASSERT_TRUE(client.connected());
  const std::string_view head = "GET /?code=slow&state=abc HTTP/1.1\r\nHost: x\r\n\r\n";
  // One byte at a time; the whole head would take far longer than the deadline.
  std::size_t sent = 0;
  // The head has 47 bytes, about 2.8 s at this pace, while the drop is due after roughly five of
  // them.
  while (sent < head.size() && !client.closed_by_server()) {
    if (!client.send(head.substr(sent, 1))) break;
    ++sent;
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_LT(sent, head.size()) << "the slow client was never dropped";
  EXPECT_EQ(client.read_all(), "");
  // Dropping the client must not end the wait, even though its head would have carried the right
  // state.
  EXPECT_FALSE(wait.done_within(0ms));
  EXPECT_EQ(
      log_test::messages_since(from, "[auth::server] wait_for_code: connection dropped"),
      std::vector<std::string>{"[auth::server] wait_for_code: connection dropped (head deadline)"});

  // The wait goes on.
  EXPECT_TRUE(exchange(wait.port(), "GET /?code=fast&state=abc HTTP/1.1\r\n\r\n")
                  .starts_with("HTTP/1.1 302 Found\r\n"));
  EXPECT_EQ(wait.result(), "fast");
}

TEST(server_wait_for_code, oversized_heads_are_closed_and_the_wait_goes_on) {
  struct Case {
    std::string name;
    std::string request;
    std::string_view answer;
  };
  const std::string filler(8 * 1024, 'a');
  // 1012 bytes with its CR LF: 33 of these make 33,396 bytes, over the cap of 32,768, and 32 make
  // 32,384, which still fits.
  const std::string header_line = "X-Filler: " + std::string(1000, 'b') + "\r\n";
  std::string big_header;
  while (big_header.size() <= 32 * 1024) big_header += header_line;
  std::string fitting_header;
  // The 2 keeps room for the blank line that ends the header.
  while (fitting_header.size() + header_line.size() + 2 <= 32 * 1024) {
    fitting_header += header_line;
  }
  // Exactly at the caps: 8192 bytes of request line with its CR LF, 32768 of header.
  const std::string line_at_cap =
      "GET /favicon.ico?" + std::string(8192 - 17 - 11, 'p') + " HTTP/1.1\r\n";
  // The filler is what remains after the 17 bytes before it and the 11 after it, CR LF included.
  ASSERT_EQ(line_at_cap.size(), 8192u);
  std::string header_at_cap = fitting_header;
  // Fills the rest exactly: 5 bytes are "X: " and CR LF, 2 are the closing blank line. With 32,384
  // bytes so far that leaves 377 for the value.
  header_at_cap += "X: " + std::string(32 * 1024 - fitting_header.size() - 2 - 5, 'c') + "\r\n";
  header_at_cap += "\r\n";
  ASSERT_EQ(header_at_cap.size(), 32u * 1024);

  const Case cases[] = {
      {"request line over 8 KiB", "GET /?" + filler + " HTTP/1.1\r\n\r\n", ""},
      {"request line without an end", filler + filler, ""},
      {"header over 32 KiB", "GET /favicon.ico HTTP/1.1\r\n" + big_header + "\r\n", ""},
      {"request line at the cap", line_at_cap + "\r\n", answer_404},
      {"header at the cap", "GET /favicon.ico HTTP/1.1\r\n" + header_at_cap, answer_404},
  };
  const std::size_t from = log_test::mark();
  Wait wait("abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(wait.port());
    // The result is not checked, because the server may close an oversized request before it has
    // all been sent.
    client.send(c.request);
    EXPECT_EQ(client.read_all(), c.answer);
  }
  // Only the three rows over a cap count; the two exactly at a cap are answered, so both limits
  // are inclusive.
  EXPECT_EQ(
      log_test::messages_since(from, "[auth::server] wait_for_code: connection dropped (too large)")
          .size(),
      3u);
  EXPECT_TRUE(exchange(wait.port(), "GET /?code=c&state=abc HTTP/1.1\r\n\r\n")
                  .starts_with("HTTP/1.1 302 Found\r\n"));
  EXPECT_EQ(wait.result(), "c");
}

TEST(server_wait_for_code, deadline_gives_auth_timeout) {
  // Declared before the wait, so it is destroyed after it and the thread never holds a dangling
  // clock pointer.
  core::clock::ManualClock clock;
  const std::size_t from = log_test::mark();
  Wait wait("abc", {.clock = &clock});
  // An answered request shows the wait has started (and taken its deadline).
  EXPECT_EQ(exchange(wait.port(), "GET /favicon.ico HTTP/1.1\r\n\r\n"), answer_404);
  // One second short of the limit, then exactly on it: the wait has to end at 300 s and not
  // before.
  clock.advance(299s);
  EXPECT_FALSE(wait.done_within(200ms));
  clock.advance(1s);
  EXPECT_EQ(wait.result(), std::unexpected<std::string>("auth_timeout"));
  EXPECT_EQ(log_test::messages_since(from, "[auth::server] wait_for_code: timed out"),
            std::vector<std::string>{"[auth::server] wait_for_code: timed out after 300s"});
  // The listener is closed: the port can be bound again at once.
  EXPECT_TRUE(auth::server::listen_loopback(wait.port()).has_value());
}

TEST(server_wait_for_code, deadline_after_a_refused_state_gives_csrf_state_mismatch) {
  core::clock::ManualClock clock;
  Wait wait("abc", {.clock = &clock});
  // This answer also proves that the wait has begun, so the advance below is counted from its
  // start. The refused state is remembered and changes the error reported at the deadline.
  EXPECT_EQ(exchange(wait.port(), "GET /?code=x&state=evil HTTP/1.1\r\n\r\n"), answer_400);
  clock.advance(300s);
  EXPECT_EQ(wait.result(), std::unexpected<std::string>("csrf_state_mismatch"));
}

TEST(server_wait_for_code, deadline_inside_a_connection_ends_the_wait) {
  core::clock::ManualClock clock;
  Wait wait("abc", {.clock = &clock});
  EXPECT_EQ(exchange(wait.port(), "GET /favicon.ico HTTP/1.1\r\n\r\n"), answer_404);
  RawClient client(wait.port());
  // The request line has no end, so nothing can be answered and the wait's own deadline has to cut
  // the connection off.
  ASSERT_TRUE(client.send("GET /?code=late"));  // and nothing more
  clock.advance(300s);
  EXPECT_EQ(client.read_all(), "");
  EXPECT_EQ(wait.result(), std::unexpected<std::string>("auth_timeout"));
}

TEST(server_wait_for_code, stop_request_ends_the_wait) {
  // A token from the test replaces the one in Wait, so the test has to request the stop itself.
  std::stop_source stop;
  Wait wait("abc", {.stop = stop.get_token()});
  EXPECT_EQ(exchange(wait.port(), "GET /favicon.ico HTTP/1.1\r\n\r\n"), answer_404);
  EXPECT_FALSE(wait.done_within(100ms));
  stop.request_stop();
  // A stop gives the same error as the deadline, so a caller can't tell the two apart by the
  // result.
  EXPECT_EQ(wait.result(), std::unexpected<std::string>("auth_timeout"));
}

TEST(server_wait_for_code, silent_client_does_not_block_a_stop) {
  std::stop_source stop;
  Wait wait("abc", {.stop = stop.get_token()});
  RawClient client(wait.port());
  ASSERT_TRUE(client.connected());
  // Real time for the server to accept the client and start reading, so that the stop finds it
  // inside a connection.
  EXPECT_FALSE(wait.done_within(100ms));
  stop.request_stop();
  EXPECT_EQ(wait.result(), std::unexpected<std::string>("auth_timeout"));
  // The client never sent a byte, and its connection is closed without an answer.
  EXPECT_EQ(client.read_all(), "");
}

}  // namespace
