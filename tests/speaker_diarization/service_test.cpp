// The diarization service: the tap's queue (taken, full, no receiver), session
// edges (counters, epoch, handle slot, the start and stop lines), sessions
// replaced by newer ones, the current meeting, and the capture link.
#include "speaker_diarization/service.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "auth/support/log_capture.h"
#include "core/thread_name.h"
#include "speaker/capture_common/streaming/diarization_link.h"
#include "speaker_diarization/detail/frame_queue.h"

namespace diar_service_test {

namespace sd = speaker_diarization;
using PopKind = sd::detail::Popped<sd::DiarizationFrame>::Kind;

// A service whose worker runs on the test's thread only when asked: the body
// runs synchronously at spawn and just keeps the inputs, so nothing consumes
// the queue until the test pops it.
struct HeldService {
  // The clock callback keeps this pointer and reads it on demand, so the pointed-to variable must
  // outlive the service. Tests move session time by assigning to it.
  explicit HeldService(std::int64_t* audio_ms) {
    service = sd::DiarizationService::spawn({
        .worker = [this](sd::WorkerInputs in) { inputs = std::move(in); },
        .audio_now_ms = [audio_ms] { return *audio_ms; },
        .start_thread = [](std::function<void()> body) -> std::optional<std::string> {
          // Running the body here means `inputs` is filled before spawn returns. An empty optional
          // reports a successful start; a string would be the error text.
          body();
          return std::nullopt;
        },
    });
  }
  // Empties the queue without blocking: the wait is zero, and the first pop that yields no value,
  // whether the queue is empty or disconnected, ends the loop. Frames come out in the order they
  // were queued.
  std::vector<sd::DiarizationFrame> drain() {
    std::vector<sd::DiarizationFrame> out;
    for (;;) {
      auto popped = inputs.frames->pop_for(std::chrono::milliseconds(0));
      if (popped.kind != PopKind::value) return out;
      out.push_back(std::move(*popped.value));
    }
  }
  // Declared before `service`, so it is destroyed after it and the receiving end of the queue
  // stays open for as long as the service exists.
  sd::WorkerInputs inputs;
  std::unique_ptr<sd::DiarizationService> service;
};

const std::vector<float> chunk(512, 0.25f);

TEST(diarization_tap, outside_a_session_nothing_is_taken_or_counted) {
  std::int64_t now = 1'000;
  HeldService held(&now);
  // With no session open, a tap is neither queued nor counted as a drop, which keeps the counters
  // a record of session traffic alone.
  held.service->tap(chunk, true, 5);
  EXPECT_FALSE(held.service->enabled());
  EXPECT_EQ(held.service->frames_accepted(), 0u);
  EXPECT_EQ(held.service->frames_dropped(), 0u);
  EXPECT_TRUE(held.drain().empty());
}

TEST(diarization_tap, the_129th_frame_is_dropped_and_counted_and_the_stop_line_shows_it) {
  std::int64_t now = 10'000;
  HeldService held(&now);
  // Taken before the session starts, so that the start line falls after the mark and is found
  // along with the stop line.
  const std::size_t mark = log_test::mark();
  {
    auto session = sd::DiarizationSession::start(*held.service, sd::AppHandle{});
    // The queue holds 128 frames and nothing pops during the loop: i = 0 to 127 fill it with
    // timestamps 100 to 227, and i = 128 and 129 are dropped. Even values of i carry speech.
    for (std::uint64_t i = 0; i < 130; ++i) held.service->tap(chunk, i % 2 == 0, 100 + i);
    EXPECT_EQ(held.service->frames_accepted(), 128u);
    EXPECT_EQ(held.service->frames_dropped(), 2u);
    // Draining does not lower the accepted count; the stop line below still reports 128.
    const auto frames = held.drain();
    ASSERT_EQ(frames.size(), 128u);
    // Order and contents survive the queue.
    EXPECT_EQ(frames.front().timestamp_ms, 100u);
    EXPECT_EQ(frames.back().timestamp_ms, 227u);
    EXPECT_TRUE(frames.front().speech);
    EXPECT_FALSE(frames[1].speech);
    EXPECT_EQ(frames[5].samples, chunk);
    // The clock goes from 10000 to 14321 before the session closes at the end of the scope, which
    // gives duration_ms=4321.
    now += 4'321;
  }
  // The ratio is drops over all counted taps, not over accepted ones: 2 / (128 + 2) = 0.01538,
  // printed as 0.0154.
  EXPECT_EQ(log_test::messages_since(mark, "[Diarization] session_"),
            (std::vector<std::string>{
                "[Diarization] session_start channel=system_only tap_queue_frames=128 "
                "window_ms=1000 hop_ms=400",
                "[Diarization] session_stop duration_ms=4321 frames_accepted=128 "
                "frames_dropped=2 drop_ratio=0.0154",
            }));
}

TEST(diarization_session, an_idle_session_stops_with_a_zero_ratio) {
  std::int64_t now = 50;
  HeldService held(&now);
  const std::size_t mark = log_test::mark();
  { auto session = sd::DiarizationSession::start(*held.service, sd::AppHandle{}); }
  // Nothing was tapped, so dividing drops by the total would be 0 / 0; the line must show 0.0000
  // instead.
  EXPECT_EQ(log_test::messages_since(mark, "[Diarization] session_stop"),
            std::vector<std::string>{"[Diarization] session_stop duration_ms=0 "
                                     "frames_accepted=0 frames_dropped=0 drop_ratio=0.0000"});
}

TEST(diarization_session, the_duration_saturates_instead_of_overflowing) {
  std::int64_t now = std::numeric_limits<std::int64_t>::min();
  HeldService held(&now);
  const std::size_t mark = log_test::mark();
  {
    auto session = sd::DiarizationSession::start(*held.service, sd::AppHandle{});
    // The distance from the smallest to the largest 64-bit value is 2^64 - 1, which a signed
    // 64-bit integer cannot hold. The duration has to stop at 9223372036854775807 rather than wrap
    // to -1.
    now = std::numeric_limits<std::int64_t>::max();
  }
  const auto lines = log_test::messages_since(mark, "[Diarization] session_stop");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[Diarization] session_stop duration_ms=9223372036854775807 "))
      << lines[0];
}

TEST(diarization_session, edges_raise_the_epoch_reset_counters_and_fill_then_empty_the_slot) {
  std::int64_t now = 0;
  HeldService held(&now);
  sd::AppHandle handle;
  handle.emit = [](std::string_view, std::string) {};
  // Epochs are compared with this starting value, so the test does not depend on where the service
  // begins counting. Each start and each stop adds one.
  const std::uint64_t before = held.service->epoch();
  {
    auto first = sd::DiarizationSession::start(*held.service, handle);
    // Leaves the first session with a count of one; without it, the zero checked in the second
    // session would not prove a reset.
    held.service->tap(chunk, true, 1);
    EXPECT_EQ(held.service->epoch(), before + 1);
    EXPECT_TRUE(sd::copy_handle(*held.service->handle_slot()).has_value());
  }
  EXPECT_EQ(held.service->epoch(), before + 2);
  EXPECT_FALSE(held.service->enabled());
  EXPECT_FALSE(sd::copy_handle(*held.service->handle_slot()).has_value());
  // The next session starts its counts afresh.
  auto second = sd::DiarizationSession::start(*held.service, handle);
  EXPECT_EQ(held.service->frames_accepted(), 0u);
  EXPECT_EQ(held.service->epoch(), before + 3);
}

TEST(diarization_session, dropping_an_older_session_leaves_the_newer_one_running) {
  std::int64_t now = 0;
  HeldService held(&now);
  // Held in an optional so that it can be destroyed while the newer session is still alive, the
  // reverse of normal scope order.
  auto older = std::make_optional(sd::DiarizationSession::start(*held.service, sd::AppHandle{}));
  auto newer = sd::DiarizationSession::start(*held.service, sd::AppHandle{});
  // Read after both starts, so any change seen later could come only from dropping the older
  // session.
  const std::uint64_t epoch = held.service->epoch();
  const std::size_t mark = log_test::mark();
  // The replaced session must leave everything alone when it ends: the enabled flag, epoch, handle
  // slot and log all belong to the newer one now.
  older.reset();
  EXPECT_TRUE(held.service->enabled());
  EXPECT_EQ(held.service->epoch(), epoch);
  EXPECT_TRUE(sd::copy_handle(*held.service->handle_slot()).has_value());
  EXPECT_TRUE(log_test::messages_since(mark, "[Diarization] session_stop").empty());
  held.service->tap(chunk, true, 1);
  EXPECT_EQ(held.service->frames_accepted(), 1u);
}

TEST(diarization_session, a_moved_session_closes_once) {
  std::int64_t now = 0;
  HeldService held(&now);
  const std::uint64_t before = held.service->epoch();
  {
    auto a = sd::DiarizationSession::start(*held.service, sd::AppHandle{});
    auto b = std::move(a);
  }
  // One start and one stop make two steps. Both `a` and `b` are destroyed at the end of the scope,
  // and a second counted close would give before + 3.
  EXPECT_EQ(held.service->epoch(), before + 2);
}

TEST(diarization_tap, an_empty_slice_is_a_frame_without_samples) {
  std::int64_t now = 0;
  HeldService held(&now);
  auto session = sd::DiarizationSession::start(*held.service, sd::AppHandle{});
  // An empty slice is still queued, with its timestamp, rather than being skipped.
  held.service->tap({}, false, 77);
  const auto frames = held.drain();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].samples.empty());
  EXPECT_EQ(frames[0].timestamp_ms, 77u);
}

