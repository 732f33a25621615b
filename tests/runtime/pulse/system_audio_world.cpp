#include "runtime/pulse/system_audio_world.h"

namespace system_audio_test {

void SystemAudioWorld::set_up() {
  auto started = support::PulseDaemon::start();
  if (!started) GTEST_SKIP() << started.error();
  daemon_ = std::move(*started);
  server_ = platform::audio::make_pulse_server();
  platform::audio::install_server(server_);
  ASSERT_TRUE(support::wait_for_devices(
      *server_, [](const platform::audio::DeviceSnapshot& d) { return d.default_sink(); }));
  runtime_.start();
  runtime_started_ = true;
  desktop_ = std::shared_ptr<pd::Desktop>(pd::fake::create({}));
  desktop_->listen_all([this](const pd::Event& e) {
    if (e.name.starts_with("audio-chunk")) return;
    std::lock_guard lock(mutex_);
    events_.push_back({e.name, e.payload_json, Clock::now()});
    cv_.notify_all();
  });
  states_->manage(audio_);
  states_->manage(channel_state_);
  states_->manage(desktop_);
  handler_ = runtime::command_table::make_invoke_handler({.states = states_, .runtime = &runtime_});
  channel_->state = channel_state_;
  auto id =
      speaker::audio_ipc::register_audio_pcm_channel(channel_state_, audio_, desktop_, channel_);
  ASSERT_TRUE(id) << id.error();
  channel_->registration = *id;
  ready_ = true;
}

void SystemAudioWorld::tear_down() {
  if (ready_) {
    EXPECT_EQ(invoke("stop_system_audio_capture"), "json null");
    speaker::audio_ipc::unregister_audio_pcm_channel(channel_state_, audio_,
                                                     channel_->registration);
  }
  if (runtime_started_) {
    runtime_.stop();
    runtime_.join();
  }
  platform::audio::install_server(nullptr);
}

}  // namespace system_audio_test
