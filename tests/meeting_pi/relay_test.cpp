// The relay of model steps, between a stand-in worker (relay_worker.mjs) that
// reports every line it receives and the devserver's scripted agent-step
// streams: admission, the stream's ends, continuation tokens, warm-ups,
// cancellation and sign-out.
#include "meeting_pi/transport/relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "api/client/backend_access.h"
#include "core/child_process.h"
#include "core/runtime.h"
#include "devserver/meeting_pi_stream.h"
#include "meeting_pi/links.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/registry.h"

namespace {

using nlohmann::json;
namespace asio = boost::asio;

// Answers are queued and requests counted under this same path.
constexpr std::string_view relay_step_path = "/api/ai/agent/step";
// Used both as the scope of the session and as that of the signed-in user, so the two agree until
// a test signs out.
const std::string relay_owner(64, 'c');

// The done event carries neither usage nor a continuation token, so a step that ends with it does
// not authorise a following one.
json relay_done(const char* reason = "stop") {
  return json{{"type", "done"}, {"finish_reason", reason}};
}

// Holds one complete chain for a test: a devserver as back end, a runtime that carries the relay,
// and one session with a real worker process. Tests act on it from their own thread through run()
// and run_async().
class RelayWorld {
 public:
  // The order matters. The server comes first because its address is needed, the runtime starts
  // before the relay is given its executor, and the session is opened last, through links that
  // already hold the relay.
  explicit RelayWorld(meeting_pi::ContextKind kind = meeting_pi::ContextKind::live_meeting) {
    server = std::move(*devserver::Server::start({}));
    api::client::backend_access::set_environment(
        {.base_url = [url = server->base_url()]() -> Result<std::string> { return url; },
         .access_token = [this]() -> asio::awaitable<api::client::backend_access::TokenResult> {
           // With hold_token set, the fetch reports that it has begun and then sleeps for an hour,
           // so in practice it ends by cancellation.
           if (hold_token.load()) {
             {
               // The flag is set under the mutex that guards the waiting test's check. The inner
               // block releases it before the co_await, as a mutex must not be held while a
               // coroutine is suspended.
               std::lock_guard lock(mutex);
               token_waiting = true;
             }
             changed.notify_all();
             asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
             co_await timer.async_wait(asio::use_awaitable);
           }
           co_return std::string("dev-access-token");
         }});
    meeting_pi::Links links = meeting_pi::default_links({});
    links.runtime = []() -> Result<meeting_pi::WorkerRuntime> {
      auto node = core::child_process::find_program("node");
      if (!node) return error("node missing");
      return meeting_pi::WorkerRuntime{.node = *node,
                                       .script = std::filesystem::path(BRISVALE_SOURCE_DIR) /
                                                 "tests/meeting_pi/relay_worker.mjs",
                                       .bin = node->parent_path()};
    };
    // The flag is read at each call, so clearing it in mid-stream signs the user out for the next
    // check.
    links.current_user_scope = [this]() -> Result<std::string> {
      if (!signed_in.load()) return error("Unauthorized");
      return relay_owner;
    };
    runtime.start();
    // The relay has to be added before the links are moved into the state, which then owns them.
    links = meeting_pi::transport::with_model_relay(std::move(links), runtime.executor());
    state = std::make_shared<meeting_pi::MeetingPiState>(std::move(links));
    session = state->session({.scope = relay_owner, .kind = kind}, "m", "j")->session;
  }
  // Sessions stop first, while the runtime can still run what their end sets off. Joining the
  // runtime then makes sure that no coroutine still uses this object.
  ~RelayWorld() {
    state->shutdown_all();
    runtime.stop();
    runtime.join();
    // The environment is shared by the whole process and its token callback captures this object,
    // so it is cleared before the object goes away.
    api::client::backend_access::set_environment({});
  }

  // Sends the requests through the worker (inside a turn unless `open_turn` is
  // false) and answers what the worker received for each, by id.
  json run(const std::string& verb, const std::vector<json>& requests, bool open_turn = true) {
    // One id serves for the turn and for the prompt command.
    const std::string prompt_id = meeting_pi::random_uuid();
    if (open_turn) {
      EXPECT_TRUE(session->begin_request(prompt_id).has_value());
    }
    // The prompt text holds the verb and the list, for example
    // send:[{"body":{"messages":[]},"id":"m1"}].
    nlohmann::json message = meeting_pi::prompt_command(
        {.request_id = prompt_id, .prompt = verb + ":" + json(requests).dump()});
    auto task = session->request(std::move(message), std::chrono::seconds(30));
    // Blocks the calling thread until the worker has answered. A test that has to act in the
    // meantime uses run_async().
    meeting_pi::Reply reply = runtime.spawn(std::move(task)).wait();
    // Comes before the check of the reply, so the turn is closed after a failed prompt too and the
    // next run() can open its own.
    if (open_turn) session->finish_request(prompt_id);
    if (!reply) {
      ADD_FAILURE() << reply.error();
      return json::object();
    }
    return json::parse(reply->get<std::string>());
  }
  // Starts run() on a thread of its own.
  std::thread run_async(const std::string& verb, std::vector<json> requests, json& into,
                        bool open_turn = true) {
    // The verb and the requests are copied, but the result is written through a reference: into
    // must outlive the thread and be read only after the join.
    return std::thread(
        [this, verb, requests, &into, open_turn] { into = run(verb, requests, open_turn); });
  }

