// The back end of the live-transcription browser test (run.mjs drives it): the
// application's command table behind the WebSocket test transport, a private
// PulseAudio whose default output's monitor is the system audio that capture
// opens, and an in-process devserver as the back end (meeting sessions and the
// speech-to-text stand-in). Between the page and the table it watches the
// ordered PCM channel: every batch the back end sends (read as the interface
// reads it) and every acknowledgement the page sends back, which it hands on
// 200 ms late so that the back end has to wait for credit.
//
// Lines on standard input, each answered by one line on standard output:
//   SCRIPT <json>  the stand-in's script (devserver::SttScript::from_json)
//                  -> "SCRIPT ok" or "SCRIPT refused <text>"
//   PLAY <wav>     plays the file into the default output, waits for its end
//                  -> "PLAYED <exit status>"
//   REPORT         -> "REPORT <json>": the channel watch and each stand-in
//                  connection with the speech segments found in what it received
//
//   live_transcription_tier3_host <folder of the built test page>
#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "db/backend/backend.h"
#include "devserver/devserver.h"
#include "platform/desktop/state_registry.h"
#include "runtime/command_table.h"
#include "speaker/audio_ipc/batch.h"
#include "speaker/audio_ipc/transport.h"
#include "speaker/audio_state/audio_state.h"
#include "speaker/microphone/capture_state.h"
#include "support/e2e/transport_host.h"
#include "support/pulse_daemon.h"

namespace {

namespace pd = platform::desktop;

// What crossed the ordered PCM channel, seen from outside both ends. A batch is
// outstanding from its send until an acknowledgement covers its last sequence.
class ChannelWatch {
 public:
  // A new registration starts a new sequence and a new window.
  void registered() {
    const std::lock_guard lock(mutex_);
    ++registrations_;
    previous_.reset();
    outstanding_.clear();
  }

  void sent(std::span<const std::uint8_t> bytes) {
    const std::lock_guard lock(mutex_);
    auto batch = speaker::audio_ipc::read_batch(bytes, previous_);
    if (!batch) {
      faults_.push_back(batch.error());
      return;
    }
    previous_ = batch->last_sequence;
    ++batches_;
    frames_ += batch->frames.size();
    outstanding_.push_back(batch->last_sequence);
    max_outstanding_ = std::max(max_outstanding_, outstanding_.size());
  }

  void acked(std::uint64_t last_sequence) {
    const std::lock_guard lock(mutex_);
    ++acks_;
    last_acked_ = std::max(last_acked_, last_sequence);
    while (!outstanding_.empty() && outstanding_.front() <= last_sequence) {
      outstanding_.pop_front();
    }
  }

  nlohmann::json report() const {
    const std::lock_guard lock(mutex_);
    return {{"registrations", registrations_},
            {"batches", batches_},
            {"frames", frames_},
            {"acks", acks_},
            {"lastSent", previous_.value_or(0)},
            {"lastAcked", last_acked_},
            {"outstanding", outstanding_.size()},
            {"maxOutstanding", max_outstanding_},
            {"window", speaker::audio_ipc::max_in_flight_batches},
            {"faults", faults_}};
  }

