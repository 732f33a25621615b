// What the output reader does with the scripted worker's lines: progress
// events of the active request, journal reads, protocol failures; and the
// abort and end commands, including a worker that stops reading its input.
#include <gtest/gtest.h>

#include <thread>

#include "fake_worker_world.h"
#include "meeting_pi/commands.h"
#include "meeting_pi/turns.h"

namespace {

namespace world = fake_worker_world;
using nlohmann::json;
using namespace std::chrono_literals;

// Every test begins with a running session on the scripted worker. The members depend on each
// other from top to bottom: the recorder feeds the links of the state, and start() takes the
// session from the state, so their order must stay. ask() sends a prompt whose text is a script
// and returns the worker's reply; what the output reader passes on besides, events and crash
// reports, ends up in the recorder.
struct MeetingPiLines : ::testing::Test {
  std::shared_ptr<world::Recorder> recorder = std::make_shared<world::Recorder>();
  std::shared_ptr<meeting_pi::MeetingPiState> state =
      std::make_shared<meeting_pi::MeetingPiState>(world::links(recorder));
  std::shared_ptr<meeting_pi::MeetingPiSession> session = start();

  ~MeetingPiLines() override { state->shutdown_all(); }

  // Returns the running session of this context, or a new one once the last has stopped. The loops
  // below rely on this to get a working session in every round.
  std::shared_ptr<meeting_pi::MeetingPiSession> start() {
    auto found = state->session(world::live(), "m-1", "j-1");
    EXPECT_TRUE(found) << world::failure_of(found);
    return found ? found->session : nullptr;
  }
  meeting_pi::Reply ask_message(const json& message, std::chrono::milliseconds timeout = 20s) {
    return world::run(session->request(message, timeout));
  }
  meeting_pi::Reply ask(std::string text) { return ask_message(world::prompt(std::move(text))); }
  std::vector<json> events() {
    // The recorder is filled from other threads, so the list is copied under its mutex and the
    // tests look at the copy.
    std::lock_guard lock(recorder->mutex);
    return recorder->events;
  }
};

TEST_F(MeetingPiLines, progress_of_the_active_request_reaches_the_window_in_order) {
  const json message = world::prompt("events");
  const std::string id = message["id"];
  // Must come before the message is sent: progress lines count only for the active request, and
  // the next test shows them dropped without it.
  ASSERT_TRUE(session->begin_request(id));
  EXPECT_EQ(ask_message(message), json("done"));
  session->finish_request(id);
  const std::vector<json> seen = events();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], json::parse(R"({"requestId":")" + id + R"(","type":"step","step":{
      "id":"step-1","kind":"read","status":"running","label":"Reading notes","detail":null,
      "sources":[]}})"));
  EXPECT_EQ(seen[1], (json{{"requestId", id}, {"type", "text_delta"}, {"delta", "Hello "}}));
  EXPECT_EQ(seen[2],
            (json{{"requestId", id}, {"type", "metadata"}, {"usage", {{"inputTokens", 3}}}}));
}

TEST_F(MeetingPiLines, progress_of_other_requests_is_dropped_unread) {
  // Not the active request: no events, and the malformed step ends nothing.
  EXPECT_EQ(ask("events"), json("done"));
  // Now another request is active than the one the script's lines belong to, so even a malformed
  // step must not be looked at.
  ASSERT_TRUE(session->begin_request("prompt-1"));
  EXPECT_EQ(ask("stale-step"), json("after stale"));
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(session->stopped());
  // prompt-1 was never finished, and a session has one active request at a time.
  EXPECT_EQ(session->begin_request("prompt-2"), error("Meeting Pi already has an active prompt"));
}