  // Checking the flag also covers a fetch that began before this call, whose notification nobody
  // was waiting for.
  void wait_for_token_wait() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [this] { return token_waiting; }));
  }
  // Waits until the back end has received `count` steps.
  void wait_for_steps(std::size_t count) {
    // The count covers the server's whole life, not the steps since the call. A test with earlier
    // steps adds them, as in before + 1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server->requests_for(relay_step_path).size() < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::unique_ptr<devserver::Server> server;
  core::async::Runtime runtime{{.threads = 2, .thread_name_prefix = "relay-test"}};
  std::shared_ptr<meeting_pi::MeetingPiState> state;
  std::shared_ptr<meeting_pi::MeetingPiSession> session;
  // Both switches are atomic because the test thread sets them while the runtime's threads read
  // them.
  std::atomic<bool> signed_in{true};
  std::atomic<bool> hold_token{false};
  // Guards token_waiting. It is destroyed before the runtime member, which is fine because the
  // destructor has joined the runtime's threads by then.
  std::mutex mutex;
  std::condition_variable changed;
  bool token_waiting = false;
};

// The default body has an empty message list, which the relay accepts; a body without the list is
// refused.
json model(const std::string& id, json body = json{{"messages", json::array()}}) {
  return json{{"id", id}, {"body", std::move(body)}};
}
// The warm flag is all that sets a warm-up apart from a model request.
json warm(const std::string& id) {
  return model(id, json{{"messages", json::array()}, {"warm", true}});
}
// Gives the error text if the single line received is a host error. Otherwise it gives the lines
// as text, so a failed comparison shows what came instead.
std::string host_error_of(const json& lines) {
  return lines.size() == 1 && lines[0]["type"] == "host_error"
             ? lines[0]["error"].get<std::string>()
             : lines.dump();
}

TEST(meeting_pi_relay, forwards_screened_events_until_done) {
  RelayWorld world;
  // The event carries an extra field and the stream uses CRLF line ends; neither may show in what
  // the worker gets.
  world.server->queue("POST", std::string(relay_step_path),
                      devserver::meeting_pi_stream(
                          {{{"type", "text_delta"}, {"delta", "Hi"}, {"secret", 1}}, relay_done()},
                          {.crlf = true}));
  const json got = world.run("send", {model("m1")});
  // The scripted done event has no usage, so the relay fills in zeros for the four counts.
  const json zeros{
      {"input_tokens", 0}, {"output_tokens", 0}, {"cached_tokens", 0}, {"cache_write_tokens", 0}};
  EXPECT_EQ(
      got["m1"],
      json::array({{{"id", "m1"},
                    {"type", "model_event"},
                    {"event", {{"type", "text_delta"}, {"delta", "Hi"}}}},
                   {{"id", "m1"},
                    {"type", "model_event"},
                    {"event", {{"type", "done"}, {"finish_reason", "stop"}, {"usage", zeros}}}}}));
  // The posted body is the screened one, with the bearer token.
  const auto posted = world.server->requests_for(relay_step_path);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].header("Authorization"), "Bearer dev-access-token");
  EXPECT_EQ(posted[0].header("Accept"), "text/event-stream");
  // The test's body did not have this field; the relay added it.
  EXPECT_EQ(json::parse(posted[0].body)["meeting_pi_session"], true);
}