TEST(diarization_service, a_worker_that_cannot_start_is_logged_and_frames_go_uncounted) {
  const std::size_t mark = log_test::mark();
  auto service = sd::DiarizationService::spawn({
      .worker = [](sd::WorkerInputs) {},
      .audio_now_ms = [] { return std::int64_t{0}; },
      .start_thread = [](std::function<void()>) -> std::optional<std::string> {
        return "Resource temporarily unavailable";
      },
  });
  EXPECT_EQ(log_test::messages_since(mark, "[Diarization] worker_spawn_failed"),
            std::vector<std::string>{
                "[Diarization] worker_spawn_failed err=Resource temporarily unavailable"});
  // The failed start leaves a service that can still open sessions; only the receiver is missing.
  auto session = sd::DiarizationSession::start(*service, sd::AppHandle{});
  // 200 taps exceed the 128 places in the queue, so if frames were still piling up, both counters
  // would be above zero. A missing receiver is thus told apart from a full queue.
  for (int i = 0; i < 200; ++i) service->tap(chunk, true, 1);
  EXPECT_EQ(service->frames_accepted(), 0u);
  EXPECT_EQ(service->frames_dropped(), 0u);
}

TEST(diarization_service, a_real_worker_thread_receives_frames_and_leaves_when_disconnected) {
  // The worker fills this promise last, after writing `thread_name`, so once the future is ready
  // the test can read the name without a data race.
  std::promise<std::vector<std::uint64_t>> seen;
  std::string thread_name;
  auto service = sd::DiarizationService::spawn({
      .worker =
          [&seen, &thread_name](sd::WorkerInputs in) {
            thread_name = core::thread_name::current();
            std::vector<std::uint64_t> stamps;
            for (;;) {
              auto popped = in.frames->pop_for(std::chrono::seconds(30));
              if (popped.kind == PopKind::disconnected) break;
              // A pop that times out has no value and is not a disconnect, so the loop simply
              // waits again.
              if (popped.value) stamps.push_back(popped.value->timestamp_ms);
            }
            seen.set_value(stamps);
          },
      .audio_now_ms = [] { return std::int64_t{0}; },
      .start_thread = {},
  });
  {
    auto session = sd::DiarizationSession::start(*service, sd::AppHandle{});
    service->tap(chunk, true, 1);
    service->tap(chunk, true, 2);
  }
  // Frames queued before the disconnect are still delivered: the worker must see 1 and 2 before
  // its pop reports `disconnected`.
  service->disconnect();
  auto future = seen.get_future();
  // The bounded wait turns a worker that never leaves into a failure here, before get() could
  // block forever.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(future.get(), (std::vector<std::uint64_t>{1, 2}));
  // The full name, kept by the registry beyond the kernel's 15 bytes.
  EXPECT_EQ(thread_name, "speaker-diarization");
}

