// The audio commands through the application's router: argument keys, the
// settings' two JSON forms, the injected audio states and the answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "ipc/router_fixture.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/audio_state/audio_state.h"
#include "support/fake_desktop.h"

namespace {

using router_test::call;
using router_test::FakeReply;

// One registry, one handler and one runtime serve all the cases, so their order matters: the
// second case reads back the settings that the first one stored. The later rejected updates are
// checked by their messages alone.
TEST(audio_commands, answer_through_the_router) {
  // The handler keeps a pointer to this runtime. Being declared first, it is destroyed last, after
  // the handler and the states.
  core::async::Runtime runtime{core::async::RuntimeOptions{.threads = 1}};
  runtime.start();
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  auto audio = std::make_shared<speaker::audio_state::AudioState>();
  states->manage(audio);
  states->manage(std::make_shared<speaker::audio_ipc::AudioPcmChannelState>());
  // The explicit conversion hands the fake over as a Desktop pointer, so the registry receives the
  // interface type and not the fake's own type.
  states->manage(std::shared_ptr<platform::desktop::Desktop>(platform::desktop::fake::create({})));
  auto handler =
      runtime::command_table::make_invoke_handler({.states = states, .runtime = &runtime});

  struct Case {
    std::string name;
    platform::desktop::Invocation invocation;
    std::string answer;
  };
  // Nine values leave out the last setting, which the second case then shows as denoiser_enabled
  // false. Eight are too few, although the message speaks of 10 elements. Answers begin with
  // "json" for a result and "reject" for an error.
  const Case cases[] = {
      {"settings as an array of nine",
       call("update_vad_config", R"({"config":[true,512,0.5,1,10,2,3,0.0,60]})"), "json null"},
      {"the stored settings", call("get_vad_config"),
       R"(json {"enabled":true,"hop_size":512,"sensitivity_rms":0.5,"peak_threshold":1.0,)"
       R"("silence_chunks":10,"min_speech_chunks":2,"pre_speech_chunks":3,)"
       R"("noise_gate_threshold":0.0,"max_recording_duration_secs":60,"denoiser_enabled":false})"},
      {"an out-of-range sensitivity",
       call("update_vad_config", R"({"config":[true,512,1.5,1,10,2,3,0.0,60]})"),
       "reject Invalid sensitivity_rms: must be 0.0-1.0"},
      {"a hop of zero", call("update_vad_config", R"({"config":[true,0,0.5,1,10,2,3,0.0,60]})"),
       "reject Invalid hop_size: must be 1-16384"},
      {"settings of eight values",
       call("update_vad_config", R"({"config":[true,512,0.5,1,10,2,3,0.0]})"),
       "reject invalid args `config` for command `update_vad_config`: invalid length 8, "
       "expected struct VadConfig with 10 elements"},
      {"capture status", call("get_capture_status"), "json false"},
      {"an acknowledgement before registration",
       call("ack_audio_pcm_batch", R"({"registrationId":1,"lastSequence":4})"),
       "reject Audio PCM transport is not registered"},
      {"an acknowledgement without its sequence",
       call("ack_audio_pcm_batch", R"({"registrationId":1})"),
       "reject command ack_audio_pcm_batch missing required key lastSequence"},
      {"unregistering an unknown id",
       call("unregister_audio_pcm_channel", R"({"registrationId":3})"), "json null"},
      {"a pause event",
       call("log_capture_pause_event",
            R"({"state":"paused","capturing":true,"activeSource":null,"queuedJobs":1,)"
            R"("bufferedFrames":2,"droppedMicChunks":3,"droppedSpeakerChunks":4,"pausedMs":5})"),
       "json null"},
      {"a frontend event with its optional keys left out",
       call("log_audio_frontend_event", R"({"event":"stt_socket_open"})"), "json null"},
      {"the screen-off switch outside a development run", call("dev_e2e_screen_off"), "json false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = std::make_shared<FakeReply>();
    // The handler consumes its invocation by move and the table is const, so each case gives it a
    // copy.
    platform::desktop::Invocation invocation = c.invocation;
    // The result says that the command was taken up, not that it succeeded: the rejected cases
    // expect true as well.
    EXPECT_TRUE(handler(std::move(invocation), reply));
    // Waiting here finishes one case before the next starts, so the stored settings are in place
    // when they are read.
    EXPECT_EQ(reply->wait(), c.answer);
  }
  // All replies have been awaited by now, so stopping cannot cut off an answer that a case still
  // needs.
  runtime.stop();
  runtime.join();
}

}  // namespace
