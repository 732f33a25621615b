/*
 * Drives the microphone recovery record and its startup notifications by hand, with a manual clock
 * that makes each age exact. A failure opens an episode in the tracker, attempt_started begins a
 * try within or outside it, and mark_recovered closes it. That state decides whether fallback
 * paths are allowed, whether an attempt awaits verification and whether a log line is written. The
 * last tests cover the one-shot channels that report startup, including the one that also informs
 * the record when a stream opens.
 */
#include "speaker/microphone/recovery/recovery.h"

#include <gtest/gtest.h>

#include "speaker/microphone/startup.h"
#include "speaker/support/audio_log_tail.h"

namespace {

namespace rec = speaker::microphone::recovery;
namespace types = speaker::microphone::types;
using speaker::microphone::access::MicFailureCause;
using namespace std::chrono_literals;

// The clock comes first because members are initialised in order and the record's initialiser uses
// it.
struct RecoveryFixture {
  core::clock::ManualClock clock;
  std::shared_ptr<rec::MicRecovery> recovery =
      std::make_shared<rec::MicRecovery>(std::nullopt, clock);

  // Takes tracker_mutex itself, so call it without holding that lock. The episode's age counts
  // from the clock's time at this call.
  void open_episode() {
    std::lock_guard lock(recovery->tracker_mutex);
    (void)recovery->tracker.on_failure(clock.monotonic_now(), "device_not_available");
  }
};

TEST(mic_recovery, fallback_paths_across_the_twenty_second_boundary) {
  struct Case {
    const char* name;
    bool established;
    bool episode;
    std::chrono::seconds age;
    bool recovered;
    bool allowed;
  };
  // Fallback is refused only when audio has flowed and an unrecovered episode is younger than 20
  // s: 19 s is refused, 20 s is allowed.
  const Case cases[] = {
      {"no audio yet, inside an episode", false, true, 5s, false, true},
      {"audio flowed, no episode", true, false, 0s, false, true},
      {"audio flowed, episode 5 s old", true, true, 5s, false, false},
      {"audio flowed, episode 19 s old", true, true, 19s, false, false},
      {"audio flowed, episode 20 s old", true, true, 20s, false, true},
      {"audio flowed, episode recovered", true, true, 5s, true, true},
  };
  for (const Case& c : cases) {
    RecoveryFixture f;
    f.recovery->established = c.established;
    if (c.episode) f.open_episode();
    // Advancing after the episode opens makes its age equal to the row's; doing it before would
    // leave the age at zero.
    f.clock.advance(c.age);
    if (c.recovered) {
      std::lock_guard lock(f.recovery->tracker_mutex);
      ASSERT_TRUE(f.recovery->tracker.mark_recovered(f.clock.monotonic_now()).has_value());
    }
    EXPECT_EQ(f.recovery->allow_fallback_paths(), c.allowed) << c.name;
  }
}

TEST(mic_recovery, attempt_age_and_the_verification_flag) {
  RecoveryFixture f;
  EXPECT_EQ(f.recovery->attempt_age_ms(), 0u) << "before any attempt";
  // Stands for samples left by an earlier stream; a new attempt has to start counting from zero.
  f.recovery->samples_since_open = 500;
  f.recovery->attempt_started();
  EXPECT_EQ(f.recovery->samples_since_open.load(), 0u);
  EXPECT_FALSE(f.recovery->awaiting_verification.load()) << "no episode open";
  f.clock.advance(1234ms);
  EXPECT_EQ(f.recovery->attempt_age_ms(), 1234u);

  f.open_episode();
  f.recovery->attempt_started();
  EXPECT_TRUE(f.recovery->awaiting_verification.load()) << "an attempt inside an open episode";
  {
    std::lock_guard lock(f.recovery->tracker_mutex);
    (void)f.recovery->tracker.mark_recovered(f.clock.monotonic_now());
  }
  // The flag is worked out again at each attempt start, so it goes false, true, false over this
  // test.
  f.recovery->attempt_started();
  EXPECT_FALSE(f.recovery->awaiting_verification.load()) << "the episode is recovered";
}

TEST(mic_recovery, path_notes_keep_eight_per_attempt_and_the_first_cause) {
  RecoveryFixture f;
  f.recovery->attempt_started();
  f.recovery->note_path_cause("raw", MicFailureCause::device_removed);
  // With the raw note this makes nine, one above the limit, so the list stays at eight while the
  // first cause is still the raw one.
  for (int i = 0; i < 8; ++i) f.recovery->note_path_cause("aec3", MicFailureCause::no_device);
  {
    std::lock_guard lock(f.recovery->notes_mutex);
    EXPECT_EQ(f.recovery->notes.notes().size(), 8u);
    EXPECT_EQ(f.recovery->notes.first_cause(), MicFailureCause::device_removed);
  }
  // A new attempt empties the notes, yet the first cause survives and the attempt count reaches
  // two.
  f.recovery->attempt_started();
  std::lock_guard lock(f.recovery->notes_mutex);
  EXPECT_TRUE(f.recovery->notes.notes().empty());
  EXPECT_EQ(f.recovery->notes.first_cause(), MicFailureCause::device_removed);
  EXPECT_EQ(f.recovery->notes.attempts(), 2u);
}

TEST(mic_recovery, a_path_error_is_classified) {
  RecoveryFixture f;
  EXPECT_EQ(f.recovery->note_path_error("aec3", "Access denied"), MicFailureCause::access_denied);
  EXPECT_EQ(f.recovery->note_path_error("raw", "something odd"), MicFailureCause::other);
}

TEST(mic_recovery, stream_initialized_writes_only_inside_an_unrecovered_episode) {
  speaker_test::AudioLogTail log;
  RecoveryFixture f;
  f.recovery->attempt_started();
  f.recovery->stream_initialized();
  EXPECT_TRUE(log.messages().empty());

  f.open_episode();
  f.clock.advance(300ms);
  f.recovery->attempt_started();
  f.clock.advance(40ms);
  f.recovery->stream_initialized();
  // The elapsed time runs from the failure, 300 + 40 = 340 ms, and the init time from the
  // attempt's start, 40 ms. It reads attempt=1 although attempt_started ran twice here.
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"[mic-recovery] init_succeeded episode=1 attempt=1 "
                                     "elapsed_ms=340 init_ms=40 awaiting_frames=true"});
  EXPECT_TRUE(f.recovery->awaiting_verification.load()) << "audio still has to confirm it";
}

