// Sessions against the scripted node worker: starting, reuse, the 16-session
// cap, the worker's environment, replies and their time-outs, crashes,
// sign-out and protocol failures.
#include "meeting_pi/registry.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <set>
#include <thread>

#include "fake_worker_world.h"
#include "support/files.h"

namespace {

namespace world = fake_worker_world;
using nlohmann::json;
using namespace std::chrono_literals;

// Fixture for the tests that run with the default links. GoogleTest builds a new one for each
// test, so the session count and the recorded crashes are not shared between tests.
struct MeetingPiRegistry : ::testing::Test {
  std::shared_ptr<world::Recorder> recorder = std::make_shared<world::Recorder>();
  // The order of these two members matters: members are initialised in declaration order, and the
  // links built here need a recorder that already exists.
  meeting_pi::MeetingPiState state{world::links(recorder)};

  // Stops the workers that are still registered when the test ends, also after a failed ASSERT has
  // left the test body early.
  ~MeetingPiRegistry() override { state.shutdown_all(); }

  // Two calls with the same meeting ask for the same key, since scope and journal are fixed here.
  // A refusal is recorded as a test failure and gives null; ASSERT cannot be used in a function
  // that returns a value.
  std::shared_ptr<meeting_pi::MeetingPiSession> start(const std::string& meeting = "m-1") {
    auto found = state.session(world::live(), meeting, "j-1");
    EXPECT_TRUE(found) << world::failure_of(found);
    return found ? found->session : nullptr;
  }
  // Runs one prompt to its end and hands back the whole Reply, so a test can compare it with a
  // json answer or with an error.
  meeting_pi::Reply ask(const std::shared_ptr<meeting_pi::MeetingPiSession>& s, std::string text,
                        std::chrono::milliseconds timeout = 20s) {
    return world::run(s->request(world::prompt(std::move(text)), timeout));
  }
};

TEST_F(MeetingPiRegistry, two_prompts_arriving_together_start_one_worker) {
  // A worker dies with the thread that started it, so both callers stay alive
  // until the test has used the session.
  std::latch done(1);
  // The promises bring the results out while both threads are still parked on the latch. Joining
  // the threads to get the results would end the thread that started the worker, and the worker
  // with it.
  std::promise<Result<meeting_pi::MeetingPiState::Found>> first_found;
  std::promise<Result<meeting_pi::MeetingPiState::Found>> second_found;
  auto caller = [&](std::promise<Result<meeting_pi::MeetingPiState::Found>>& out) {
    out.set_value(state.session(world::live(), "m", "j"));
    done.wait();
  };
  std::thread first([&] { caller(first_found); });
  std::thread second([&] { caller(second_found); });
  auto a = first_found.get_future().get();
  auto b = second_found.get_future().get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->session, b->session);
  // Two flags that differ mean that exactly one caller created the session and the other found it,
  // whichever thread came first.
  EXPECT_NE(a->created, b->created);
  EXPECT_EQ(state.size(), 1u);
  // The echo has to run before count_down(), while the thread that started the worker is still
  // alive.
  EXPECT_EQ(ask(a->session, "echo:hi"), json("hi"));
  done.count_down();
  first.join();
  second.join();
}

// Meeting and journal ids are equal in both calls, so the first argument alone tells the two
// sessions apart.
TEST_F(MeetingPiRegistry, a_live_meeting_and_a_general_chat_are_two_sessions) {
  auto live = state.session(world::live(), "m", "j");
  auto general = state.session({world::owner_scope(), meeting_pi::ContextKind::general}, "m", "j");
  ASSERT_TRUE(live && general);
  EXPECT_NE(live->session, general->session);
  EXPECT_NE(live->session->scope(), general->session->scope());
}

TEST_F(MeetingPiRegistry, a_17th_session_is_refused_and_stopped_ones_count_except_under_the_key) {
  std::vector<std::shared_ptr<meeting_pi::MeetingPiSession>> sessions;
  // Keys m-0 to m-15 fill the 16 places, which makes m-16 below the 17th.
  for (int i = 0; i < 16; ++i) sessions.push_back(start("m-" + std::to_string(i)));
  EXPECT_EQ(world::failure_of(state.session(world::live(), "m-16", "j-1")),
            "Too many active meeting Pi sessions");
  // A stopped session under another key still counts.
  sessions[1]->stop();
  // stop() alone does not free a place: the registry still holds 16 entries, one of them stopped,
  // and refuses as before.
  EXPECT_EQ(world::failure_of(state.session(world::live(), "m-16", "j-1")),
            "Too many active meeting Pi sessions");
  // One under the requested key is replaced by a fresh worker.
  sessions[0]->stop();
  // This key already has an entry, so the new session takes its place. The count stays at 16 and
  // the cap is not in the way, although the registry is full.
  auto again = state.session(world::live(), "m-0", "j-1");
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->created);
  EXPECT_NE(again->session, sessions[0]);
  // The replacement gets a folder of its own and does not take over that of the stopped worker.
  EXPECT_NE(again->session->workspace(), sessions[0]->workspace());
  EXPECT_EQ(ask(again->session, "echo:fresh"), json("fresh"));
}