TEST_F(MeetingPiLines, journal_reads_are_answered_with_the_delta_or_a_host_error) {
  struct Case {
    std::string script;
    json answer;
  };
  // A read from offset 2 that yields the three bytes "ttt" goes on at 5. Less than the five bytes
  // asked for may come back, so the next read has to start from nextOffset.
  const json delta = {
      {"revision", "rev"}, {"text", "ttt"}, {"nextOffset", 5}, {"endOffset", 13}, {"eof", false}};
  // A script gives offset and size. Sizes of 0, of 131,073 (one more than 128 KiB) and with a
  // fraction are refused, as are negative offsets and offsets given as text.
  const std::vector<Case> cases = {
      {"read:2:5", {{"type", "read_result"}, {"result", delta}}},
      {"read:0:0", {{"type", "host_error"}, {"error", "Meeting Pi read size is invalid"}}},
      {"read:0:131073", {{"type", "host_error"}, {"error", "Meeting Pi read size is invalid"}}},
      {"read:0:1.5", {{"type", "host_error"}, {"error", "Meeting Pi read size is invalid"}}},
      {"read:-1:5", {{"type", "host_error"}, {"error", "Meeting Pi read offset is invalid"}}},
      {"read:\"3\":5", {{"type", "host_error"}, {"error", "Meeting Pi read offset is invalid"}}},
      {"read:11:5", {{"type", "host_error"}, {"error", "meeting context offset is out of range"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto reply = ask(c.script);
    ASSERT_TRUE(reply) << reply.error();
    json answer = json::parse(reply->get<std::string>());
    // The id is different for every request and is not part of what is compared.
    answer.erase("id");
    EXPECT_EQ(answer, c.answer);
  }
  // A bad read is answered with an error and costs the worker nothing, unlike the protocol
  // failures further down.
  EXPECT_FALSE(session->stopped());
}

TEST_F(MeetingPiLines, a_crlf_line_reads_like_a_plain_one) {
  const json message = world::prompt(R"(raw:{"id":"x1","type":"log","message":"m"})"
                                     "\r\n");
  // The raw script answers nothing: the reply is awaited under its own id.
  EXPECT_EQ(ask_message(message, 300ms), error("Meeting Pi worker timed out"));
  // Shows that the reader took the carriage return as part of the line end and went on.
  EXPECT_EQ(ask("echo:still here"), json("still here"));
}

TEST_F(MeetingPiLines, a_line_breaking_the_protocol_stops_the_session) {
  // One broken rule for each line: no value, two values, not an object, a bad id, a wrong, missing
  // or unknown type, a missing or mistyped field, half a surrogate pair, too much nesting. The
  // line ends are separate literals because a raw string would keep a backslash and an n.
  const std::vector<std::string> lines = {
      "\n",
      "{} {}\n",
      "[1]\n",
      R"({"id":"a b","type":"log","message":"x"})"
      "\n",
      R"({"id":"","type":"log","message":"x"})"
      "\n",
      R"({"id":"a","type":5})"
      "\n",
      R"({"id":"a"})"
      "\n",
      R"({"id":"a","type":"ping"})"
      "\n",
      R"({"id":"a","type":"result"})"
      "\n",
      R"({"id":"a","type":"error","error":3})"
      "\n",
      R"({"id":"a","type":"log"})"
      "\n",
      R"({"id":"a","type":"log","message":"\ud800"})"
      "\n",
      // 20,000 arrays deep (40 KB): refused by the reader's depth limit, not
      // followed down the stack.
      R"({"id":"a","type":"log","message":"x","extra":)" + std::string(20'000, '[') +
          std::string(20'000, ']') + "}\n",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // The line before stopped its session, so each line needs a new one. In the first round this
    // is still the session the fixture started.
    session = start();
    EXPECT_EQ(world::failure_of(ask("raw:" + line)), "Meeting Pi worker stopped");
    EXPECT_TRUE(session->stopped());
  }
  // One crash report is expected for each line, and it may arrive after the failed reply, hence
  // the wait.
  ASSERT_TRUE(recorder->wait([&] { return recorder->crashes.size() == lines.size(); }));
}

TEST_F(MeetingPiLines, active_progress_lines_that_break_their_rules_stop_the_session) {
  // A control character in the id, a kind that is not accepted, a delta that is not text, and
  // metadata without its content.
  const std::vector<std::string> bodies = {
      R"("type":"step","step":{"id":"\u0001","kind":"read","status":"done"})",
      R"("type":"step","step":{"id":"s","kind":"shell","status":"done"})",
      R"("type":"text_delta","delta":7)",
      R"("type":"metadata")",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    session = start();
    // Without an active request of this id the lines would be dropped unread and the session would
    // live on.
    ASSERT_TRUE(session->begin_request("active"));
    EXPECT_EQ(ask("raw:{\"id\":\"active\"," + body + "}\n"), error("Meeting Pi worker stopped"));
  }
}

TEST_F(MeetingPiLines, a_text_delta_of_64000_bytes_passes_and_one_more_stops_the_session) {
  ASSERT_TRUE(session->begin_request("active"));
  // Exactly the largest delta allowed; the line after the next check adds one byte.
  const std::string fits(64'000, 'd');
  // The raw script sends no reply of its own, so a timeout is the good outcome here: the session
  // was not stopped.
  EXPECT_EQ(
      ask_message(world::prompt("raw:{\"id\":\"active\",\"type\":\"text_delta\",\"delta\":\"" +
                                fits + "\"}\n"),
                  300ms),
      error("Meeting Pi worker timed out"));
  ASSERT_TRUE(recorder->wait([&] { return !recorder->events.empty(); }));
  EXPECT_EQ(events().at(0)["delta"], fits);
  EXPECT_EQ(ask("raw:{\"id\":\"active\",\"type\":\"text_delta\",\"delta\":\"" + fits + "d\"}\n"),
            error("Meeting Pi worker stopped"));
}

TEST_F(MeetingPiLines, model_and_document_requests_without_a_handler_get_a_host_error) {
  struct Case {
    std::string script;
    std::string error;
  };
  // The empty body is refused before the relay is looked for, so the first two cases get different
  // texts although neither has a relay.
  const std::vector<Case> cases = {
      {"model:", "Meeting Pi model body is missing"},
      {"model:body", "Meeting Pi model relay is unavailable"},
      {"document:", "Meeting Pi documents are unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto reply = ask(c.script);
    ASSERT_TRUE(reply) << reply.error();
    const json answer = json::parse(reply->get<std::string>());
    EXPECT_EQ(answer["type"], "host_error");
    EXPECT_EQ(answer["error"], c.error);
  }
  EXPECT_FALSE(session->stopped());
}

TEST_F(MeetingPiLines, model_turn_allows_8_steps_each_after_the_first_with_a_fresh_token) {
  // With no request active there is no open turn, and that is reported like a turn whose steps are
  // used up.
  EXPECT_EQ(session->advance_model_turn(), error("Meeting Pi model step limit reached"));
  ASSERT_TRUE(session->begin_request("turn"));
  EXPECT_EQ(session->store_continuation_token("early"),
            error("Meeting Pi continuation is not expected"));
  using Step = Result<std::optional<std::string>>;
  // The first step needs no token and therefore returns none. Storing one before it, as above, is
  // refused.
  EXPECT_EQ(session->advance_model_turn(), Step(std::nullopt));
  EXPECT_EQ(session->advance_model_turn(), error("Meeting Pi continuation is not authorized"));
  // The refused second step was not counted.
  EXPECT_EQ(session->model_turn().steps, 1);
  // Step 1 is done, so these seven rounds bring the count to 8. In each, the token stored last
  // replaces the one before it and is the one handed out.
  for (int step = 2; step <= 8; ++step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(session->store_continuation_token("old"));
    ASSERT_TRUE(session->store_continuation_token("t" + std::to_string(step)));
    EXPECT_EQ(session->advance_model_turn(), Step("t" + std::to_string(step)));
  }
  EXPECT_EQ(session->store_continuation_token("late"),
            error("Meeting Pi continuation is not expected"));
  EXPECT_EQ(session->advance_model_turn(), error("Meeting Pi model step limit reached"));
  // Finishing with a foreign id still closes the model turn but does not free the active request,
  // as the refused begin_request below shows.
  session->finish_request("someone-else");
  EXPECT_FALSE(session->model_turn().open);
  EXPECT_EQ(session->begin_request("again"), error("Meeting Pi already has an active prompt"));
}

TEST_F(MeetingPiLines, cancelling_turn_models_raises_flags_and_keeps_entries) {
  const auto relay = session->start_model("relay-1");
  core::async::CancellationToken warm;
  session->start_cache_warm("warm-1", warm);
  // Reaches the relay of the turn but not the cache warming, which does not belong to a turn; only
  // cancel_models() stops both.
  session->cancel_turn_models();
  EXPECT_TRUE(relay.is_cancelled());
  EXPECT_FALSE(warm.is_cancelled());
  // An unknown id is ignored and the other entries stay, or the next call could no longer reach
  // the warming.
  session->finish_model("unknown");
  session->cancel_models();
  EXPECT_TRUE(warm.is_cancelled());
}

ipc::CallingWindow window(std::string label) {
  return {.window_label = label, .webview_label = label};
}

TEST_F(MeetingPiLines, abort_and_end_answer_only_the_live_meeting_window) {
  {
    std::lock_guard lock(recorder->mutex);
    // Signed out on purpose: the wrong windows still get the window text, so that check comes
    // before the one for the user.
    recorder->signed_in.reset();
  }
  for (const auto* label : {"summary", "settings"}) {
    EXPECT_EQ(
        world::run(meeting_pi::commands::meeting_pi_abort(window(label), state, "m-1", "j-1")),
        error("Meeting Pi is available only in the live meeting window"));
    EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_end(window(label), state, "m-1", "j-1")),
              error("Meeting Pi is available only in the live meeting window"));
  }
  EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_end(window("main"), state, "m-1", "j-1")),
            error("Unauthorized"));
  EXPECT_FALSE(session->stopped());
}

TEST_F(MeetingPiLines, abort_of_a_worker_without_context_sends_nothing_and_keeps_it) {
  EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_abort(window("main"), state, "m-1", "j-1")),
            Status());
  // A context that has no session at all is not an error either.
  EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_abort(window("main"), state, "none", "j")),
            Status());
  // Set by hand in place of a sync. From here on the abort has a context to act on, and it must
  // cancel the relay while keeping a worker that acknowledges.
  session->hydrated = true;
  const auto relay = session->start_model("relay");
  EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_abort(window("main"), state, "m-1", "j-1")),
            Status());
  EXPECT_TRUE(relay.is_cancelled());
  EXPECT_FALSE(session->stopped());
  EXPECT_EQ(state->size(), 1u);
}

