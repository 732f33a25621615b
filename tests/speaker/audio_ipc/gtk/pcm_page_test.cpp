// The ordered PCM channel behind a real WebKitGTK page: the page registers its
// channel through the router, receives batches from two producer threads and
// acknowledges them; numbers rise by one with no gap per registration; when it
// stops acknowledging, the transport drains and tells the page why; once the page
// is gone its channel refuses every send.
#include "pcm_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "speaker/audio_ipc/channel_commands.h"

namespace {

namespace pd = platform::desktop;
namespace ai = speaker::audio_ipc;
using nlohmann::json;
using namespace std::chrono_literals;

class PcmPageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(page_.setup_error().has_value()) << *page_.setup_error(); }

  json report(const std::string& id) {
    const std::optional<json> got = page_.report(id);
    EXPECT_TRUE(got.has_value()) << "no report " << id;
    return got.value_or(json());
  }

  void evaluate(const std::string& script) {
    const Status done = page_.evaluate(script);
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  std::uint64_t register_page(int channel_id) {
    const Result<std::uint64_t> got = page_.register_page(channel_id);
    EXPECT_TRUE(got.has_value()) << got.error();
    return got.value_or(0);
  }

  // Two producer threads, `each` frames apiece, while the main loop runs.
  void produce(int each) {
    std::atomic<int> refused{0};
    auto run = [&](std::uint8_t source) {
      for (int i = 0; i < each; ++i) {
        ai::AudioPcmFrame f;
        f.payload.assign(1024, static_cast<std::uint8_t>(i));
        f.source = source;
        if (!ai::send_or_fallback(page_.app, *page_.channel_state, std::move(f))) ++refused;
      }
    };
    std::thread mic(run, ai::source_mic);
    std::thread speaker(run, ai::source_speaker);
    mic.join();
    speaker.join();
    EXPECT_EQ(refused.load(), 0);
  }

  bool heard(const std::string& name) { return page_.heard(name); }

  pcm_page::PcmPage page_{BRISVALE_PCM_FIXTURES};
};

TEST_F(PcmPageTest, batches_reach_the_page_in_order_and_drain_when_it_stops_acknowledging) {
  const Status opened = page_.open();
  ASSERT_TRUE(opened.has_value()) << opened.error();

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
    refused = !ai::send_or_fallback(page_.app, *page_.channel_state, std::move(f));
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(heard("audio-pcm-channel-error"));
  EXPECT_TRUE(heard("audio-capture-integrity-error"));
  EXPECT_TRUE(ai::transport_failed(*page_.channel_state));

  // Once the page is gone, its channel refuses every send.
  ASSERT_FALSE(page_.reports->channels.empty());
  const std::shared_ptr<pd::Channel> channel = page_.reports->channels.back();
  EXPECT_TRUE(channel->send_json("1"));
  ASSERT_TRUE(page_.desktop->destroy_window("main").has_value());
  page_.desktop->run_until([] { return false; }, 200ms);
  EXPECT_FALSE(channel->send_bytes({1, 2}));
  EXPECT_FALSE(channel->send_json("2"));
}

}  // namespace
