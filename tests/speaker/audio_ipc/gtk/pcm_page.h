// A real WebKitGTK page at the far end of the ordered PCM channel (fixtures/pcm.html):
// the desktop layer, a router answering the page's registration, acknowledgements
// and reports with the real channel commands, and the page's reports read back on
// the main loop. Shared by the channel's page test and its CPU bench.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "speaker/audio_ipc/channel.h"
#include "speaker/audio_state/audio_state.h"
#include "speaker/capture_common/app.h"

namespace pcm_page {

struct Reports {
  std::map<std::string, nlohmann::json> by_id;  // main thread only
  std::vector<std::shared_ptr<platform::desktop::Channel>> channels;
};

class PcmPage {
 public:
  // Creates the desktop; `setup_error` says why when it could not.
  explicit PcmPage(const std::string& fixtures);
  ~PcmPage();
  PcmPage(const PcmPage&) = delete;
  PcmPage& operator=(const PcmPage&) = delete;

  std::optional<std::string> setup_error() const { return error_; }

  // Opens the window "main" on pcm.html and waits for its "ready" report.
  Status open();
  // The page's report under `id`, once it arrived (within 30 s).
  std::optional<nlohmann::json> report(const std::string& id);
  Status evaluate(const std::string& script);
  // Registers the page's channel `channel_id`; answers the registration id.
  Result<std::uint64_t> register_page(int channel_id);
  // Whether the event `name` was heard (within 30 s).
  bool heard(const std::string& name);

  core::async::Runtime runtime{core::async::RuntimeOptions{.threads = 2}};
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
  std::shared_ptr<platform::desktop::StateRegistry> states =
      std::make_shared<platform::desktop::StateRegistry>();
  std::shared_ptr<speaker::audio_ipc::AudioPcmChannelState> channel_state =
      std::make_shared<speaker::audio_ipc::AudioPcmChannelState>();
  std::shared_ptr<speaker::audio_state::AudioState> audio =
      std::make_shared<speaker::audio_state::AudioState>();
  std::shared_ptr<platform::desktop::Desktop> desktop;
  speaker::capture_common::App app;

 private:
  std::optional<std::string> error_;
  std::mutex mutex_;
  std::vector<std::string> events_;  // guarded by mutex_
};

}  // namespace pcm_page
