// The ordered PCM channel behind a real WebKitGTK page: the page registers its
// channel through the router, receives batches from two producer threads and
// acknowledges them; numbers rise by one with no gap per registration; when it
// stops acknowledging, the transport drains and tells the page why; once the page
// is gone its channel refuses every send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/runtime.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "speaker/audio_ipc/channel.h"
#include "speaker/audio_ipc/channel_commands.h"

namespace {

namespace pd = platform::desktop;
namespace ic = ipc;
namespace ai = speaker::audio_ipc;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto wait_limit = 30s;

struct Reports {
  std::map<std::string, json> by_id;  // main thread only
  std::vector<std::shared_ptr<pd::Channel>> channels;
};

void test_report(std::shared_ptr<Reports> reports, std::string id, nlohmann::json outcome) {
  reports->by_id[id] = std::move(outcome);
}

// The real registration, keeping the page's channel for the test as well.
Result<std::uint64_t> register_channel(std::shared_ptr<Reports> reports,
                                       std::shared_ptr<ai::AudioPcmChannelState> state,
                                       std::shared_ptr<speaker::audio_state::AudioState> audio,
                                       std::shared_ptr<pd::Desktop> desktop,
                                       std::shared_ptr<pd::Channel> channel) {
  reports->channels.push_back(channel);
  return ai::register_audio_pcm_channel(std::move(state), std::move(audio), std::move(desktop),
                                        std::move(channel));
}

struct PageCommands {
  static constexpr auto rows = std::tuple{
      ic::sync<"test_report", &test_report>(ic::injected, ic::key("id"), ic::key("outcome")),
      ic::sync<"register_audio_pcm_channel", &register_channel>(
          ic::injected, ic::injected, ic::injected, ic::injected, ic::key("channel")),
      ic::sync<"ack_audio_pcm_batch", &ai::ack_audio_pcm_batch>(
          ic::injected, ic::key("registrationId"), ic::key("lastSequence")),
  };
};

class PcmPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.start();
    pd::Options options;
    options.assets = pd::folder_source(BRISVALE_PCM_FIXTURES);
    auto made = pd::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error();
    desktop_ = std::shared_ptr<pd::Desktop>(std::move(*made));
    states_->manage(reports_);
    states_->manage(channel_state_);
    states_->manage(audio_);
    states_->manage(desktop_);
    desktop_->listen_all([this](const pd::Event& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e.name);
    });
    desktop_->set_invoke_handler(ipc::router::make_invoke_handler_for<PageCommands>(
        {.states = states_, .runtime = &runtime_}));
    app_ = speaker::capture_common::App{desktop_, states_};
  }

  void TearDown() override {
    std::unique_ptr<ai::Transport> left;
    {
      std::lock_guard lock(channel_state_->transport_mutex);
      left = std::move(channel_state_->transport);
    }
    if (left) left->shut_down();
    reports_->channels.clear();
    desktop_.reset();
    runtime_.stop();
    runtime_.join();
  }

  json report(const std::string& id) {
    const bool arrived =
        desktop_->run_until([&] { return reports_->by_id.contains(id); }, wait_limit);
    EXPECT_TRUE(arrived) << "no report " << id;
    if (!arrived) return json();
    json got = reports_->by_id.at(id);
    reports_->by_id.erase(id);
    return got;
  }

  void evaluate(const std::string& script) {
    const Status done = desktop_->evaluate_script("main", script);
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  std::uint64_t register_page(int channel_id) {
    evaluate("register(" + std::to_string(channel_id) + ")");
    const json got = report("registered");
    EXPECT_EQ(got.value("ok", false), true) << got.dump();
    return got.value("value", std::uint64_t{0});
  }

  // Two producer threads, `each` frames apiece, while the main loop runs.
  void produce(int each) {
    std::atomic<int> refused{0};
    auto run = [&](std::uint8_t source) {
      for (int i = 0; i < each; ++i) {
        ai::AudioPcmFrame f;
        f.payload.assign(1024, static_cast<std::uint8_t>(i));
        f.source = source;
        if (!ai::send_or_fallback(app_, *channel_state_, std::move(f))) ++refused;
      }
    };
    std::thread mic(run, ai::source_mic);
    std::thread speaker(run, ai::source_speaker);
    mic.join();
    speaker.join();
    EXPECT_EQ(refused.load(), 0);
  }

  bool heard(const std::string& name) {
    return desktop_->run_until(
        [&] {
          std::lock_guard lock(mutex_);
          return std::find(events_.begin(), events_.end(), name) != events_.end();
        },
        wait_limit);
  }

  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 2}};
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::shared_ptr<pd::StateRegistry> states_ = std::make_shared<pd::StateRegistry>();
  std::shared_ptr<ai::AudioPcmChannelState> channel_state_ =
      std::make_shared<ai::AudioPcmChannelState>();
  std::shared_ptr<speaker::audio_state::AudioState> audio_ =
      std::make_shared<speaker::audio_state::AudioState>();
  std::shared_ptr<pd::Desktop> desktop_;
  speaker::capture_common::App app_;
  std::mutex mutex_;
  std::vector<std::string> events_;  // guarded by mutex_
};

TEST_F(PcmPageTest, batches_reach_the_page_in_order_and_drain_when_it_stops_acknowledging) {
  ASSERT_TRUE(
      desktop_->create_window({.label = "main", .url = pd::app_url("pcm.html")}).has_value());
  EXPECT_EQ(report("ready").value("hasBridge", false), true);

  const std::uint64_t first = register_page(5);
  ASSERT_NE(first, 0u);
  produce(60);
  evaluate("expectFrames(120)");
  json got = report("frames");
  EXPECT_EQ(got.at("frames"), 120);
  EXPECT_EQ(got.at("gaps"), json::array()) << got.dump();
  EXPECT_EQ(got.at("bad"), json::array()) << got.dump();
  EXPECT_EQ(got.at("sources"), json::array({60, 60}));
  EXPECT_LE(got.at("maxFrames").get<int>(), 4);

  // A new registration: the next id, numbering continues, still without gaps.
  const std::uint64_t second = register_page(6);
  EXPECT_EQ(second, first + 1);
  produce(20);
  evaluate("expectFrames(160)");
  got = report("frames");
  EXPECT_EQ(got.at("gaps"), json::array()) << got.dump();

  // The page stops acknowledging: the queue fills and the first refused frame
  // drains the transport, tells the page why, and the send answers false.
  evaluate("stopAcking()");
  bool refused = false;
  for (int i = 0; i < 5000 && !refused; ++i) {
    ai::AudioPcmFrame f;
    f.payload.assign(1024, 1);
    refused = !ai::send_or_fallback(app_, *channel_state_, std::move(f));
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(heard("audio-pcm-channel-error"));
  EXPECT_TRUE(heard("audio-capture-integrity-error"));
  EXPECT_TRUE(ai::transport_failed(*channel_state_));

  // Once the page is gone, its channel refuses every send.
  ASSERT_FALSE(reports_->channels.empty());
  const std::shared_ptr<pd::Channel> channel = reports_->channels.back();
  EXPECT_TRUE(channel->send_json("1"));
  ASSERT_TRUE(desktop_->destroy_window("main").has_value());
  desktop_->run_until([] { return false; }, 200ms);
  EXPECT_FALSE(channel->send_bytes({1, 2}));
  EXPECT_FALSE(channel->send_json("2"));
}

}  // namespace