TEST(MeetingPiWorkerEnv, is_cleared_to_the_worker_variables_and_code_mode_only_for_1) {
  // The names are compared as a complete set further down, so a variable leaking in from the
  // test's own environment fails the test just as a missing one does.
  const std::set<std::string> base = {
      "PATH", "HOME",           "USERPROFILE",           "TMPDIR",
      "TEMP", "XDG_CACHE_HOME", "BRISVALE_CONTEXT_KIND", "PI_OFFLINE"};
  // host is the host's code mode setting, with nullopt for unset; passed tells whether the worker
  // should see the variable.
  struct Case {
    std::optional<std::string> host;
    bool passed;
  };
  // The setting is matched as text, not as a number or a truth value: "01" and "true" leave code
  // mode off just as an unset value does.
  for (const Case& c :
       std::vector<Case>{{std::nullopt, false}, {"1", true}, {"true", false}, {"01", false}}) {
    SCOPED_TRACE(c.host.value_or("(none)"));
    auto recorder = std::make_shared<world::Recorder>();
    meeting_pi::MeetingPiState state{world::links(recorder, c.host)};
    auto found = state.session({world::owner_scope(), meeting_pi::ContextKind::general}, "m", "j");
    ASSERT_TRUE(found) << found.error();
    const auto s = found->session;
    const auto reply = world::run(s->request(world::prompt("env"), 20s));
    ASSERT_TRUE(reply) << reply.error();
    // The reply to the prompt "env" is a JSON text inside a JSON string, so it is unwrapped first
    // and then parsed.
    const json seen = json::parse(reply->get<std::string>());
    std::set<std::string> names;
    for (const auto& [name, value] : seen["env"].items()) names.insert(name);
    std::set<std::string> expected = base;
    if (c.passed) expected.insert("BRISVALE_PI_CODEMODE");
    EXPECT_EQ(names, expected);
    // The private workspace serves as working directory, home and temporary folder at once.
    const std::string home = s->workspace().string();
    EXPECT_EQ(seen["cwd"], home);
    EXPECT_EQ(seen["env"]["HOME"], home);
    EXPECT_EQ(seen["env"]["TMPDIR"], home);
    EXPECT_EQ(seen["env"]["BRISVALE_CONTEXT_KIND"], "general");
    EXPECT_EQ(seen["env"]["PI_OFFLINE"], "1");
    // rfind with position 0 can match at the very start only, so a result of 0 means that the
    // folder name begins with this prefix.
    EXPECT_EQ(s->workspace().filename().string().rfind("brisvale-meeting-pi-", 0), 0u);
    // seen is const, and operator[] on a const json must not be given a missing key, so the value
    // is read just in the case that expects it.
    if (c.passed) {
      EXPECT_EQ(seen["env"]["BRISVALE_PI_CODEMODE"], "1");
    }
    // There is no fixture here to do this, so the workers of one case are stopped before the next
    // case begins.
    state.shutdown_all();
  }
}

TEST_F(MeetingPiRegistry, a_late_reply_is_dropped_and_the_session_goes_on) {
  const auto s = start();
  // The 30 ms run out before the worker has answered. That fails this request but does not stop
  // the worker; the count below rises to 1 instead.
  EXPECT_EQ(ask(s, "late:300", 30ms), error("Meeting Pi worker timed out"));
  EXPECT_EQ(s->timed_out_count(), 1u);
  // The worker answers in order of its timers: this reply comes after the late one.
  EXPECT_EQ(ask(s, "late:600"), json("late answer"));
  // By now the late reply has come in. It was matched to the request that timed out and not handed
  // to the second prompt, and the count is back at 0.
  EXPECT_EQ(s->timed_out_count(), 0u);
  EXPECT_FALSE(s->stopped());
}

TEST_F(MeetingPiRegistry, a_second_request_with_a_waiting_id_fails_and_writes_nothing) {
  const auto s = start();
  // Both requests are sent from this one message, which gives them the same id.
  const json message = world::prompt("hang");
  boost::asio::io_context context;
  // Both coroutines are queued before the context runs, and a single thread runs them. The first
  // therefore takes the id before the second looks for it.
  auto first = boost::asio::co_spawn(context, s->request(message, 20s), boost::asio::use_future);
  auto second = boost::asio::co_spawn(context, s->request(message, 20s), boost::asio::use_future);
  std::thread runner([&] { context.run(); });
  EXPECT_EQ(second.get(), error("Meeting Pi request id is already active"));
  // The prompt "hang" gets no answer, so without this stop the first request would wait out its 20
  // s and end with the time-out error.
  s->stop();
  EXPECT_EQ(first.get(), error("Meeting Pi worker stopped"));
  runner.join();
  // A request made after the stop gets a different error from one that was already waiting when
  // the stop came.
  EXPECT_EQ(ask(s, "echo:x"), error("Meeting Pi worker is unavailable"));
}

