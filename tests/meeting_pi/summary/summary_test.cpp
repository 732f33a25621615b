// The summary and discourse identity commands through a router table of their
// own, against the devserver stand-in: the bodies sent, the answers handed
// back, the back end's failures, and the size limits on what is read.
#include "meeting_pi/summary/summary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <tuple>

#include "api/client/backend_access.h"
#include "auth/support/log_capture.h"
#include "devserver/devserver.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "net_error/net_error.h"
#include "platform/desktop/state_registry.h"

namespace {

using nlohmann::json;
namespace summary = meeting_pi::summary;

// The command table the router is built from: it binds each command name to its coroutine and
// lists the payload keys that command reads. A key listed here need not reach the back end;
// summaryPrompt is accepted and then left out of the request body.
struct SummaryCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"generate_summary", &summary::generate_summary_command>(
          ipc::key("transcriptions"), ipc::key("speakerName"), ipc::key("summaryPrompt"),
          ipc::key("outputLanguage"), ipc::key("clusterNames"), ipc::key("expectedParticipants")),
      ipc::async<"resolve_discourse_identities", &summary::resolve_discourse_identities_command>(
          ipc::key("request")),
  };
};

// Each test gets its own devserver, and the process-wide backend access is pointed at it with a
// token that can be taken away. A command enters through call(), runs as a coroutine on the two
// runtime threads, talks HTTP to the devserver and comes back as one line of text, starting with
// "json " for a value and "reject " for a failure. Tests script the next answer with
// server().queue() and afterwards read what was sent from requests_for(). Because the environment
// is global, the destructor has to clear it again.
class SummaryWorld : public ::testing::Test {
 protected:
  SummaryWorld() {
    devserver::Options options;
    // This size does not bound scripted answers: one test below queues bodies of 16 MiB and gets
    // them whole.
    options.max_body_bytes = 4 * 1024 * 1024;
    auto started = devserver::Server::start(options);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    server_ = std::move(*started);
    // Both callbacks capture copies, the URL and a shared pointer to the flag, and not the
    // fixture. The token callback is a coroutine, and a lambda coroutine reads its captures from
    // the closure object, so the environment must stay in place while a command is still asking
    // for a token.
    api::client::backend_access::set_environment(
        {.base_url = [url = server_->base_url()]() -> Result<std::string> { return url; },
         .access_token = [signed_in = signed_in_]()
             -> boost::asio::awaitable<api::client::backend_access::TokenResult> {
           // The flag is read on every request for a token, so sign_out() takes effect for the
           // next command without a new environment.
           if (!signed_in->load())
             co_return std::unexpected(backend_auth::AuthError::not_logged_in());
           co_return std::string("dev-access-token");
         }});
    runtime_.start();
    handler_ = ipc::router::make_invoke_handler_for<SummaryCommands>(
        {.states = std::make_shared<platform::desktop::StateRegistry>(), .runtime = &runtime_});
  }
  ~SummaryWorld() override {
    // The runtime is stopped and joined before the environment is cleared, so no command is still
    // using the callbacks while they are replaced.
    runtime_.stop();
    runtime_.join();
    api::client::backend_access::set_environment({});
  }

  // Blocks the test thread until the command has answered. The reply is shared because a runtime
  // thread may fill it in while this function waits on it.
  std::string call(std::string command, const json& payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), payload.dump()), reply));
    return reply->wait();
  }
  devserver::Server& server() { return *server_; }
  void sign_out() { signed_in_->store(false); }

 private:
  // Atomic because the test thread clears it while runtime threads read it, and shared because the
  // token callback holds a reference of its own.
  std::shared_ptr<std::atomic<bool>> signed_in_ = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<devserver::Server> server_;
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-summary"}};
  // Declared after runtime_, whose address it was given, so it is destroyed first.
  platform::desktop::InvokeHandler handler_;
};

constexpr std::string_view summary_path = "/api/ai/summary/generate";
constexpr std::string_view discourse_path = "/api/ai/discourse/resolve";

