// The microphone capture commands as the interface calls them: through a router
// table of their own, with a scripted attempt runner in place of the sound
// server.
#include "speaker/microphone/lifecycle/commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/state_registry.h"
#include "support/fake_desktop.h"

namespace {

namespace lc = speaker::microphone::lifecycle;
namespace stream = speaker::microphone::stream;
namespace types = speaker::microphone::types;
using namespace std::chrono_literals;

// The injected arguments are supplied by the router from its registered states and not by the
// caller, so these tests can send every command with an empty JSON object.
struct MicCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"start_mic_capture", &lc::start_mic_capture>(ipc::injected, ipc::injected,
                                                              ipc::injected),
      ipc::async<"wait_mic_first_audio", &lc::wait_mic_first_audio>(ipc::injected),
      ipc::async<"stop_mic_capture", &lc::stop_mic_capture>(ipc::injected),
  };
};

// How each scripted attempt behaves; read by the runner at each attempt.
struct Script {
  // These are atomic because the test writes or reads them while the runner is on the capture
  // thread.
  std::atomic<bool> open{true};
  std::atomic<bool> audio{true};
  std::atomic<int> attempts{0};
  std::atomic<int> ended{0};
  // A plain value read by the capture thread, so it has to be set before start_mic_capture and
  // left alone afterwards.
  std::optional<std::string> fail_with;  // a path error noted before failing
};

// Puts the three commands behind a real router and runtime and replaces only the attempt itself.
// The script is shared with the runner, so a test steers the next attempt by changing it before a
// start.
class MicCommandRouter {
 public:
  MicCommandRouter() {
    runtime_.start();
    states_->manage(state);
    states_->manage(std::make_shared<speaker::audio_ipc::AudioPcmChannelState>());
    states_->manage(
        std::shared_ptr<platform::desktop::Desktop>(platform::desktop::fake::create({})));
    handler_ = ipc::router::make_invoke_handler_for<MicCommands>(
        {.states = states_, .runtime = &runtime_});
    lc::CommandEnv env;
    // Both waits are cut to 300 ms so that the timeout tests finish quickly. The answers still
    // quote 10 and 8 seconds, because those are fixed texts and do not follow these values.
    env.open_wait = 300ms;
    env.first_audio_wait = 300ms;
    // The runner holds its own share of the script and not a pointer to this object, so the script
    // stays alive for as long as a capture thread may use it.
    env.thread.run_attempt = [script = script](const stream::AttemptInputs& in) {
      ++script->attempts;
      if (script->fail_with) {
        (void)in.recovery->note_path_error("raw", *script->fail_with);
        ++script->ended;
        return stream::MicCaptureExit::failed("raw_stream_build_failed");
      }
      // Opening is what start_mic_capture waits for, and the resolve below is what
      // wait_mic_first_audio waits for. Turning either off in the script makes just that command
      // time out.
      if (script->open) in.opened.opened();
      if (script->audio) {
        in.recovery->established = true;
        (void)in.startup.resolve({});
      }
      while (!in.stop->load()) std::this_thread::sleep_for(1ms);
      // Counted only after the stop flag was seen, so a test that reads 1 straight after a command
      // knows that the command waited for the thread.
      ++script->ended;
      return stream::MicCaptureExit::stopped();
    };
    lc::install_command_env(env);
  }
  // The capture is stopped while the router and runtime still work, as the stop is itself a
  // command. Only then are the test environment removed and the runtime shut down.
  ~MicCommandRouter() {
    (void)call("stop_mic_capture");
    // The environment is installed through a free function and would outlive this object, so it is
    // taken out for the tests that follow.
    lc::install_command_env(std::nullopt);
    runtime_.stop();
    runtime_.join();
  }
  // Blocks until the command answers. The result is one string, starting with json for a value or
  // reject for an error text.
  std::string call(std::string command) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler_(router_test::call(std::move(command), "{}"), reply));
    return reply->wait();
  }

  std::shared_ptr<types::MicCaptureState> state = std::make_shared<types::MicCaptureState>();
  std::shared_ptr<Script> script = std::make_shared<Script>();

 private:
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-mic"}};
  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  platform::desktop::InvokeHandler handler_;
};

TEST(mic_capture_commands, start_wait_and_stop) {
  MicCommandRouter r;
  EXPECT_EQ(r.call("start_mic_capture"), "json null");
  EXPECT_EQ(r.call("wait_mic_first_audio"), "json null") << "audio came before the wait";
  // The first wait used up the capture's readiness receiver, so a second one is answered as if no
  // capture were starting, although it is still running.
  EXPECT_EQ(r.call("wait_mic_first_audio"), "reject No microphone capture is starting");
  EXPECT_EQ(r.call("stop_mic_capture"), "json null");
  EXPECT_EQ(r.script->ended.load(), 1) << "the stop joined the thread";
  EXPECT_EQ(r.call("stop_mic_capture"), "json null") << "a second stop is harmless";
}

TEST(mic_capture_commands, waiting_without_a_start) {
  MicCommandRouter r;
  EXPECT_EQ(r.call("wait_mic_first_audio"), "reject No microphone capture is starting");
  EXPECT_EQ(r.call("stop_mic_capture"), "json null");
}