TEST(diarization_meeting, set_and_clear) {
  std::int64_t now = 0;
  HeldService held(&now);
  EXPECT_EQ(held.service->current_meeting(), std::nullopt);
  held.service->set_current_meeting("card-1");
  EXPECT_EQ(held.service->current_meeting(), std::optional<std::string>("card-1"));
  held.service->set_current_meeting(std::nullopt);
  EXPECT_EQ(held.service->current_meeting(), std::nullopt);
}

TEST(diarization_capture_link, capture_sessions_and_taps_reach_the_process_service) {
  sd::install_capture_link(sd::AppHandle{});
  namespace link = speaker::capture_common::diarization_link;
  sd::DiarizationService& process = sd::service();
  // This service is shared by the whole process, so its epoch may already have moved; only the
  // differences are checked.
  const std::uint64_t epoch = process.epoch();
  {
    // The guard owns the session through a type-erased pointer, and releasing it at the end of the
    // scope closes the session.
    std::shared_ptr<void> guard = link::start_session();
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(process.enabled());
    EXPECT_EQ(process.epoch(), epoch + 1);
    link::tap(chunk, true, 9);
    // Whether the frame is accepted or dropped depends on room in the queue, so only the sum is
    // fixed.
    EXPECT_EQ(process.frames_accepted() + process.frames_dropped(), 1u);
  }
  EXPECT_FALSE(process.enabled());
  EXPECT_EQ(process.epoch(), epoch + 2);
  // Replaces the process-wide link with an empty one, so that later tests do not reach this
  // service through it.
  link::install({});
}

}  // namespace diar_service_test