TEST_F(MeetingPiLines, abort_after_sign_out_stops_the_worker_and_is_unauthorized) {
  session->hydrated = true;
  // Signed in at the start, gone by the owner check after the reply.
  std::atomic<int> calls{0};
  auto links = world::links(recorder);
  // Answers with the owner once and fails from the second call on. The counter is captured by
  // reference and declared before the state that holds this callback, so it outlives it.
  links.current_user_scope = [&calls]() -> Result<std::string> {
    if (calls++ == 0) return world::owner_scope();
    return error("Unauthorized");
  };
  auto other = std::make_shared<meeting_pi::MeetingPiState>(std::move(links));
  auto found = other->session(world::live(), "m-1", "j-1");
  ASSERT_TRUE(found);
  // An abort does not contact a worker without context, and then there would be no reply for the
  // second owner check to follow.
  found->session->hydrated = true;
  EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_abort(window("main"), other, "m-1", "j-1")),
            error("Unauthorized"));
  EXPECT_TRUE(found->session->stopped());
  EXPECT_EQ(other->size(), 0u);
}

TEST_F(MeetingPiLines, end_stops_the_worker_and_ends_the_context_twice_over) {
  const auto relay = session->start_model("relay");
  EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_end(window("main"), state, "m-1", "j-1")),
            Status());
  EXPECT_TRUE(relay.is_cancelled());
  EXPECT_TRUE(session->stopped());
  // Ending again succeeds although nothing is left to stop. The context stays ended: asking for a
  // session fails instead of starting a new worker.
  EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_end(window("main"), state, "m-1", "j-1")),
            Status());
  EXPECT_EQ(world::failure_of(state->session(world::live(), "m-1", "j-1")),
            "Meeting Pi context has ended");
}