TEST_F(MeetingPiRegistry, a_worker_that_exits_fails_every_waiter_and_is_reported) {
  const auto s = start();
  boost::asio::io_context context;
  auto one = boost::asio::co_spawn(context, s->request(world::prompt("hang"), 60s),
                                   boost::asio::use_future);
  auto two = boost::asio::co_spawn(context, s->request(world::prompt("hang"), 60s),
                                   boost::asio::use_future);
  // This prompt makes the worker exit with status 3. It is itself one of the waiters, so it fails
  // like the two before it. The 60 s limits are long enough that the exit, not a time-out, ends
  // the three.
  auto exits = boost::asio::co_spawn(context, s->request(world::prompt("stderr-exit:3"), 60s),
                                     boost::asio::use_future);
  std::thread runner([&] { context.run(); });
  EXPECT_EQ(one.get(), error("Meeting Pi worker stopped"));
  EXPECT_EQ(two.get(), error("Meeting Pi worker stopped"));
  EXPECT_EQ(exits.get(), error("Meeting Pi worker stopped"));
  // run() returns once the three coroutines have finished, so this join needs no stop of the
  // context.
  runner.join();
  // The crash report may come after the waiters have failed, so the test waits for it and does not
  // read the list at once.
  ASSERT_TRUE(recorder->wait([&] { return !recorder->crashes.empty(); }));
  EXPECT_EQ(recorder->crashes, std::vector<std::string>{"exit_status_3"});
  const std::string tail = s->stderr_tail().bytes();
  // The tail is full to its capacity and still ends in the last bytes written: when the buffer
  // overflows, the oldest output gives way.
  EXPECT_EQ(tail.size(), meeting_pi::StderrTail::capacity);
  EXPECT_EQ(tail.substr(tail.size() - 4), "TAIL");
  EXPECT_TRUE(s->stopped());
  // This is the key that start() used. The dead session is not handed out again; a new worker
  // takes its place.
  auto next = state.session(world::live(), "m-1", "j-1");
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->created);
  EXPECT_EQ(ask(next->session, "echo:back"), json("back"));
}

TEST_F(MeetingPiRegistry, shutdown_all_stops_every_worker_without_a_crash_report) {
  const auto a = start("m-a");
  const auto b = start("m-b");
  boost::asio::io_context context;
  auto waiting = boost::asio::co_spawn(context, a->request(world::prompt("hang"), 60s),
                                       boost::asio::use_future);
  std::thread runner([&] { context.run(); });
  // The prompt is on its way once an echo behind it has been answered.
  EXPECT_EQ(ask(a, "echo:ready"), json("ready"));
  // One worker has a prompt waiting and the other is idle; the shutdown has to end both, and fail
  // the waiting prompt.
  state.shutdown_all();
  EXPECT_EQ(waiting.get(), error("Meeting Pi worker stopped"));
  runner.join();
  EXPECT_TRUE(a->stopped());
  EXPECT_TRUE(b->stopped());
  EXPECT_EQ(state.size(), 0u);
  // A stop that the host asked for is not a crash, so nothing is recorded.
  EXPECT_TRUE(recorder->crashes.empty());
}

TEST_F(MeetingPiRegistry, remove_and_stop_leaves_a_replacement_registered) {
  const auto old = start();
  old->stop();
  const auto fresh = start();
  ASSERT_NE(old, fresh);
  // The old session's key now belongs to the fresh one. Removal has to go by the session itself;
  // by key alone it would take out the replacement.
  state.remove_and_stop(old);
  EXPECT_EQ(state.size(), 1u);
  EXPECT_FALSE(fresh->stopped());
  state.remove_and_stop(fresh);
  EXPECT_EQ(state.size(), 0u);
  EXPECT_TRUE(fresh->stopped());
}

TEST_F(MeetingPiRegistry, an_ended_context_refuses_both_kinds_until_exit) {
  const auto s = start();
  // Taking the context ends it for its key and hands over the session, which the test then stops
  // itself.
  auto taken = state.take_context(world::owner_scope(), "m-1", "j-1");
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, s);
  (*taken)->stop();
  EXPECT_EQ(state.size(), 0u);
  // take_context() was given no kind, so it ends the general chat too, although just a live
  // session had been started.
  for (const auto kind :
       {meeting_pi::ContextKind::live_meeting, meeting_pi::ContextKind::general}) {
    EXPECT_EQ(world::failure_of(state.session({world::owner_scope(), kind}, "m-1", "j-1")),
              "Meeting Pi context has ended");
  }
  // Never had a session: ended all the same.
  EXPECT_EQ(state.take_context(world::owner_scope(), "m-9", "j-9"), nullptr);
  EXPECT_EQ(world::failure_of(state.session(world::live(), "m-9", "j-9")),
            "Meeting Pi context has ended");
}