TEST(meeting_pi_relay, failures_reach_the_worker_as_host_errors) {
  struct Case {
    std::string name;
    std::optional<devserver::Scripted> answer;
    json request;
    std::string failure;
  };
  // A case with nullopt queues nothing, because its request is refused before a step is posted.
  // The token case has 63 characters, one short of the 64 in the tokens accepted below. The first
  // case shows that [DONE] without a done event is no proper end.
  const std::vector<Case> cases = {
      {"stream ends after [DONE]",
       devserver::Scripted{.headers = {{"Content-Type", "text/event-stream"}},
                           .stream = {{"data: [DONE]\n\n", {}}}},
       model("a"), "Meeting Pi backend stream ended early"},
      {"event without a type", devserver::meeting_pi_stream({json{{"delta", "x"}}}), model("b"),
       "Meeting Pi protocol type is invalid"},
      {"bad continuation token",
       devserver::meeting_pi_stream({{{"type", "done"},
                                      {"finish_reason", "tool_calls"},
                                      {"continuation_token", std::string(63, 'a')}}}),
       model("c"), "Meeting Pi continuation token is invalid"},
      {"status 429", devserver::meeting_pi_stream({}, {.status = 429}), model("d"),
       "Meeting Pi backend rejected the request (429 Too Many Requests)"},
      {"body without messages", std::nullopt, model("e", json::object()),
       "Meeting Pi model messages are invalid"},
      {"no body", std::nullopt, json{{"id", "f"}}, "Meeting Pi model body is missing"},
  };
  // The cases share one session, so each failure must also leave it fit for the next request.
  RelayWorld world;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) world.server->queue("POST", std::string(relay_step_path), *c.answer);
    const json got = world.run("send", {c.request});
    EXPECT_EQ(host_error_of(got[c.request["id"].get<std::string>()]), c.failure);
  }
}

TEST(meeting_pi_relay, continuation_token_goes_to_the_next_step_only) {
  RelayWorld world;
  const std::string token(64, 'e');
  world.server->queue(
      "POST", std::string(relay_step_path),
      devserver::meeting_pi_stream(
          {{{"type", "done"}, {"finish_reason", "tool_calls"}, {"continuation_token", token}}}));
  world.server->queue("POST", std::string(relay_step_path),
                      devserver::meeting_pi_stream({relay_done()}));
  // The verb "seq" sends the second request after the first has ended, which the hand-over of the
  // token depends on.
  const json got = world.run("seq", {model("s1"), model("s2")});
  ASSERT_EQ(got["s1"].size(), 1u);
  // The worker never sees the token: the relay takes it out of the event here and puts it into the
  // next body itself, as the last check on the posts shows.
  EXPECT_FALSE(got["s1"][0]["event"].contains("continuation_token"));
  const auto posted = world.server->requests_for(relay_step_path);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_FALSE(json::parse(posted[0].body).contains("continuation_token"));
  EXPECT_EQ(json::parse(posted[1].body)["continuation_token"], token);
  // A second step without a token from the first is refused.
  world.server->queue("POST", std::string(relay_step_path),
                      devserver::meeting_pi_stream({relay_done()}));
  // s3 ends with a plain done event. The token from s1 was used up by s2, so s4 has nothing to
  // continue with.
  const json again = world.run("seq", {model("s3"), model("s4")});
  EXPECT_EQ(host_error_of(again["s4"]), "Meeting Pi continuation is not authorized");
  // In a warm-up the same malformed token passes and nothing is stored.
  world.server->queue(
      "POST", std::string(relay_step_path),
      devserver::meeting_pi_stream(
          {{{"type", "done"}, {"finish_reason", "stop"}, {"continuation_token", "short"}}}));
  const json warmed = world.run("send", {warm("w1")});
  EXPECT_EQ(warmed["w1"][0]["event"]["type"], "done");
}

TEST(meeting_pi_relay, admission_rules) {
  RelayWorld world;
  // Outside a turn a model request is refused and a warm-up admitted.
  const json outside = world.run("send", {model("o1"), warm("o2")}, false);
  EXPECT_EQ(host_error_of(outside["o1"]), "Meeting Pi model request has no active prompt");
  EXPECT_EQ(outside["o2"][0]["event"]["type"], "done");
  // While a model request runs, a second is refused even with another id; a
  // warm-up runs beside it.
  world.server->queue(
      "POST", std::string(relay_step_path),
      devserver::meeting_pi_stream({relay_done()}, {.pause = std::chrono::milliseconds(300)}));
  // The pause of 300 ms is there to keep b1 running while b2 and b3 arrive.
  const json busy = world.run("send", {model("b1"), model("b2"), warm("b3")});
  EXPECT_EQ(busy["b1"].back()["event"]["type"], "done");
  EXPECT_EQ(host_error_of(busy["b2"]), "Meeting Pi model request is already active");
  EXPECT_EQ(busy["b3"].back()["event"]["type"], "done");
  // A newer warm-up cancels a running one.
  world.server->queue("POST", std::string(relay_step_path),
                      devserver::meeting_pi_stream({}, {.stall = true}));
  json first;
  // The server has already seen steps in this test, so the wait below needs the count from before
  // r1.
  const std::size_t before = world.server->requests_for(relay_step_path).size();
  std::thread running = world.run_async("send", {warm("r1")}, first, false);
  // r1 must have reached the server and taken the stalled answer before r2 is sent; otherwise r2
  // could be the one that stalls.
  world.wait_for_steps(before + 1);
  const json second = world.run("send", {warm("r2")}, false);
  running.join();
  EXPECT_EQ(host_error_of(first["r1"]), "Meeting Pi model request was cancelled");
  EXPECT_EQ(second["r2"][0]["event"]["type"], "done");
  // Four warm-ups so far, ended or not: the fifth and sixth run, the seventh is
  // refused.
  const json seventh = world.run("seq", {warm("x1"), warm("x2"), warm("x3")});
  // The four so far are o2, b3, r1 and r2. x1 is then the fifth, x2 the sixth and x3 the seventh,
  // so the count runs on across turns and includes the cancelled r1.
  EXPECT_EQ(seventh["x2"][0]["event"]["type"], "done");
  EXPECT_EQ(host_error_of(seventh["x3"]), "Meeting Pi cache warm-up limit reached");
}

