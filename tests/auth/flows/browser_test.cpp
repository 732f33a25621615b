/*
 * Checks the browser sign-in from its string helpers up to the whole flow. The first tests call
 * pure functions on tables of input and expected output. The next group runs the loopback wait on
 * a thread of its own, through Waiting, and sends it real HTTP requests. The last group runs
 * do_sign_in inside a World, with a ScriptedBrowser opening the page and following its links.
 * Where a clock is moved or a stop is requested, an answered request comes first, since it proves
 * that the wait is already running.
 */
#include "auth/flows/browser.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include "auth/browser_callback.h"
#include "auth/server.h"
#include "auth/token/storage.h"
#include "core/unique_fd.h"
#include "devserver/devserver.h"
#include "signin_world.h"

namespace {

using auth::server::BrowserCallback;
using auth::server::BrowserMethod;
using signin_test::Hop;

// --- Pure parts -------------------------------------------------------------------------

TEST(browser_page_error_code, reads_the_trailing_bracketed_word) {
  struct Case {
    std::string_view text;
    std::string_view code;
  };
  // The code is read only from a bracketed word that ends the text, and the last one wins: "two
  // [user_inactive] then [invalid_grant]" gives "expired". "[NETWORK] ..." has brackets too, but
  // ends in a full stop and so falls to "sign_in_failed". Both invalid_grant and expired map to
  // "expired", and an unknown word such as other_code is not passed on.
  const Case cases[] = {
      {"Backend /api/auth/web/exchange failed (400 Bad Request): bad [invalid_grant]", "expired"},
      {"Backend x failed (400 Bad Request): gone [expired]", "expired"},
      {"Backend x failed (403 Forbidden): no [user_inactive]", "user_inactive"},
      {"Backend x failed (400 Bad Request): no [other_code]", "sign_in_failed"},
      {"User account is inactive", "sign_in_failed"},
      {"[NETWORK] Couldn't reach the server. Please check your internet connection.",
       "sign_in_failed"},
      {"trailing text after [expired] here", "sign_in_failed"},
      {"empty word []", "sign_in_failed"},
      {"no opening bracket]", "sign_in_failed"},
      {"[expired]", "expired"},
      {"two [user_inactive] then [invalid_grant]", "expired"},
      {"", "sign_in_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(auth::flows::browser::page_error_code(c.text), c.code);
  }
}

TEST(browser_final_redirect, goes_to_the_opening_page_or_back_to_the_sign_in_page) {
  using auth::flows::browser::Exchanged;
  const std::string base = "http://127.0.0.1:5000";
  struct Case {
    // Holds either the exchange's value or its error text, so one table covers both outcomes.
    Result<Exchanged> exchanged;
    std::string url;
  };
  // The ticket is percent-encoded: "t k/1" becomes "t%20k%2F1". Without a ticket the whole query
  // is left out, not sent empty. Failures go to the sign-in page with the short code, so the back
  // end's own wording stays out of the URL.
  const Case cases[] = {
      {Exchanged{{}, "t k/1"}, base + "/api/auth/web/opening?ticket=t%20k%2F1"},
      {Exchanged{{}, std::nullopt}, base + "/api/auth/web/opening"},
      {error("Backend x failed (400 Bad Request): x [invalid_grant]"),
       base + "/api/auth/web/sign-in?error=expired"},
      {error("User account is inactive"), base + "/api/auth/web/sign-in?error=sign_in_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(auth::flows::browser::final_redirect_url(base, c.exchanged), c.url);
  }
}

TEST(browser_sign_in_page, carries_port_state_and_challenge_encoded) {
  // The plus sign in "c+d" has to become %2B, because a query parser may read a bare plus as a
  // space and the challenge would no longer match.
  EXPECT_EQ(auth::flows::browser::sign_in_page_url("http://h:1", 7878, "a b", "c+d"),
            "http://h:1/api/auth/web/sign-in?port=7878&state=a%20b&code_challenge=c%2Bd");
}

TEST(browser_callback_state, names_the_method_only_after_the_exact_nonce) {
  struct Case {
    std::string_view state;
    std::optional<BrowserMethod> method;
  };
  // A valid state is the nonce, a dot and a method name in lower case, with nothing before or
  // after. "N.webx" and "xN.web" show that a mere prefix or suffix match isn't enough, and ".web"
  // that an empty nonce doesn't pass.
  const Case cases[] = {
      {"N.web", BrowserMethod::Web},
      {"N.google", BrowserMethod::Google},
      {"N.microsoft", BrowserMethod::Microsoft},
      {"N", std::nullopt},
      {"N.", std::nullopt},
      {"N.Web", std::nullopt},
      {"N.webx", std::nullopt},
      {"M.web", std::nullopt},
      {"xN.web", std::nullopt},
      {".web", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(auth::server::browser_method_of(c.state, "N"), c.method);
  }
  // Of these inputs only access_denied counts as the user cancelling. Another error, or an empty
  // one, is reported as a failure of the provider.
  EXPECT_EQ(auth::server::provider_error_page_code("access_denied"), "provider_cancelled");
  EXPECT_EQ(auth::server::provider_error_page_code("server_error"), "provider_failed");
  EXPECT_EQ(auth::server::provider_error_page_code(""), "provider_failed");
}

// --- The callback server -------------------------------------------------------------------

constexpr std::string_view callback_nonce = "0b6c3f0e-3a1d-4c55-9d3e-1f2a3b4c5d6e";

// Runs one callback wait in the background so that a test can play the browser against it. The
// clock is held by pointer and must outlive the wait, which is why tests declare it before their
// Waiting.
struct Waiting {
  explicit Waiting(const core::clock::Clock* clock = nullptr) {
    // Port 0 lets the system pick a free port, so tests don't compete for a fixed one. The number
    // is read back here, before the listener is moved into the thread.
    Result<auth::server::Listener> bound = auth::server::bind_loopback(0);
    EXPECT_TRUE(bound.has_value());
    port = bound->port;
    page = "http://127.0.0.1:1/api/auth/web/sign-in?port=" + std::to_string(port) +
           "&state=" + std::string(callback_nonce) + "&code_challenge=c";
    auth::server::WaitOptions options{.clock = clock, .stop = stop.get_token()};
    // The lambda is mutable because moving the captured listener out needs a non-const capture.
    // The thread then owns the listener, so the port is released by the wait and not by this
    // struct. The page is copied, which leaves the member free for the test to read.
    result = std::async(std::launch::async,
                        [listener = std::move(*bound), page = page, options]() mutable {
                          return auth::server::wait_for_browser_callback(
                              std::move(listener), callback_nonce, page, options);
                        });
  }
  std::string url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(target);
  }

  std::uint16_t port = 0;
  std::string page;
  std::stop_source stop;
  // Can be read with get() once. A future made by std::async blocks in its destructor until the
  // task ends, so each test has to bring the wait to an end by a callback, the clock or a stop.
  std::future<Result<BrowserCallback>> result;
};

TEST(browser_callback, answers_everything_but_a_valid_callback_and_keeps_waiting) {
  Waiting waiting;
  const std::string n(callback_nonce);
  struct Case {
    std::string target;
    int status;
    std::string location;
  };
  // A request ends the wait only with a non-empty code and a state of nonce plus known method. The
  // fourth row's nonce differs in its first digit alone and is refused like any stray path. A
  // provider error is sent back to the page for google and microsoft, but gets a plain 404 for
  // web.
  const std::vector<Case> cases = {
      {"/favicon.ico", 404, ""},
      {"/?code=c1&state=" + n, 404, ""},
      {"/?code=c1&state=" + n + ".facebook", 404, ""},
      {"/?code=c1&state=1b6c3f0e-3a1d-4c55-9d3e-1f2a3b4c5d6e.web", 404, ""},
      {"/?code=&state=" + n + ".web", 404, ""},
      {"/?state=" + n + ".web&error=access_denied", 404, ""},
      {"/?state=" + n + ".google", 404, ""},
      {"/?state=" + n + ".google&error=access_denied", 302,
       waiting.page + "&error=provider_cancelled"},
      {"/?state=" + n + ".microsoft&error=server_error", 302,
       waiting.page + "&error=provider_failed"},
      // Over the request line's cap: closed without an answer.
      {"/?pad=" + std::string(9000, 'x'), 0, ""},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters so that the padded 9000-character target doesn't flood a failure
    // message.
    SCOPED_TRACE(c.target.substr(0, 80));
    // A status of 0 in the result means the connection closed without an HTTP answer, as the last
    // row expects.
    const Hop hop = signin_test::fetch(waiting.url(c.target));
    EXPECT_EQ(hop.status, c.status);
    EXPECT_EQ(hop.location, c.location);
    if (c.status != 0) {
      EXPECT_EQ(hop.body, "");
    }
  }
  // Waiting for zero seconds only peeks at the future: a timeout here means that none of the
  // requests above ended the wait.
  ASSERT_EQ(waiting.result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Code and error together count as a success; the browser waits for its answer.
  auto browser = std::async(std::launch::async, [&] {
    return signin_test::fetch(waiting.url("/?code=4%2F0Ab&state=" + n + ".microsoft&error=x"));
  });
  // Returns once the callback has been read, while the browser's request is still unanswered. That
  // is why the fetch runs on another thread: made directly, it would block the test before it
  // could send the answer.
  Result<BrowserCallback> callback = waiting.result.get();
  ASSERT_TRUE(callback.has_value()) << callback.error();
  // The code arrives decoded: %2F in the target has become a slash.
  EXPECT_EQ(callback->code, "4/0Ab");
  EXPECT_EQ(callback->method, BrowserMethod::Microsoft);
  EXPECT_EQ(browser.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_TRUE(
      signin_test::port_is_free(waiting.port));  // the listener is closed, the connection held

  // The redirect must be written before the connection is released. Closed first, the browser
  // would see no answer at all, as the stalled-client test below shows with its status of 0.
  auth::server::send_redirect(callback->connection->fd(), "http://127.0.0.1:1/done");
  callback->connection.reset();
  const Hop answered = browser.get();
  EXPECT_EQ(answered.status, 302);
  EXPECT_EQ(answered.location, "http://127.0.0.1:1/done");
}

TEST(browser_callback, times_out_on_its_clock_and_frees_the_port) {
  core::clock::ManualClock clock;
  Waiting waiting(&clock);
  // Served once: the wait runs and its deadline is set.
  EXPECT_EQ(signin_test::fetch(waiting.url("/favicon.ico")).status, 404);
  // One second past the 300 s limit. Had the clock moved before the wait read its start time, the
  // deadline would be counted from the later time and get() would not return.
  clock.advance(std::chrono::seconds(301));
  const Result<BrowserCallback> callback = waiting.result.get();
  ASSERT_FALSE(callback.has_value());
  EXPECT_EQ(callback.error(), "auth_timeout");
  EXPECT_TRUE(signin_test::port_is_free(waiting.port));
}

TEST(browser_callback, a_stop_request_ends_the_wait) {
  Waiting waiting;
  EXPECT_EQ(signin_test::fetch(waiting.url("/")).status, 404);
  // The manual clock isn't used here, so the result comes from the stop token alone. It carries
  // the same "auth_timeout" text as a passed deadline, and callers can't tell the two apart by it.
  waiting.stop.request_stop();
  const Result<BrowserCallback> callback = waiting.result.get();
  ASSERT_FALSE(callback.has_value());
  EXPECT_EQ(callback.error(), "auth_timeout");
  EXPECT_TRUE(signin_test::port_is_free(waiting.port));
}

TEST(browser_callback, a_client_that_stalls_its_request_is_dropped_and_the_wait_goes_on) {
  core::clock::ManualClock clock;
  Waiting waiting(&clock);
  // A raw socket is needed because fetch sends a complete request, while this client has to stop
  // halfway.
  core::UniqueFd stalled(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(waiting.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(stalled.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // These 8 bytes have no line end, so the server can't treat the request as complete.
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would end
  // the test process.
  ASSERT_EQ(::send(stalled.get(), "GET /?co", 8, MSG_NOSIGNAL), 8);
  // While the clock stands still the server keeps waiting for the rest.
  pollfd still_open{.fd = stalled.get(), .events = POLLIN, .revents = 0};
  // A closed connection also polls as readable, so 0 after 150 ms means neither an answer nor a
  // close has arrived.
  EXPECT_EQ(::poll(&still_open, 1, 150), 0);
  // Move the clock past the head deadline until the server has given up on the
  // connection (it notices within one poll slice of real time).
  bool closed = false;
  // The clock is moved in steps because the server may set the head deadline only after an earlier
  // step. At most 40 steps of 6 s add up to 240 s, which stays below the 300 s limit of the whole
  // wait, so only the stalled client can time out.
  for (int i = 0; i < 40 && !closed; ++i) {
    clock.advance(std::chrono::seconds(6));
    pollfd readable{.fd = stalled.get(), .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, 200) == 1) {
      char byte = 0;
      // recv gives 0 for an orderly close and a negative value for a reset, and both count as
      // dropped. A received byte would not.
      closed = ::recv(stalled.get(), &byte, 1, 0) <= 0;
    }
  }
  ASSERT_TRUE(closed);

  auto browser = std::async(std::launch::async, [&] {
    return signin_test::fetch(
        waiting.url("/?code=c&state=" + std::string(callback_nonce) + ".web"));
  });
  // The same wait accepts a proper callback after dropping the stalled client.
  Result<BrowserCallback> callback = waiting.result.get();
  ASSERT_TRUE(callback.has_value()) << callback.error();
  EXPECT_EQ(callback->method, BrowserMethod::Web);
  callback->connection.reset();  // closed unanswered
  EXPECT_EQ(browser.get().status, 0);
}

// --- The whole sign-in, against the stand-in ---------------------------------------------

// Signs in on the page with the first account's link for `method`.
signin_test::ScriptedBrowser::Script click(std::string method) {
  // The method is captured by value, since the script runs after click has returned and its
  // parameter is gone.
  return [method](signin_test::ScriptedBrowser& browser, const std::string& url) {
    const Hop page = browser.get(url);
    browser.follow(signin_test::link_for(page.body, method));
  };
}

TEST(browser_sign_in, each_method_lands_on_the_opening_page_with_the_ticket) {
  struct Case {
    std::string method;
    std::string exchange_path;
  };
  const Case cases[] = {{"web", "/api/auth/web/exchange"},
                        {"google", "/api/auth/google/exchange"},
                        {"microsoft", "/api/auth/microsoft/exchange"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    signin_test::World world;
    // Has to exist before the flow starts, so that the page is opened in the script and not
    // elsewhere.
    signin_test::ScriptedBrowser browser(click(c.method));
    const Result<auth::user::UserProfile> profile =
        world.env.run(auth::flows::browser::do_sign_in({}));
    // The flow can return while the script is still loading the last page. Joining first makes the
    // recorded hops complete before they are read.
    browser.join();
    ASSERT_TRUE(profile.has_value()) << profile.error();
    EXPECT_EQ(profile->id, "dev-user-1");
    EXPECT_EQ(profile->email, "dev@brisvale.test");
    EXPECT_EQ(profile->google_id, "");

    // The page was opened with the port, the nonce and the challenge.
    ASSERT_EQ(browser.opened().size(), 1U);
    const std::string opened = browser.opened()[0];
    const std::string base = world.env.server().base_url();
    EXPECT_TRUE(opened.starts_with(base + "/api/auth/web/sign-in?port=")) << opened;
    const std::optional<std::string> state = signin_test::query(opened, "state");
    ASSERT_TRUE(state.has_value());
    // The length of a UUID in text form. The page is opened with the bare nonce; the method name
    // is added to it only in the callback.
    EXPECT_EQ(state->size(), 36U);

    // The browser was held until the exchange and then sent on with the ticket.
    const std::vector<Hop> hops = browser.hops();
    // The second hop is the loopback request that was held during the exchange, and the third is
    // the page its redirect leads to.
    ASSERT_EQ(hops.size(), 3U);
    EXPECT_EQ(hops[1].status, 302);
    EXPECT_TRUE(hops[1].location.starts_with(base + "/api/auth/web/opening?ticket="))
        << hops[1].location;
    EXPECT_EQ(hops[2].status, 200);
    EXPECT_NE(hops[2].body.find("Signed in as dev@brisvale.test"), std::string::npos);

    const std::vector<devserver::Request> exchanges =
        world.env.server().requests_for(c.exchange_path);
    ASSERT_EQ(exchanges.size(), 1U);
    // The provider exchanges have to repeat the nonce from the page as web_state, which ties the
    // exchange to the page that was opened.
    if (c.method != "web") {
      EXPECT_NE(exchanges[0].body.find("\"web_state\":\"" + *state + "\""), std::string::npos)
          << exchanges[0].body;
    }
    const Result<auth::token::Tokens> stored = world.env.stored();
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->user_id, "dev-user-1");
  }
}

TEST(browser_sign_in, a_cancelled_provider_sends_the_browser_back_once_and_a_retry_succeeds) {
  signin_test::World world;
  signin_test::ScriptedBrowser browser([](signin_test::ScriptedBrowser& b, const std::string& url) {
    const std::string port = *signin_test::query(url, "port");
    const std::string state = *signin_test::query(url, "state");
    // The provider refused: it sends the browser to the loopback port without a code.
    const std::vector<Hop> back =
        b.follow("http://127.0.0.1:" + port + "/?state=" + state + ".google&error=access_denied");
    // A failed ASSERT returns from this lambda only, not from the test, so the checks after the
    // flow still run.
    ASSERT_EQ(back.size(), 2U);
    EXPECT_EQ(back[0].status, 302);
    // The error is appended to the full page URL, so port, state and challenge survive. The links
    // on the returned page therefore still lead to the same wait, and the retry below needs no new
    // attempt.
    EXPECT_EQ(back[0].location, url + "&error=provider_cancelled");
    EXPECT_NE(back[1].body.find("data-error=\"provider_cancelled\""), std::string::npos);
    b.follow(signin_test::link_for(back[1].body, "google"));
  });
  const Result<auth::user::UserProfile> profile =
      world.env.run(auth::flows::browser::do_sign_in({}));
  browser.join();
  ASSERT_TRUE(profile.has_value()) << profile.error();
  EXPECT_EQ(profile->id, "dev-user-1");
  EXPECT_EQ(browser.hops().back().status, 200);
}

TEST(browser_sign_in, a_refused_exchange_sends_the_browser_to_the_page_with_the_reason) {
  struct Case {
    std::string body;
    int status;
    std::string page_code;
    std::string text;
  };
  // Without a message, the code serves as the text as well as the bracketed word, hence
  // "invalid_grant [invalid_grant]". A body that isn't JSON is quoted as it is with no bracketed
  // word, so the page gets "sign_in_failed".
  const Case cases[] = {
      {R"({"code":"invalid_grant"})", 400, "expired",
       "Backend /api/auth/web/exchange failed (400 Bad Request): invalid_grant [invalid_grant]"},
      {R"({"code":"user_inactive","message":"Account disabled"})", 403, "user_inactive",
       "Backend /api/auth/web/exchange failed (403 Forbidden): Account disabled [user_inactive]"},
      {"<html>down</html>", 502, "sign_in_failed",
       "Backend /api/auth/web/exchange failed (502 Bad Gateway): <html>down</html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_code);
    signin_test::World world;
    world.env.server().queue("POST", "/api/auth/web/exchange",
                             {.status = c.status, .body = c.body});
    signin_test::ScriptedBrowser browser(click("web"));
    const Result<auth::user::UserProfile> profile =
        world.env.run(auth::flows::browser::do_sign_in({}));
    browser.join();
    ASSERT_FALSE(profile.has_value());
    // The caller gets the full text, while the browser gets only the short code checked below.
    EXPECT_EQ(profile.error(), c.text);
    const std::vector<Hop> hops = browser.hops();
    ASSERT_EQ(hops.size(), 3U);
    EXPECT_EQ(hops[1].location,
              world.env.server().base_url() + "/api/auth/web/sign-in?error=" + c.page_code);
    // The browser followed there (the stand-in's page wants port and state to
    // offer links again, so it shows only its "incomplete link" text).
    EXPECT_EQ(hops[2].url, hops[1].location);
    EXPECT_EQ(world.env.stored().error(), "Not logged in");
  }
}

TEST(browser_sign_in, fails_at_once_when_no_browser_opens_and_frees_the_port) {
  signin_test::World world;
  auto browser = signin_test::ScriptedBrowser::failing("no default browser");
  const Result<auth::user::UserProfile> profile =
      world.env.run(auth::flows::browser::do_sign_in({}));
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(profile.error(), "Failed to open browser: no default browser");
  // The port stands in the URL the browser was asked to open, so the listener was already bound
  // when opening failed and has to be closed on this path too.
  const std::string port = *signin_test::query(browser->opened().at(0), "port");
  EXPECT_TRUE(signin_test::port_is_free(static_cast<std::uint16_t>(std::stoi(port))));
}

TEST(browser_sign_in, nobody_calling_back_times_out_on_the_wait_clock) {
  signin_test::World world;
  signin_test::ScriptedBrowser browser(
      [&world](signin_test::ScriptedBrowser& b, const std::string& url) {
        const std::string port = *signin_test::query(url, "port");
        // A stray request shows the wait has started; then 300 s pass.
        EXPECT_EQ(b.get("http://127.0.0.1:" + port + "/favicon.ico").status, 404);
        // Runs in the script while do_sign_in is waiting. No callback follows, so the deadline is
        // the only way for the flow to end.
        world.wait_clock.advance(std::chrono::seconds(301));
      });
  const Result<auth::user::UserProfile> profile =
      world.env.run(auth::flows::browser::do_sign_in({}));
  browser.join();
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(profile.error(), "auth_timeout");
  EXPECT_EQ(world.env.stored().error(), "Not logged in");
  const std::string port = *signin_test::query(browser.opened().at(0), "port");
  EXPECT_TRUE(signin_test::port_is_free(static_cast<std::uint16_t>(std::stoi(port))));
}

}  // namespace