TEST_F(MeetingPiLines, a_worker_that_stops_reading_is_still_ended) {
  EXPECT_EQ(ask("deaf"), json("not listening"));
  // Far more than the pipe holds: the writer blocks inside this line.
  ASSERT_TRUE(session->post(world::prompt(std::string(4 << 20, 'x'))));
  boost::asio::io_context context;
  // The waiting request runs on a thread of its own, since this one is needed for the end command.
  // Its limit of 60 seconds is long, so that the error comes from the stop and not from a timeout.
  auto waiting = boost::asio::co_spawn(context, session->request(world::prompt("hang"), 60s),
                                       boost::asio::use_future);
  std::thread runner([&] { context.run(); });
  EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_end(window("main"), state, "m-1", "j-1")),
            Status());
  EXPECT_TRUE(session->stopped());
  EXPECT_EQ(world::failure_of(waiting.get()), "Meeting Pi worker stopped");
  // The thread has to be joined before it and the context it runs are destroyed.
  runner.join();
  EXPECT_EQ(state->size(), 0u);
}

TEST_F(MeetingPiLines, a_worker_that_stops_reading_fails_an_abort_and_is_replaced) {
  // Makes the abort send its message, which this worker will never acknowledge.
  session->hydrated = true;
  EXPECT_EQ(ask("deaf"), json("not listening"));
  ASSERT_TRUE(session->post(world::prompt(std::string(4 << 20, 'x'))));
  // The caller sees success even so: the worker is stopped in place of being aborted, and the
  // context has not ended, so the next request for a session creates a new one.
  EXPECT_EQ(world::run(meeting_pi::commands::meeting_pi_abort(window("main"), state, "m-1", "j-1")),
            Status());
  EXPECT_TRUE(session->stopped());
  auto next = state->session(world::live(), "m-1", "j-1");
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->created);
}

}  // namespace