TEST(meeting_pi_relay, ninth_model_step_of_a_turn_is_refused) {
  RelayWorld world;
  std::vector<json> requests;
  for (int i = 1; i <= 9; ++i) requests.push_back(model("n" + std::to_string(i)));
  // Seven tool rounds, each authorising the next step, then a last answer.
  for (int i = 1; i <= 7; ++i) {
    // Without the token in each of these answers the next step would be refused for want of a
    // continuation, long before the limit.
    world.server->queue(
        "POST", std::string(relay_step_path),
        devserver::meeting_pi_stream({{{"type", "done"},
                                       {"finish_reason", "tool_calls"},
                                       {"continuation_token", std::string(64, 'a')}}}));
  }
  world.server->queue("POST", std::string(relay_step_path),
                      devserver::meeting_pi_stream({relay_done()}));
  const json got = world.run("seq", requests);
  ASSERT_TRUE(got.contains("n8"));
  EXPECT_EQ(got["n8"].back().value("event", json::object()).value("finish_reason", ""), "stop");
  // n8 gave no token, so n9 lacks a continuation as well. The expected text is that of the limit,
  // which therefore has to be checked first.
  EXPECT_EQ(host_error_of(got["n9"]), "Meeting Pi model step limit reached");
  // n1 to n8 were posted; n9 was refused before it reached the back end.
  EXPECT_EQ(world.server->requests_for(relay_step_path).size(), 8u);
}

TEST(meeting_pi_relay, cancelled_while_the_token_is_fetched_sends_nothing) {
  RelayWorld world;
  // Has to be set before the request starts, or the token would be handed out at once.
  world.hold_token = true;
  json got;
  std::thread running = world.run_async("send", {model("t1")}, got);
  // Makes sure that the cancel falls into the token fetch and not before the request was admitted.
  world.wait_for_token_wait();
  world.session->cancel_turn_models();
  running.join();
  EXPECT_EQ(host_error_of(got["t1"]), "Meeting Pi model request was cancelled");
  EXPECT_TRUE(world.server->requests_for(relay_step_path).empty());
}

TEST(meeting_pi_relay, cancelled_or_signed_out_mid_stream) {
  // Each pass builds a new world, since the first leaves a cancelled stream and the second a
  // signed-out user.
  for (const bool sign_out : {false, true}) {
    SCOPED_TRACE(sign_out ? "sign-out" : "cancel");
    RelayWorld world;
    // Signing out is seen after the next body piece; a cancel at once.
    std::vector<json> events = {{{"type", "text_delta"}, {"delta", "a"}},
                                {{"type", "text_delta"}, {"delta", "b"}}};
    // The sign-out stream has a regular end, so the test fails if the relay passes it on without
    // noticing the sign-out.
    if (sign_out) events.push_back(relay_done());
    // For a cancel the stream stalls after its two events, so it does not end by itself. For a
    // sign-out the 400 ms pause leaves time to clear the flag before the next piece.
    world.server->queue(
        "POST", std::string(relay_step_path),
        devserver::meeting_pi_stream(
            events, {.stall = !sign_out, .pause = std::chrono::milliseconds(sign_out ? 400 : 0)}));
    json got;
    std::thread running = world.run_async("send", {model("c1")}, got);
    world.wait_for_steps(1);
    if (sign_out) {
      world.signed_in = false;
    } else {
      world.session->cancel_turn_models();
    }
    running.join();
    ASSERT_FALSE(got["c1"].empty());
    // Just the last line is checked: how many text pieces came through before it depends on
    // timing.
    const json& last = got["c1"].back();
    EXPECT_EQ(last["type"], "host_error");
    EXPECT_EQ(last["error"], sign_out ? "Unauthorized" : "Meeting Pi model request was cancelled");
  }
}

}  // namespace
