/*
 * Calls the capture event helpers against a fake desktop and checks both of their effects: one log
 * line and one event with its JSON payload. The fixture listens to every event on the desktop and
 * stores name and payload, while a log tail collects the written lines. Another test takes the
 * desktop away and expects the line alone. The names of the capture exit reasons are checked as
 * well, since they appear in log lines.
 */
#include "speaker/capture_common/events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "speaker/capture_common/capture_exit.h"
#include "speaker/support/audio_log_tail.h"
#include "support/fake_desktop.h"

namespace {

namespace cc = speaker::capture_common;
namespace pd = platform::desktop;

// One event as the listener received it; equality lets whole lists be compared, so an extra or
// missing event fails too.
struct Heard {
  std::string name;
  std::string payload;
  friend bool operator==(const Heard&, const Heard&) = default;
};

class CaptureEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::shared_ptr<pd::Desktop>(pd::fake::create({}));
    // The listener captures this fixture and appends to heard_ for as long as the desktop delivers
    // events.
    desktop_->listen_all([this](const pd::Event& e) {
      heard_.push_back({e.name, e.payload_json});
    });
    // No state registry is given: these helpers need only the desktop.
    app_ = cc::App{desktop_, nullptr};
  }

  // The fixture's own reference to the desktop; App can be built from an empty weak_ptr, as the
  // orphan test does, so it is not relied on to keep the desktop alive.
  std::shared_ptr<pd::Desktop> desktop_;
  cc::App app_;
  std::vector<Heard> heard_;
  speaker_test::AudioLogTail log_;
};

TEST_F(CaptureEventsTest, each_operation_writes_its_line_and_emits_its_event) {
  struct Case {
    std::string name;
    void (*run)(const cc::App&);
    std::string line;
    Heard event;
  };
  // The messages hold a quote and a line break on purpose. Both must come out escaped, so that an
  // entry stays on one log line and the payload stays valid JSON. Error and notice emit the same
  // event shape; only the notice's log line adds reported_by_caller=true.
  const Case cases[] = {
      {"integrity error",
       [](const cc::App& a) {
         cc::emit_capture_integrity_error(a, "mic", "transport_rejected", "say \"stop\"");
       },
       R"([audio-integrity] emitting_failure source=mic reason=transport_rejected recoverable=false message="say \"stop\"")",
       {"audio-capture-integrity-error",
        R"({"source":"mic","reason":"transport_rejected","message":"say \"stop\"","recoverable":false})"}},
      {"integrity notice",
       [](const cc::App& a) {
         cc::emit_capture_integrity_notice(a, "mic", "stream_ended", "ended\nearly");
       },
       R"([audio-integrity] emitting_failure source=mic reason=stream_ended recoverable=false reported_by_caller=true message="ended\nearly")",
       {"audio-capture-integrity-error",
        R"({"source":"mic","reason":"stream_ended","message":"ended\nearly","recoverable":false})"}},
      {"device change started",
       [](const cc::App& a) { cc::emit_audio_device_change_started(a, "microphone"); },
       "[audio-device] capture_reconnecting source=microphone event=audio-device-change-started",
       {"audio-device-change-started", R"({"source":"microphone"})"}},
      {"device change recovered",
       [](const cc::App& a) { cc::emit_audio_device_change_recovered(a, "speaker"); },
       "[audio-device] capture_reconnected source=speaker event=audio-device-change-recovered",
       {"audio-device-change-recovered", R"({"source":"speaker"})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the heard events are cleared by hand. The log is expected to hold exactly one line in
    // each round, so messages() has to answer just the lines written since the previous call.
    heard_.clear();
    c.run(app_);
    EXPECT_EQ(log_.messages(), std::vector<std::string>{c.line});
    EXPECT_EQ(heard_, std::vector<Heard>{c.event});
  }
}

TEST_F(CaptureEventsTest, a_gone_desktop_drops_the_event_but_keeps_the_line) {
  // An empty weak_ptr stands for a desktop that has already been destroyed. The fixture's desktop
  // is still listening, so an event sent there by mistake would show up in heard_.
  cc::App orphan{std::weak_ptr<pd::Desktop>(), nullptr};
  cc::emit_audio_device_change_started(orphan, "speaker");
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(log_.messages().size(), 1u);
}

// The texts equal the enumerator names, so renaming an enumerator alone must not change what the
// log says.
TEST(capture_exit, names_as_written_in_log_lines) {
  EXPECT_EQ(cc::name(cc::CaptureExit::Stopped), "Stopped");
  EXPECT_EQ(cc::name(cc::CaptureExit::RestartDeviceChanged), "RestartDeviceChanged");
  EXPECT_EQ(cc::name(cc::CaptureExit::RestartSilentStream), "RestartSilentStream");
}

}  // namespace
