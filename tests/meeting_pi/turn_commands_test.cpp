// The prompt and sync commands against the scripted node worker: the caller
// and input checks, hydration of a new worker, the offsets and folders a sync
// sends, a failed hydration, and the setup turn a sync schedules.
#include "meeting_pi/turn_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "core/runtime.h"
#include "fake_worker_world.h"

namespace {

using nlohmann::json;
namespace fw = fake_worker_world;

// Runs the commands on a state of their own, with a temporary workspace folder and a two-thread
// runtime. prompt() and sync() start the command as a coroutine on the runtime and block the test
// until it answers; both use meeting m1 and j1 by default, so the calls of one test meet the same
// session. The prompt text is also the script for the fake worker: "echo:" returns the rest,
// "syncs" lists the sync messages received, "sync-reply:" sets the answer to the next sync and
// "late:" delays the reply.
class TurnWorld {
 public:
  explicit TurnWorld(meeting_pi::ContextKind kind = meeting_pi::ContextKind::live_meeting)
      : recorder(std::make_shared<fw::Recorder>()) {
    // The process id keeps test processes running at the same time apart, and the clock value
    // keeps apart the worlds that one process makes in turn.
    workspace = std::filesystem::temp_directory_path() /
                ("pi-turns-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(workspace);
    meeting_pi::Links links = fw::links(recorder);
    // Any meeting but "closed" has an owner, and the kind is chosen by the test. Links must be
    // replaced before they are moved into the state below.
    links.context_owner = [kind](const std::string& meeting_id,
                                 const std::string&) -> Result<meeting_pi::ContextOwner> {
      if (meeting_id == "closed") return error("meeting context is closed");
      return meeting_pi::ContextOwner{.scope = fw::owner_scope(), .kind = kind};
    };
    links.context_workspace_dir = [dir = workspace](const std::string&, bool) {
      return std::optional<std::filesystem::path>(dir);
    };
    links.mode_project_folder = [](const std::string& mode) {
      // Only the mode "with-project" has a project folder, and its path is one that is not
      // expected to exist, so that a test can tell a folder that is sent from one that resolves.
      return std::pair<std::optional<std::string>, std::optional<std::string>>(
          mode == "with-project" ? std::optional<std::string>("/nonexistent/project")
                                 : std::nullopt,
          std::nullopt);
    };
    state = std::make_shared<meeting_pi::MeetingPiState>(std::move(links));
    runtime.start();
  }
  ~TurnWorld() {
    // Sessions are shut down while the runtime still runs. The folder goes last, when no task can
    // be using it, and through the error_code overload, so a failed removal does not throw out of
    // the destructor.
    state->shutdown_all();
    runtime.stop();
    runtime.join();
    std::error_code ignored;
    std::filesystem::remove_all(workspace, ignored);
  }

  Result<std::string> prompt(const std::string& text, std::string window = "main",
                             std::optional<std::vector<std::string>> images = std::nullopt,
                             std::string meeting = "m1") {
    // Every call gets a fresh request id. A test that has to know the id starts the command
    // itself.
    auto task = meeting_pi::commands::meeting_pi_prompt(
        {.window_label = std::move(window)}, state, std::move(meeting), "j1",
        meeting_pi::random_uuid(), text, std::nullopt, std::nullopt, std::nullopt,
        std::move(images), std::nullopt, std::nullopt);
    return runtime.spawn(std::move(task)).wait();
  }
  Result<meeting_pi::SyncReply> sync(std::uint64_t from, bool replace,
                                     std::optional<std::vector<std::string>> owned = std::nullopt,
                                     std::optional<std::string> mode = std::nullopt,
                                     std::string window = "main") {
    auto task = meeting_pi::commands::meeting_pi_sync({.window_label = std::move(window)}, state,
                                                      "m1", "j1", from, replace, std::move(owned),
                                                      std::move(mode));
    return runtime.spawn(std::move(task)).wait();
  }
  // The sync messages the current worker received.
  json syncs() {
    // This is a prompt too: on a session without context it would first cause a hydration, and
    // that sync would then appear in the list. Call it after the syncs under test.
    auto answer = prompt("syncs");
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer ? json::parse(*answer) : json::array();
  }

  std::shared_ptr<fw::Recorder> recorder;
  std::filesystem::path workspace;
  std::shared_ptr<meeting_pi::MeetingPiState> state;
  core::async::Runtime runtime{{.threads = 2, .thread_name_prefix = "turns-test"}};
};

TEST(meeting_pi_turn_commands, caller_and_inputs_are_checked_before_any_worker) {
  TurnWorld world;
  const std::string window = "Meeting Pi is available only in the live meeting window";
  EXPECT_EQ(world.prompt("echo:x", "summary").error(), window);
  EXPECT_EQ(world.sync(0, true, std::nullopt, std::nullopt, "summary").error(), window);
  EXPECT_EQ(world.prompt("echo:x", "main", std::vector<std::string>(5, "i")).error(),
            "Meeting Pi has too many images");
  EXPECT_EQ(world.prompt("   ").error(), "Meeting Pi prompt is invalid");
  EXPECT_EQ(world.prompt("echo:x", "main", std::nullopt, "closed").error(),
            "meeting context is closed");
  // None of the refused calls left a session behind, so window, images, text and meeting are all
  // checked before a session is made.
  EXPECT_EQ(world.state->size(), 0u);
}

TEST(meeting_pi_turn_commands, first_prompt_hydrates_once) {
  TurnWorld world;
  // The blanks around the text must survive: a prompt of blanks alone is refused, yet an accepted
  // one is passed on untrimmed.
  auto answer = world.prompt("echo:  hello  ");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, "  hello  ");
  ASSERT_TRUE(world.prompt("echo:again").has_value());
  const json syncs = world.syncs();
  // Three prompts have run by now, the last one inside syncs(), and only the first had to send the
  // context.
  ASSERT_EQ(syncs.size(), 1u) << syncs.dump();
  EXPECT_EQ(syncs[0]["fromOffset"], 0);
  EXPECT_EQ(syncs[0]["replace"], true);
  // A hydration started by a prompt does not allow a setup turn, whereas an explicit sync of a
  // live meeting does, as the next test shows.
  EXPECT_EQ(syncs[0]["setupAllowed"], false);
  EXPECT_EQ(syncs[0]["workspaceRoot"], nullptr);
}

TEST(meeting_pi_turn_commands, sync_sends_offsets_folders_and_answers_three_keys) {
  TurnWorld world;
  // A new session reads from the start whatever the caller asked.
  auto first = world.sync(5000, false);
  ASSERT_TRUE(first.has_value()) << first.error();
  // The written text is compared whole, so the reply has these three keys and no others, in this
  // order.
  EXPECT_EQ(core::json::write(*first), R"({"nextOffset":0,"revision":"r1","contextChars":0})");
  auto second = world.sync(7, false, std::vector<std::string>{"e1"}, "with-project");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->next_offset, 7u);
  const json syncs = world.syncs();  // no hydration before this prompt
  ASSERT_EQ(syncs.size(), 2u) << syncs.dump();
  // The caller asked for offset 5000 without replacing. The worker was new and had no text before
  // that offset, so it was sent 0 and replace instead.
  EXPECT_EQ(syncs[0]["fromOffset"], 0);
  EXPECT_EQ(syncs[0]["replace"], true);
  EXPECT_EQ(syncs[0]["setupAllowed"], true);
  EXPECT_EQ(syncs[1]["fromOffset"], 7);
  EXPECT_EQ(syncs[1]["replace"], false);
  EXPECT_EQ(syncs[1]["ownedEventIds"], json::array({"e1"}));
  EXPECT_EQ(syncs[1]["workspaceRoot"], world.workspace.string());
  EXPECT_EQ(syncs[1]["transcriptPath"], (world.workspace / "m1-transcript.md").string());
  // The project folder is sent to the worker although it does not exist; it is missing only from
  // the document roots checked below.
  EXPECT_EQ(syncs[1]["projectRoot"], "/nonexistent/project");
  // Only folders that resolve become document roots.
  auto session = world.state->existing_context(fw::owner_scope(), "m1", "j1");
  ASSERT_TRUE(session.has_value() && *session);
  // The roots hold resolved paths, and the temporary directory may lie behind a symbolic link, so
  // the expected path has to be made canonical as well.
  EXPECT_EQ((*session)->document_roots(),
            std::vector<std::filesystem::path>{std::filesystem::canonical(world.workspace)});
  // Too many owned ids: refused, the session stays.
  auto refused = world.sync(7, false, std::vector<std::string>(4'097, "e"));
  EXPECT_EQ(refused.error(), "Meeting Pi owned event ids are invalid");
  EXPECT_EQ(world.state->size(), 1u);
}

TEST(meeting_pi_turn_commands, general_chat_never_allows_setup) {
  TurnWorld world(meeting_pi::ContextKind::general);
  // The same explicit sync would allow setup in a live meeting. Only the kind of the context
  // differs here.
  ASSERT_TRUE(world.sync(0, true).has_value());
  const json syncs = world.syncs();
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0]["setupAllowed"], false);
}

