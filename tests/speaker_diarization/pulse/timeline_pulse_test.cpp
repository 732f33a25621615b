// The live speaker timeline in the running application's wiring: system-audio
// capture started through the application's router against a private
// PulseAudio daemon taps into diarization (the capture link the application
// installs), and two espeak-ng voices played into the null sink come out as
// "diarization-timeline" events. The speaker model is a stand-in written with
// the onnx package (the real one is not available here), run through the real
// filterbank and model session.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/audio_ipc/channel_commands.h"
#include "speaker/audio_state/audio_state.h"
#include "speaker_diarization/app_publisher.h"
#include "speaker_diarization/peers.h"
#include "speaker_diarization/pipeline_parts.h"
#include "speaker_diarization/service.h"
#include "speaker_diarization/worker.h"
#include "speaker_verification/context.h"
#include "support/fake_desktop.h"
#include "support/files.h"
#include "support/pulse_daemon.h"

namespace diar_timeline_pulse_test {

using namespace std::chrono_literals;
namespace pd = platform::desktop;
namespace sd = speaker_diarization;

// Frames [1, T, 80] in, the maximum of each bin over time spread to 192 values out.
constexpr const char* standin_model_code = R"(import sys
import numpy as np
import onnx
from onnx import helper as h, TensorProto as T, numpy_helper as nh
W = np.zeros((80, 192), np.float32)
for j in range(192):
    W[j % 80, j] = 1.0 + 0.01 * j
nodes = [h.make_node("ReduceMax", ["x"], ["m"], axes=[1], keepdims=0),
         h.make_node("MatMul", ["m", "W"], ["embedding"])]
graph = h.make_graph(nodes, "standin", [h.make_tensor_value_info("x", T.FLOAT, [1, "T", 80])],
                     [h.make_tensor_value_info("embedding", T.FLOAT, [1, 192])], [nh.from_array(W, "W")])
model = h.make_model(graph, opset_imports=[h.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, sys.argv[1])
)";

// Accepts and discards whatever it is sent. Registering for PCM audio takes a channel, but the
// test looks at timeline events alone.
class SilentChannel final : public pd::Channel {
 public:
  std::uint64_t id() const override { return 9; }
  bool send_json(std::string) override { return true; }
  bool send_bytes(std::vector<std::uint8_t>) override { return true; }
};

// Builds the chain from the sound daemon to the timeline events and takes it down again. Events
// reach the test through a desktop listener that stores their payloads under mutex_, and
// segments() waits on cv_ until enough of them are there.
class TimelinePulse : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = support::PulseDaemon::start();
    // Skipping returns from SetUp with daemon_ still null. TearDown runs all the same and uses
    // that null to see that there is nothing to undo.
    if (!started) GTEST_SKIP() << started.error();
    daemon_ = std::move(*started);
    model_ = dir_.file("standin.onnx");
    diar_test::run_python(dir_, standin_model_code, diar_test::quote(model_));
    // A failing script is recorded as a non-fatal failure, so this check is what stops the setup
    // when the model could not be written.
    ASSERT_FALSE(HasFailure());
    const std::string model_path = model_.string();
    sd::worker::install_parts({
        .make_embedder =
            [model_path](std::shared_ptr<sd::HandleSlot> slot) {
              sd::worker::SpeakerModel model = sd::worker::diarization_model();
              // Only the lookup of the file is replaced; the other model settings stay as the
              // application has them. The path is captured by value because the function can be
              // called after SetUp has returned.
              model.find_model_path = [model_path](const sd::AppHandle&) -> Result<std::string> {
                return model_path;
              };
              return sd::worker::make_embedder(std::move(slot), std::move(model));
            },
        .make_clusterer = {},
        .make_publisher = {},
        .has_pending_links = {},
        .retry_links = {},
    });
    runtime_.start();
    desktop_ = std::shared_ptr<pd::Desktop>(pd::fake::create({}));
    desktop_->listen_all([this](const pd::Event& e) {
      if (e.name != "diarization-timeline") return;
      // Events can arrive on another thread while the test reads the list in segments().
      std::lock_guard lock(mutex_);
      timeline_.push_back(e.payload_json);
      cv_.notify_all();
    });
    // The registry, the channel registration below and the commands share these same objects, so
    // capture started by a command acts on the audio state that the channel was registered with.
    states_->manage(audio_);
    states_->manage(channel_state_);
    states_->manage(desktop_);
    sd::install_capture_link(speaker_verification::desktop_context(desktop_));
    handler_ =
        runtime::command_table::make_invoke_handler({.states = states_, .runtime = &runtime_});
    auto id =
        speaker::audio_ipc::register_audio_pcm_channel(channel_state_, audio_, desktop_, channel_);
    ASSERT_TRUE(id) << id.error();
    // Kept so that TearDown can remove exactly this registration.
    registration_ = *id;
  }
  void TearDown() override {
    if (!daemon_) return;
    // Capture is stopped first, while the runtime and the channel registration are still there for
    // the command; "json null" is the reply of a command that succeeds without a value.
    EXPECT_EQ(invoke("stop_system_audio_capture"), "json null");
    speaker::audio_ipc::unregister_audio_pcm_channel(channel_state_, audio_, registration_);
    // Stopping comes before joining, since the join waits for the runtime to finish.
    runtime_.stop();
    runtime_.join();
  }
  std::string invoke(const std::string& command, const std::string& args = "{}") {
    // Shared with the handler, which may answer after the call has returned; wait() then blocks
    // until the answer is there.
    auto reply = std::make_shared<router_test::FakeReply>();
    handler_(router_test::call(command, args), reply);
    return reply->wait();
  }
  // Waits until `count` timeline records with a segment id have arrived.
  std::vector<nlohmann::json> segments(std::size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    std::vector<nlohmann::json> out;
    // The wait releases the mutex, so the listener can add events meanwhile. On a timeout the
    // records found so far are returned, possibly fewer than `count`, so the caller has to check
    // the size.
    cv_.wait_for(lock, limit, [&] {
      // The condition runs again on each wakeup and reads the whole list from the start; without
      // clearing, earlier records would be counted twice.
      out.clear();
      for (const std::string& text : timeline_) {
        nlohmann::json record = nlohmann::json::parse(text);
        // Revision records have no segment id and are passed over.
        if (record.contains("seg_id")) out.push_back(std::move(record));
      }
      return out.size() >= count;
    });
    return out;
  }

  test_support::TempDir dir_;
  std::filesystem::path model_;
  std::unique_ptr<support::PulseDaemon> daemon_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 2}};
  std::shared_ptr<pd::Desktop> desktop_;
  std::shared_ptr<pd::StateRegistry> states_ = std::make_shared<pd::StateRegistry>();
  std::shared_ptr<speaker::audio_state::AudioState> audio_ =
      std::make_shared<speaker::audio_state::AudioState>();
  std::shared_ptr<speaker::audio_ipc::AudioPcmChannelState> channel_state_ =
      std::make_shared<speaker::audio_ipc::AudioPcmChannelState>();
  std::shared_ptr<SilentChannel> channel_ = std::make_shared<SilentChannel>();
  std::uint64_t registration_ = 0;
  pd::InvokeHandler handler_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> timeline_;  // guarded by mutex_
};