TEST_F(SummaryWorld, a_summary_sends_every_key_and_returns_the_answer_as_json_text) {
  // Only the required key is given. The optional ones must then show up in the body as null, not
  // be missing from it; sent[0] below checks this.
  const json bare = {{"transcriptions", "Ann: hello"}};
  const std::string answer = call("generate_summary", bare);
  ASSERT_TRUE(answer.starts_with("json \"")) << answer;
  // Two parses are needed: past the five characters of "json " stands a JSON string, and the
  // content of that string is the summary's own JSON text.
  const json text = json::parse(answer.substr(5));
  const json parsed = json::parse(text.get<std::string>());
  EXPECT_EQ(parsed["source"], "local-stand-in");
  EXPECT_EQ(parsed["title"], "Meeting summary (local stand-in)");

  // nlohmann::json reads a braced list of pairs that each start with a string as an object, so
  // clusterNames is an object, while expectedParticipants, a list of plain strings, becomes an
  // array.
  json full = {{"transcriptions", "Ann: hello"},
               {"speakerName", "Ann"},
               {"outputLanguage", "de"},
               {"clusterNames", {{"c1", "Bob"}, {"c0", "Ann"}}},
               {"expectedParticipants", {"Ann", "Bob"}}};
  EXPECT_TRUE(call("generate_summary", full).starts_with("json \""));
  full["summaryPrompt"] = "ignored";
  EXPECT_TRUE(call("generate_summary", full).starts_with("json \""));

  const auto sent = server().requests_for(summary_path);
  ASSERT_EQ(sent.size(), 3u);
  // The extra parentheses keep the commas inside the braces from being taken as macro argument
  // separators.
  EXPECT_EQ(json::parse(sent[0].body), (json{{"transcriptions", "Ann: hello"},
                                             {"speaker_name", nullptr},
                                             {"output_language", nullptr},
                                             {"cluster_names", nullptr},
                                             {"expected_participants", nullptr}}));
  EXPECT_EQ(json::parse(sent[1].body), (json{{"transcriptions", "Ann: hello"},
                                             {"speaker_name", "Ann"},
                                             {"output_language", "de"},
                                             {"cluster_names", {{"c0", "Ann"}, {"c1", "Bob"}}},
                                             {"expected_participants", {"Ann", "Bob"}}}));
  // Compared as raw text, so the prompt added to the third call changed not a single byte of the
  // body.
  EXPECT_EQ(sent[2].body, sent[1].body);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer dev-access-token");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(SummaryWorld, discourse_sends_the_request_unchanged_and_returns_the_json_value) {
  const json request = {{"segments", {{{"speaker", "c0"}, {"text", "hi"}}}}, {"n", 1.5}};
  const std::string answer = call("resolve_discourse_identities", {{"request", request}});
  ASSERT_TRUE(answer.starts_with("json {")) << answer;
  EXPECT_EQ(json::parse(answer.substr(5))["source"], "local-stand-in");
  const auto sent = server().requests_for(discourse_path);
  ASSERT_EQ(sent.size(), 1u);
  // Compared as parsed values: key order and spacing may differ, but nothing may be renamed, added
  // or dropped.
  EXPECT_EQ(json::parse(sent[0].body), request);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer dev-access-token");
  // Any JSON value is a request, a bare string too.
  server().queue("POST", std::string(discourse_path), {.body = "[1,2]"});
  // The array comes back as a JSON value of its own. generate_summary differs here, since it wraps
  // its answer in a JSON string.
  EXPECT_EQ(call("resolve_discourse_identities", {{"request", "x"}}), "json [1,2]");
  EXPECT_EQ(server().requests_for(discourse_path).back().body, "\"x\"");
}