 private:
  mutable std::mutex mutex_;
  std::size_t registrations_ = 0;
  std::optional<std::uint64_t> previous_;
  std::deque<std::uint64_t> outstanding_;
  std::size_t batches_ = 0;
  std::size_t frames_ = 0;
  std::size_t acks_ = 0;
  std::uint64_t last_acked_ = 0;
  std::size_t max_outstanding_ = 0;
  std::vector<std::string> faults_;
};

// The page's channel, with every batch shown to the watch on its way out.
class WatchedChannel final : public pd::Channel {
 public:
  WatchedChannel(std::shared_ptr<pd::Channel> inner, std::shared_ptr<ChannelWatch> watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {}

  std::uint64_t id() const override { return inner_->id(); }
  bool send_json(std::string json_text) override { return inner_->send_json(std::move(json_text)); }
  bool send_bytes(std::vector<std::uint8_t> bytes) override {
    watch_->sent(bytes);
    return inner_->send_bytes(std::move(bytes));
  }

 private:
  std::shared_ptr<pd::Channel> inner_;
  std::shared_ptr<ChannelWatch> watch_;
};

std::optional<std::uint64_t> ack_sequence(const pd::Invocation& call) {
  const auto* text = std::get_if<std::string>(&call.payload);
  if (text == nullptr) return std::nullopt;
  auto document = core::json::parse(*text);
  if (!document) return std::nullopt;
  const auto last = document->root().find("lastSequence");
  if (!last || last->kind() != core::json::Kind::unsigned_integer) return std::nullopt;
  return last->as_unsigned();
}

// Each acknowledgement reaches the table this long after the page sent it, as from
// a page whose main thread is busy: the back end then fills its credit window and
// waits for credit, so the watch sees whether it ever sends past it.
constexpr std::chrono::milliseconds ack_round_trip{200};

// The application's table over the audio states it reaches (as at start-up), with
// the channel's registration and acknowledgements shown to the watch. An
// acknowledgement is counted when it is handed to the table, before the table frees
// the credit, so the watch never sees a batch as outstanding that the back end no
// longer counts.
pd::InvokeHandler watched_table(const std::shared_ptr<pd::StateRegistry>& states,
                                std::weak_ptr<pd::Desktop> desktop,
                                std::shared_ptr<ChannelWatch> watch) {
  states->manage(std::make_shared<speaker::audio_state::AudioState>());
  states->manage(std::make_shared<speaker::audio_ipc::AudioPcmChannelState>());
  states->manage(std::make_shared<speaker::microphone::types::MicCaptureState>());
  auto table = std::make_shared<const pd::InvokeHandler>(
      runtime::command_table::make_invoke_handler({.states = states}));
  return [table, desktop = std::move(desktop), watch = std::move(watch)](
             pd::Invocation&& call, std::shared_ptr<pd::Reply> reply) {
    if (call.command == "register_audio_pcm_channel") {
      watch->registered();
      call.open_channel = [open = std::move(call.open_channel), watch](std::uint64_t id) {
        return std::shared_ptr<pd::Channel>(std::make_shared<WatchedChannel>(open(id), watch));
      };
    } else if (call.command == "ack_audio_pcm_batch") {
      auto timer = std::make_shared<boost::asio::steady_timer>(core::async::runtime().executor(),
                                                               ack_round_trip);
      timer->async_wait([timer, table, desktop, watch, call = std::move(call),
                         reply](boost::system::error_code) mutable {
        const auto alive = desktop.lock();
        const bool posted =
            alive && alive->post_to_main([table, watch, call = std::move(call), reply]() mutable {
              if (const auto last = ack_sequence(call)) watch->acked(*last);
              if (!(*table)(std::move(call), reply))
                reply->reject("Command ack_audio_pcm_batch not found");
            });
        if (!posted) reply->reject("the main loop has ended");
      });
      return true;
    }
    return (*table)(std::move(call), std::move(reply));
  };
}

// Speech segments in what one connection received, as the stand-in finds them:
// [first frame, frame after the end, speech frames].
nlohmann::json segments_of(const std::vector<std::uint8_t>& pcm) {
  constexpr std::size_t frame_bytes = 1024;
  devserver::SegmentFinder finder;
  nlohmann::json out = nlohmann::json::array();
  std::size_t start = 0;
  std::size_t index = 0;
  for (; (index + 1) * frame_bytes <= pcm.size(); ++index) {
    const std::string_view frame(reinterpret_cast<const char*>(pcm.data()) + index * frame_bytes,
                                 frame_bytes);
    const auto step = finder.push(frame);
    if (step == devserver::SegmentFinder::Step::start) start = index;
    if (step == devserver::SegmentFinder::Step::end) {
      out.push_back({start, index + 1, finder.speech_frames()});
    }
  }
  if (finder.in_segment()) out.push_back({start, index, finder.speech_frames()});
  return out;
}

nlohmann::json stand_in_report(const devserver::SttStandIn& stt) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& record : stt.connections()) {
    out.push_back({{"lane", record.lane},
                   {"accepted", record.accepted},
                   {"frames", record.frames},
                   {"speechFrames", record.speech_frames},
                   {"oddFrames", record.odd_frames},
                   {"segments", segments_of(record.pcm)},
                   {"closeCode", record.close_code ? nlohmann::json(*record.close_code)
                                                   : nlohmann::json(nullptr)}});
  }
  return out;
}

std::string play(const support::PulseDaemon& pulse, const std::string& wav) {
  if (wav.empty() || wav.find('\'') != std::string::npos) return "refused";
  // A short playback buffer: the sound reaches the sink's monitor as it is played.
  return std::to_string(
      pulse.run("paplay --device=brisvale_a --latency-msec=20 '" + wav + "' 2>&1"));
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view name = "live_transcription_tier3_host";
  const auto page = e2e_host::page_folder_argument(argc, argv, name);
  if (!page) return 2;
  auto pulse = support::PulseDaemon::start();
  if (!pulse) {
    std::cerr << name << ": " << pulse.error() << '\n';
    return 1;
  }
  auto devserver = devserver::Server::start({});
  if (!devserver) {
    std::cerr << name << ": " << devserver.error() << '\n';
    return 1;
  }
  // The back-end client reads its address once, at its first use.
  setenv("BACKEND_URL", (*devserver)->base_url().c_str(), 1);
  db::backend::set_token_source(
      []() -> boost::asio::awaitable<std::expected<std::string, backend_auth::AuthError>> {
        co_return std::string("dev-access-token");
      });
  e2e_host::sign_in_fixed_user();
  core::async::Runtime& runtime = core::async::runtime();
  runtime.start();

  auto watch = std::make_shared<ChannelWatch>();
  std::weak_ptr<pd::Desktop> desktop;
  devserver::SttStandIn& stt = (*devserver)->stt();
  const int status = e2e_host::serve({
      .name = std::string(name),
      .page_folder = *page,
      .before_serving = [&desktop](const std::shared_ptr<pd::Desktop>& created) -> Status {
        desktop = created;
        return {};
      },
      .make_handler =
          [&desktop, watch](const std::shared_ptr<pd::StateRegistry>& states) {
            return watched_table(states, desktop, watch);
          },
      .on_line =
          [&](const std::string& line) {
            if (line.starts_with("SCRIPT ")) {
              auto script = devserver::SttScript::from_json(line.substr(7));
              if (!script) {
                std::cout << "SCRIPT refused " << script.error() << std::endl;
                return;
              }
              stt.set_script(std::move(*script));
              std::cout << "SCRIPT ok" << std::endl;
            } else if (line.starts_with("PLAY ")) {
              std::cout << "PLAYED " << play(**pulse, line.substr(5)) << std::endl;
            } else if (line == "REPORT") {
              const nlohmann::json report = {{"channel", watch->report()},
                                             {"stt", stand_in_report(stt)}};
              std::cout << "REPORT " << report.dump() << std::endl;
            }
          },
      .on_input_closed = {},
  });
  runtime.stop();
  runtime.join();
  db::backend::set_token_source(nullptr);
  return status;
}