TEST(MeetingPiRuntime, a_missing_runtime_starts_nothing) {
  auto recorder = std::make_shared<world::Recorder>();
  meeting_pi::Links links = world::links(recorder);
  // The real lookup runs here, on a folder that does not exist.
  links.runtime = [] { return meeting_pi::resolve_runtime("/nonexistent-brisvale-resources"); };
  meeting_pi::MeetingPiState state{std::move(links)};
  EXPECT_EQ(world::failure_of(state.session(world::live(), "m", "j")),
            "Bundled Meeting Pi runtime is unavailable");
  // A failed start leaves no entry behind that would count towards the cap.
  EXPECT_EQ(state.size(), 0u);
}

// The runtime folder as an installed tree holds it: what is missing, or a node the
// worker cannot run on, starts nothing and says why.
TEST(MeetingPiRuntime, the_runtime_folder_and_its_node_are_checked) {
  namespace fs = std::filesystem;
  struct Case {
    std::string_view name;
    std::string_view node;      // the "node" script; "dir": a folder; empty: none
    bool runner;                // meeting-pi/runner.mjs present
    std::string_view expected;  // empty: accepted; "{}" stands for the node's path
  };
  // The version floor is 20: v20.20.2 passes, v18.19.0 is refused and quoted in the message, and
  // "hello" does not count as a version at all.
  const Case cases[] = {
      {"complete", "#!/bin/sh\necho v20.20.2\n", true, ""},
      {"no node", "", true, "Bundled Meeting Pi runtime is unavailable"},
      {"node is a folder", "dir", true, "Bundled Meeting Pi runtime is unavailable"},
      {"no runner", "#!/bin/sh\necho v20.20.2\n", false,
       "Bundled Meeting Pi runtime is unavailable"},
      {"old node", "#!/bin/sh\necho v18.19.0\n", true,
       "Meeting Pi cannot start: Node.js 20 or newer is needed, but {} is v18.19.0"},
      {"not node", "#!/bin/sh\necho hello\n", true,
       "Meeting Pi cannot start: {} is not a working Node.js (it printed no version)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the files of one case from completing the next.
    test_support::TempDir resources("bv-pi-runtime");
    const fs::path folder = resources.path() / "resources" / "repomix";
    fs::create_directories(folder / "meeting-pi");
    fs::create_directories(folder / "bin");
    const fs::path node = folder / "node";
    if (c.node == "dir") {
      fs::create_directories(node);
    } else if (!c.node.empty()) {
      test_support::write_file(node, c.node);
      // The script stands in for node and is run to learn its version, so it needs the execute
      // bit.
      fs::permissions(node, fs::perms::owner_all);
    }
    if (c.runner) test_support::write_file(folder / "meeting-pi" / "runner.mjs", "");
    const auto got = meeting_pi::resolve_runtime(resources.path());
    if (c.expected.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->node, node);
      EXPECT_EQ(got->script, folder / "meeting-pi" / "runner.mjs");
      EXPECT_EQ(got->bin, folder / "bin");
      continue;
    }
    ASSERT_FALSE(got.has_value());
    std::string expected(c.expected);
    // The node's path is known only once the temporary folder exists, so it is put into the
    // expected message here.
    if (const auto at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, node.string());
    }
    EXPECT_EQ(got.error(), expected);
  }
}

TEST(MeetingPiRuntime, a_program_that_cannot_start_is_reported) {
  auto recorder = std::make_shared<world::Recorder>();
  meeting_pi::Links links = world::links(recorder);
  // This link skips the checks of resolve_runtime(), so the bad path gets as far as the process
  // start, which reports an error of its own.
  links.runtime = []() -> Result<meeting_pi::WorkerRuntime> {
    return meeting_pi::WorkerRuntime{.node = "/nonexistent/node", .script = "x", .bin = "/"};
  };
  meeting_pi::MeetingPiState state{std::move(links)};
  EXPECT_EQ(world::failure_of(state.session(world::live(), "m", "j")),
            "Could not start Meeting Pi worker");
}

}  // namespace

namespace {

TEST_F(MeetingPiRegistry, stopping_a_worker_deletes_its_private_folder_at_once) {
  const auto s = start();
  // The path is copied here because it is needed after the session has stopped.
  const auto folder = s->workspace();
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  // The mask keeps the permission bits alone. Equal to owner_all means that group and others have
  // no access.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // The session is still held here; the folder goes with the stop all the same.
  state.shutdown_all();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