namespace {

TEST_F(MeetingPiLines, preempting_without_a_running_setup_only_advances_the_generation) {
  struct Case {
    bool for_good;
    bool wanted_after;
  };
  // An ordinary preemption keeps the wish for a setup turn, so it can run later; one for good
  // clears it.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.for_good);
    session->setup_wanted = true;
    const auto before = session->setup_generation.load();
    world::run(meeting_pi::preempt_setup(session, c.for_good));
    // The generation moves on even when nothing is running, while setup_preemptions counts only
    // setups that were interrupted.
    EXPECT_EQ(session->setup_generation.load(), before + 1);
    EXPECT_EQ(session->setup_wanted.load(), c.wanted_after);
    EXPECT_EQ(session->setup_preemptions.load(), 0);
  }
}

TEST_F(MeetingPiLines, a_running_setup_is_given_up_at_its_second_preemption) {
  // The flags, the request and the relay together imitate a setup turn in progress, without
  // waiting for a real one.
  session->setup_running = true;
  session->setup_wanted = true;
  ASSERT_TRUE(session->begin_request("setup"));
  const auto relay = session->start_model("relay");
  world::run(meeting_pi::preempt_setup(session, false));
  EXPECT_TRUE(relay.is_cancelled());
  EXPECT_FALSE(session->model_turn().open);
  EXPECT_TRUE(session->setup_wanted.load());
  // The first preemption stopped the models and kept the wish. The second brings the count to 2,
  // and the setup is dropped.
  world::run(meeting_pi::preempt_setup(session, false));
  EXPECT_FALSE(session->setup_wanted.load());
  EXPECT_EQ(session->setup_preemptions.load(), 2);
  // The worker acknowledged both aborts: still usable.
  EXPECT_FALSE(session->stopped());
  EXPECT_EQ(session->timed_out_count(), 0u);
}

TEST_F(MeetingPiLines, timed_out_ids_are_capped_at_257) {
  // The worker never answers "hang", so every round leaves one more timed-out id behind.
  for (int i = 1; i <= 258; ++i) {
    EXPECT_EQ(ask_message(world::prompt("hang"), 1ms), error("Meeting Pi worker timed out"));
    if (i == 257) {
      EXPECT_EQ(session->timed_out_count(), 257u);
    }
  }
  // The 258th id did not push out just the oldest: the full set was emptied first, and only the
  // new id is in it.
  EXPECT_EQ(session->timed_out_count(), 1u);
}

}  // namespace