TEST_F(TimelinePulse, TwoVoicesPlayedIntoTheSinkBecomeTimelineEvents) {
  const auto folder = daemon_->folder();
  const std::string a = (folder / "a.wav").string();
  const std::string b = (folder / "b.wav").string();
  const std::string both = (folder / "both.wav").string();
  ASSERT_EQ(std::system(("espeak-ng -v en-us -w " + a +
                         " 'the quarterly numbers look strong and the team delivered every "
                         "milestone on time, so we can plan the next release with confidence'")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("espeak-ng -v en+f3 -p 80 -w " + b +
                         " 'thanks, I agree, but the budget for the launch still needs a second "
                         "review before we commit to the dates we talked about last week'")
                            .c_str()),
            0);
  // Given two inputs, sox joins them end to end; the result is 48 kHz stereo.
  ASSERT_EQ(std::system(("sox " + a + " " + b + " -r 48000 -c 2 " + both).c_str()), 0);

  // Capture has to be running before playback, or the start of the first voice would be lost.
  EXPECT_EQ(invoke("start_system_audio_capture"), "json null");
  ASSERT_EQ(daemon_->run("paplay " + both), 0);
  // Segments can still be on their way through the pipeline when playback ends, hence the generous
  // limit.
  const std::vector<nlohmann::json> records = segments(2, 60s);
  ASSERT_GE(records.size(), 2u) << "segments heard: " << records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Ids start at 1 and rise without gaps in the order of arrival, so the record at index 0 has
    // id 1.
    EXPECT_EQ(records[i]["seg_id"], i + 1);
    EXPECT_LT(records[i]["start_ms"].get<std::int64_t>(), records[i]["end_ms"].get<std::int64_t>());
    EXPECT_GE(records[i]["members"].get<int>(), 1);
  }
}

}  // namespace diar_timeline_pulse_test