TEST(mic_capture_commands, a_start_replaces_the_running_capture) {
  MicCommandRouter r;
  EXPECT_EQ(r.call("start_mic_capture"), "json null");
  EXPECT_EQ(r.call("start_mic_capture"), "json null");
  // The first runner leaves its loop only on a stop, so a count of 1 as soon as the second start
  // answers shows that the old capture had ended by then.
  EXPECT_EQ(r.script->ended.load(), 1) << "the first capture was stopped and joined";
  // The runner counts an attempt before it reports the stream as open, and the second start
  // answers only after that, so no polling is needed here.
  EXPECT_EQ(r.script->attempts.load(), 2);
}

TEST(mic_capture_commands, a_stream_that_never_opens_times_out_and_aborts) {
  MicCommandRouter r;
  r.script->open = false;
  r.script->audio = false;
  EXPECT_EQ(r.call("start_mic_capture"), "reject Microphone did not open within 10 seconds");
  // The rejected start does not wait for the thread, so its end is polled for, with at least two
  // seconds of patience before the check fails.
  for (int i = 0; i < 2000 && r.script->ended.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(r.script->ended.load(), 1) << "the stop flag was set; the thread ends by itself";
}

TEST(mic_capture_commands, a_capture_without_audio_times_out_its_wait) {
  MicCommandRouter r;
  r.script->audio = false;
  EXPECT_EQ(r.call("start_mic_capture"), "json null");
  EXPECT_EQ(r.call("wait_mic_first_audio"),
            "reject Microphone did not produce audio within 8 seconds");
  // A timed-out wait aborts the capture as well. The runner is polled for because the command only
  // raises the stop flag and answers.
  for (int i = 0; i < 2000 && r.script->ended.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(r.script->ended.load(), 1);
}

TEST(mic_capture_commands, failure_texts_from_the_thread_are_answered_unchanged) {
  MicCommandRouter r;
  r.script->fail_with = "Access denied";
  // One failure answers both commands, each with its own wording and the same cause. The failed
  // start leaves the other receiver in place, so the wait can still collect its text.
  EXPECT_EQ(r.call("start_mic_capture"),
            "reject Microphone capture ended before its stream opened "
            "[mic_cause=access_denied hr=none]");
  EXPECT_EQ(r.call("wait_mic_first_audio"),
            "reject Microphone initialization failed before audio became ready "
            "[mic_cause=access_denied hr=none]");
}

TEST(mic_capture_commands, a_stop_before_the_wait_leaves_the_channel_closed) {
  MicCommandRouter r;
  r.script->audio = false;
  EXPECT_EQ(r.call("start_mic_capture"), "json null");
  EXPECT_EQ(r.call("stop_mic_capture"), "json null");
  // The stop ends the sender but leaves the receiver behind, so this wait finds a closed channel.
  // Without any start the answer would have been that no capture is starting.
  EXPECT_EQ(r.call("wait_mic_first_audio"),
            "reject Microphone startup readiness channel closed unexpectedly");
}

TEST(mic_capture_commands, a_broken_member_answers_the_lock_error) {
  MicCommandRouter r;
  // Breaks the lock around the stop flag, which both commands need. They have to answer with an
  // error text instead of failing the process.
  r.state->stop_flag->break_for_tests();
  EXPECT_EQ(r.call("start_mic_capture"),
            "reject Lock error: poisoned lock: another task failed inside");
  EXPECT_EQ(r.call("stop_mic_capture"),
            "reject Lock error: poisoned lock: another task failed inside");
}

TEST(mic_capture_commands, abort_capture_closes_the_queue_and_leaves_it_in_place) {
  types::MicCaptureState state;
  auto queue = std::make_shared<speaker::audio_clock::AudioPacketQueue>(4);
  {
    // The inner block gives the lock back before abort_capture runs. That function gets at the
    // queue through the state and would otherwise wait for a lock this thread holds.
    auto slot = state.active_queue->lock();
    slot->value() = queue;
  }
  std::atomic<bool> stop{false};
  lc::abort_capture(state, stop);
  EXPECT_TRUE(stop.load());
  EXPECT_FALSE(queue->is_open());
  // Closing the queue must not empty the slot: the abort only signals, and removal is left to
  // whoever takes the capture down.
  auto slot = state.active_queue->lock();
  EXPECT_TRUE(slot->value().has_value());
}

TEST(mic_capture_commands, a_state_dropped_at_shutdown_stops_and_joins_its_capture) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    types::MicCaptureState state;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
      auto slot = state.stop_flag->lock();
      slot->value() = stop;
    }
    types::CaptureThreadHandle handle;
    // The thread holds shares of both flags and not references to locals, so the flags stay valid
    // however the state is torn down.
    handle.thread = std::thread([stop, ended] {
      while (!stop->load()) std::this_thread::sleep_for(1ms);
      ended->store(true);
    });
    // Declared after state, so the lock is released before the state is destroyed and its shutdown
    // can take the same member.
    auto slot = state.capture_thread->lock();
    slot->value() = std::move(handle);
  }
  // The thread sets this as its last act, after seeing the stop flag. Finding it true right after
  // the block shows that the state's destruction both raised the flag and waited.
  EXPECT_TRUE(ended->load());
}

}  // namespace