TEST(meeting_pi_turn_commands, bad_sync_results_fail_the_sync_and_keep_the_session) {
  TurnWorld world;
  // Creates the session first, so that the failing syncs below find an existing one and must not
  // remove it.
  ASSERT_TRUE(world.sync(0, true).has_value());
  // The next sync reply has a 129-byte revision: the sync fails, the session
  // stays (it was not created by that sync).
  ASSERT_TRUE(world
                  .prompt(R"(sync-reply:{"nextOffset":1,"revision":")" + std::string(129, 'r') +
                          R"(","contextChars":1})")
                  .has_value());
  EXPECT_EQ(world.sync(1, false).error(), "Meeting Pi returned an out-of-range sync result");
  EXPECT_EQ(world.state->size(), 1u);
  // A sync reply with an unknown key fails the same way.
  ASSERT_TRUE(
      world.prompt(R"(sync-reply:{"nextOffset":1,"revision":"r","contextChars":1,"extra":1})")
          .has_value());
  // The two texts differ on purpose: a reply of the right shape with a value beyond its bounds is
  // out of range, one with a key too many is invalid.
  EXPECT_EQ(world.sync(1, false).error(), "Meeting Pi returned an invalid sync result");
}

TEST(meeting_pi_turn_commands, setup_turn_runs_after_a_wanting_sync) {
  TurnWorld world;
  ASSERT_TRUE(world.sync(0, true).has_value());
  ASSERT_TRUE(
      world
          .prompt(
              R"(sync-reply:{"nextOffset":3,"revision":"r","contextChars":3,"setupWanted":true})")
          .has_value());
  auto synced = world.sync(0, false);
  ASSERT_TRUE(synced.has_value()) << synced.error();
  auto session = *world.state->existing_context(fw::owner_scope(), "m1", "j1");
  // The sync only schedules the setup turn and returns; the turn itself starts later, after a
  // quiet period.
  EXPECT_TRUE(session->setup_scheduled.load());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The worker's error output is the evidence that the setup prompt reached it. One deadline of 30
  // seconds covers this loop and the next.
  while (session->stderr_tail().bytes().find("setup prompt") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The text shows up while the turn is still running, so the flags have to be awaited before the
  // last check.
  while (session->setup_running.load() || session->setup_wanted.load()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(session->setup_scheduled.load());
}

TEST(meeting_pi_turn_commands, a_user_prompt_drops_a_scheduled_setup_turn) {
  TurnWorld world;
  ASSERT_TRUE(world.sync(0, true).has_value());
  ASSERT_TRUE(
      world
          .prompt(
              R"(sync-reply:{"nextOffset":3,"revision":"r","contextChars":3,"setupWanted":true})")
          .has_value());
  ASSERT_TRUE(world.sync(0, false).has_value());
  auto session = *world.state->existing_context(fw::owner_scope(), "m1", "j1");
  // Without a scheduled turn the remaining checks would pass without testing anything.
  ASSERT_TRUE(session->setup_scheduled.load());
  ASSERT_TRUE(world.prompt("echo:now").has_value());  // within the quiet period
  // The prompt clears the wish at once, but setup_scheduled stays set until the waiting task wakes
  // up and sees that.
  EXPECT_FALSE(session->setup_wanted.load());
  // The waiting task wakes, finds nothing wanted and ends without a setup prompt.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (session->setup_scheduled.load()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // That the text is absent means something only now that the waiting task has ended.
  EXPECT_EQ(session->stderr_tail().bytes().find("setup prompt"), std::string::npos);
  // Being dropped by a user prompt does not count as a deferral.
  EXPECT_EQ(session->setup_deferrals.load(), 0);
}

TEST(meeting_pi_turn_commands, signing_out_during_a_prompt_drops_its_answer) {
  TurnWorld world;
  // Creates the session beforehand, so it can be fetched here and watched while the slow prompt
  // runs.
  ASSERT_TRUE(world.prompt("echo:first").has_value());
  auto session = *world.state->existing_context(fw::owner_scope(), "m1", "j1");
  const std::string id = meeting_pi::random_uuid();
  // world.prompt() would block until the answer and choose its own id. This test needs the id and
  // has to act while the prompt is under way.
  auto task = meeting_pi::commands::meeting_pi_prompt(
      {.window_label = "main"}, world.state, "m1", "j1", id, "late:300", std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  auto running = world.runtime.spawn(std::move(task));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until the request is the active one, so that the sign-out falls during the prompt and
  // not before it starts.
  while (!session->accepts_event(id).value_or(false)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    // Runtime threads use the recorder as well, so its sign-in state is changed under its mutex.
    std::lock_guard lock(world.recorder->mutex);
    world.recorder->signed_in.reset();
  }
  EXPECT_EQ(running.wait().error(), "Unauthorized");
  EXPECT_EQ(world.state->size(), 1u);  // the session stays
}

TEST(meeting_pi_turn_commands, six_deferrals_drop_the_setup_for_the_session) {
  TurnWorld world;
  ASSERT_TRUE(world.sync(0, true).has_value());
  ASSERT_TRUE(
      world
          .prompt(
              R"(sync-reply:{"nextOffset":3,"revision":"r","contextChars":3,"setupWanted":true})")
          .has_value());
  ASSERT_TRUE(world.sync(0, false).has_value());
  auto session = *world.state->existing_context(fw::owner_scope(), "m1", "j1");
  // An ASSERT in here leaves only this lambda and not the test; the failure is still recorded.
  const auto wait_for = [&](auto ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // Each sync in the quiet period puts the waiting turn off once more.
  for (unsigned i = 1; i <= 6; ++i) {
    ASSERT_TRUE(world.sync(3, false).has_value());
    wait_for([&] {
      return session->setup_deferrals.load() >= i && (i == 6 || session->setup_scheduled.load());
    });
  }
  wait_for([&] { return !session->setup_scheduled.load(); });
  EXPECT_FALSE(session->setup_wanted.load());
  EXPECT_EQ(session->stderr_tail().bytes().find("setup prompt"), std::string::npos);
  ASSERT_TRUE(world.sync(3, false).has_value());
  const json syncs = world.syncs();
  ASSERT_FALSE(syncs.empty());
  // Giving up holds for the rest of the session: a later sync no longer offers the worker a setup
  // turn.
  EXPECT_EQ(syncs.back()["setupAllowed"], false);
}

}  // namespace