TEST_F(SummaryWorld, back_end_failures_have_their_texts) {
  const std::string page(2'000, 'p');
  std::string accented;
  // Each of these letters takes two bytes in UTF-8, so the text has 600 characters in 1,200 bytes.
  // The expected answer keeps the first 1,000 bytes, which are 500 characters: the cut counts
  // characters and never splits one. For the page of plain letters the same cut falls at byte 500.
  for (int i = 0; i < 600; ++i) accented += "\u00e9";
  struct Case {
    std::string command;
    devserver::Scripted reply;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"generate_summary",
       {.status = 500, .body = page},
       "reject Summary backend returned 500 Internal Server Error: " + page.substr(0, 500)},
      {"resolve_discourse_identities",
       {.status = 404, .body = accented},
       "reject Discourse backend returned 404 Not Found: " + accented.substr(0, 1'000)},
      {"generate_summary",
       {.status = 503, .body = ""},
       "reject Summary backend returned 503 Service Unavailable: "},
      // A body that breaks off counts as empty.
      {"generate_summary",
       {.status = 500, .stream = {{.bytes = "partial"}}, .stream_end = devserver::StreamEnd::reset},
       "reject Summary backend returned 500 Internal Server Error: "},
      {"generate_summary", {.body = "not json"}, "reject Failed to parse summary response: "},
      {"resolve_discourse_identities",
       {.body = "{\"a\":"},
       "reject Failed to parse discourse response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const bool summary_call = c.command == "generate_summary";
    server().queue("POST", std::string(summary_call ? summary_path : discourse_path), c.reply);
    const json payload = summary_call ? json{{"transcriptions", "t"}} : json{{"request", {}}};
    const std::string answer = call(c.command, payload);
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
    // A status failure is compared whole, because a prefix match alone would also accept a page
    // that was not cut. For a body that does not parse only the start is fixed; more text may
    // follow the colon.
    if (c.reply.status != 200) {
      EXPECT_EQ(answer, c.answer);
    }
  }
}

TEST_F(SummaryWorld, answers_are_read_up_to_16_mib_and_error_pages_up_to_64_kib) {
  const std::size_t limit = 16 * 1024 * 1024;
  // Two quotes around limit - 2 letters make a valid JSON string of exactly 16,777,216 bytes, the
  // largest answer still accepted.
  const std::string fits = "\"" + std::string(limit - 2, 'a') + "\"";
  server().queue("POST", std::string(discourse_path), {.body = fits});
  const std::string whole = call("resolve_discourse_identities", {{"request", 1}});
  // The five extra bytes are "json "; the value itself is written back at the same length.
  EXPECT_EQ(whole.size(), 5 + limit);
  server().queue("POST", std::string(summary_path), {.body = fits});
  // The summary is wrapped in a JSON string once more: its two quotes gain a backslash each and
  // two new quotes go around it, so the reply has 5 + limit + 4 bytes.
  EXPECT_EQ(call("generate_summary", {{"transcriptions", "t"}}).size(),
            5 + json(fits).dump().size());
  // The added blank leaves the JSON valid and makes it one byte too long, so the size alone is
  // what gets it refused.
  server().queue("POST", std::string(discourse_path), {.body = fits + " "});
  EXPECT_EQ(call("resolve_discourse_identities", {{"request", 1}}),
            "reject Failed to parse discourse response: the answer is larger than 16 MiB");
  // An error page whose first 64 KiB arrive and then nothing more: the answer
  // comes at once, from those bytes alone.
  server().queue("POST", std::string(summary_path),
                 {.status = 502,
                  .stream = {{.bytes = std::string(64 * 1024, 'e')}},
                  .stream_end = devserver::StreamEnd::stall});
  EXPECT_EQ(call("generate_summary", {{"transcriptions", "t"}}),
            "reject Summary backend returned 502 Bad Gateway: " + std::string(500, 'e'));
}

TEST_F(SummaryWorld, nothing_is_sent_while_signed_out_or_for_bad_arguments) {
  struct Case {
    std::string command;
    json payload;
    std::string answer;  // its start
  };
  // Missing keys, a wrong type at the top, a cluster name that is a number and a plain string
  // where a list belongs: each must be turned down while the arguments are read.
  const std::vector<Case> bad = {
      {"generate_summary", json::object(),
       "reject command generate_summary missing required key transcriptions"},
      {"generate_summary", {{"transcriptions", 5}}, "reject invalid args `transcriptions`"},
      {"generate_summary",
       {{"transcriptions", "t"}, {"clusterNames", {{"c0", 1}}}},
       "reject invalid args `clusterNames`"},
      {"generate_summary",
       {{"transcriptions", "t"}, {"expectedParticipants", "Ann"}},
       "reject invalid args `expectedParticipants`"},
      {"resolve_discourse_identities", json::object(),
       "reject command resolve_discourse_identities missing required key request"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.payload.dump());
    const std::string answer = call(c.command, c.payload);
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
  }
  // Signing out comes after the bad arguments, so none of the refusals above can be due to the
  // missing login.
  sign_out();
  EXPECT_EQ(call("generate_summary", {{"transcriptions", "t"}}), "reject Not logged in");
  EXPECT_EQ(call("resolve_discourse_identities", {{"request", 1}}), "reject Not logged in");
  // Covers both halves of the test: not one request reached the devserver, on either path.
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(SummaryWorld, the_log_holds_lengths_and_never_the_transcript) {
  // Remembers the present end of the log, so that only lines written from here on are compared.
  const std::size_t mark = log_test::mark();
  server().queue("POST", std::string(summary_path), {.body = R"({"title": "T", "n": 1})"});
  // The answer is parsed and written anew: the blanks go and the keys are sorted, so n stands
  // before title. The result {"n":1,"title":"T"} has the 19 characters the log line reports.
  EXPECT_EQ(call("generate_summary", {{"transcriptions", "secret words \u00e9"}}),
            R"(json "{\"n\":1,\"title\":\"T\"}")");
  // The whole list is compared, so an additional line, such as one quoting the transcript, would
  // fail the test. The length is counted in bytes: 13 for "secret words " and two for the accented
  // letter give 15, though the text has 14 characters.
  EXPECT_EQ(
      log_test::messages_since(mark, "[Summary]"),
      (std::vector<std::string>{"[Summary] ====== SUMMARY GENERATION START (backend proxy) ======",
                                "[Summary] Transcription length: 15 chars",
                                "[Summary] ====== RESPONSE (19 chars) ======"}));
}

TEST_F(SummaryWorld, a_back_end_slower_than_the_time_limit_gives_the_time_out_text) {
  using namespace std::chrono_literals;
  // The delay is far above the 200 ms limit passed below, so the time limit must expire before
  // either answer arrives.
  server().queue("POST", std::string(summary_path), {.body = "{}", .delay = 3s});
  server().queue("POST", std::string(discourse_path), {.body = "{}", .delay = 3s});
  boost::asio::io_context context;
  // The coroutines are called directly here, without the router, because the time limit is a
  // parameter of theirs and not a key of the commands.
  auto summary_answer = boost::asio::co_spawn(
      context, summary::generate_summary({.transcriptions = "t"}, 200ms), boost::asio::use_future);
  auto discourse_answer = boost::asio::co_spawn(
      context, summary::resolve_discourse_identities(json(1), 200ms), boost::asio::use_future);
  // Runs both requests side by side on this thread and returns once both have ended, so the get()
  // calls below do not wait.
  context.run();
  EXPECT_EQ(summary_answer.get(), error(std::string(net_error::timeout_text)));
  EXPECT_EQ(discourse_answer.get(), error(std::string(net_error::timeout_text)));
}

TEST_F(SummaryWorld, an_unreachable_back_end_gives_the_network_text) {
  const std::size_t mark = log_test::mark();
  // The environment still hands out the URL taken in the constructor, so the commands go on to an
  // address where nothing listens any more.
  server().stop();
  EXPECT_EQ(call("generate_summary", {{"transcriptions", "t"}}),
            "reject [NETWORK] Couldn't reach the server. Please check your internet connection.");
  EXPECT_EQ(call("resolve_discourse_identities", {{"request", 1}}),
            "reject [NETWORK] Couldn't reach the server. Please check your internet connection.");
  const auto failed = log_test::messages_since(mark, "[Discourse] request send failed: ");
  // One line for one command: the failed send is logged a single time.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(log_test::messages_since(mark, "[Summary] request send failed: ").size(), 1u);
}

}  // namespace