TEST(mic_startup_notifications, only_the_first_resolution_is_delivered) {
  auto [startup, rx] = types::MicCaptureStartup::channel();
  EXPECT_TRUE(startup.resolve(error("first")));
  EXPECT_FALSE(startup.resolve({}));
  const std::optional<Status> got = rx.wait();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, Status(error("first")));
}

TEST(mic_startup_notifications, every_sender_gone_closes_the_notification) {
  std::optional<types::StartupReceiver> receiver;
  {
    auto [startup, rx] = types::MicCaptureStartup::channel();
    // Moved out so that the receiver outlives both senders; its wait then ends with nullopt
    // instead of a status.
    receiver = std::move(rx);
    types::MicCaptureStartup copy = startup;  // a second holder of the same slot
  }
  EXPECT_EQ(receiver->wait(), std::nullopt);
}

TEST(mic_startup_notifications, opened_tells_the_recovery_record_every_time) {
  speaker_test::AudioLogTail log;
  RecoveryFixture f;
  f.open_episode();
  f.recovery->attempt_started();
  auto [opened, rx] = types::MicStreamOpened::channel_with_recovery(f.recovery);
  opened.opened();
  // The second call adds nothing for the receiver, which gets one success, but the record still
  // logs it.
  opened.opened();
  EXPECT_EQ(rx.wait(), std::optional<Status>(Status{}));
  EXPECT_EQ(log.messages().size(), 2u) << "an init line at each open inside the episode";
}

}  // namespace
