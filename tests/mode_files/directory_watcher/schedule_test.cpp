/*
 * Steps the schedule through made-up points in time and checks whether nothing, a batch or a
 * reconciliation is due. Times are passed in, so no test sleeps. An event goes in through
 * begin_event, which can open a new burst window, and then make_pending, which counts towards that
 * window. The caller asks at_quiet_point what to do and reports back with take_batch or
 * after_reconciliation.
 */
#include "mode_files/directory_watcher/schedule.h"

#include <gtest/gtest.h>

namespace dw = mode_files::directory_watcher;

namespace {

using namespace std::chrono_literals;
using Due = dw::Schedule::Due;

const dw::Schedule::Time kStart{std::chrono::hours(1000)};

TEST(WatcherSchedule, ABatchWaitsFor500MillisecondsOfQuiet) {
  dw::Schedule s(kStart);
  // With no path pending and no request made, quiet alone makes nothing due.
  EXPECT_EQ(s.at_quiet_point(kStart + 10s), Due::nothing);
  s.begin_event(kStart);
  s.make_pending("/r/a.ts", kStart);
  EXPECT_EQ(s.at_quiet_point(kStart + 499ms), Due::nothing);
  EXPECT_EQ(s.at_quiet_point(kStart + 500ms), Due::batch);
  const auto taken = s.take_batch();
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_TRUE(s.pending().empty());
  EXPECT_EQ(s.at_quiet_point(kStart + 2s), Due::nothing);
}

TEST(WatcherSchedule, TwentyFourPathsBatchTheTwentyFifthReconciles) {
  dw::Schedule s(kStart);
  auto t = kStart;
  for (int i = 0; i < 24; ++i) {
    t += 10ms;
    s.begin_event(t);
    s.make_pending("/r/f" + std::to_string(i % 3) + ".ts", t);  // a path counts each time
  }
  EXPECT_FALSE(s.reconciliation_requested());
  // Asking does not take the batch. The 24 calls so far span 240 ms, so the next one falls in the
  // same window and is the twenty-fifth.
  EXPECT_EQ(s.at_quiet_point(t + 500ms), Due::batch);
  t += 10ms;
  s.begin_event(t);
  s.make_pending("/r/last.ts", t);
  EXPECT_TRUE(s.reconciliation_requested());
  EXPECT_EQ(s.trigger(), "filesystem_burst");
  // 500 ms of quiet would release a batch, but the request holds it back and itself needs 3 s.
  EXPECT_EQ(s.at_quiet_point(t + 500ms), Due::nothing);
  EXPECT_EQ(s.at_quiet_point(t + 2999ms), Due::nothing);
  EXPECT_EQ(s.at_quiet_point(t + 3s), Due::reconciliation);
}

TEST(WatcherSchedule, TheBurstWindowRestartsAfterTwoWholeSeconds) {
  dw::Schedule s(kStart);
  // These count in the window that the constructor opened at kStart, with no begin_event needed.
  for (int i = 0; i < 24; ++i) s.make_pending("/r/a.ts", kStart);
  s.begin_event(kStart + 1999ms);  // still the same window
  s.make_pending("/r/a.ts", kStart + 1999ms);
  EXPECT_TRUE(s.reconciliation_requested());

  dw::Schedule fresh(kStart);
  for (int i = 0; i < 24; ++i) fresh.make_pending("/r/a.ts", kStart);
  fresh.begin_event(kStart + 2s);  // a new window
  fresh.make_pending("/r/a.ts", kStart + 2s);
  EXPECT_FALSE(fresh.reconciliation_requested());
  EXPECT_EQ(fresh.burst_count(), 1u);
}

TEST(WatcherSchedule, AReconciliationWaitsForThreeQuietSecondsOrFifteenAfterTheRequest) {
  const struct {
    std::chrono::milliseconds last_event_after_request;
    std::chrono::milliseconds quiet_point_after_request;
    Due expected;
  } cases[] = {
      {0ms, 2999ms, Due::nothing},
      {0ms, 3000ms, Due::reconciliation},
      {12000ms, 14999ms, Due::nothing},
      {12100ms, 15000ms, Due::reconciliation},
      {14000ms, 15000ms, Due::reconciliation},
      {13000ms, 14999ms, Due::nothing},
  };
  // With the last event at 12100 ms, the point at 15000 ms has just 2900 ms of quiet, but 15 s
  // have passed since the first request, so it is due. With 12000 and 14999 ms, both limits are 1
  // ms short.
  for (const auto& c : cases) {
    dw::Schedule s(kStart);
    s.request("directory_moved", kStart);
    // Later events keep postponing it, but not the request's own time.
    s.request("ignore_rules_changed", kStart + c.last_event_after_request);
    EXPECT_EQ(s.at_quiet_point(kStart + c.quiet_point_after_request), c.expected)
        << c.last_event_after_request.count() << " / " << c.quiet_point_after_request.count();
    EXPECT_EQ(s.trigger(), "ignore_rules_changed");
  }
}

TEST(WatcherSchedule, StartupAndErrorRequestsRunAtTheFirstQuietPoint) {
  dw::Schedule s(kStart);
  s.request_at_next_quiet_point("startup_check", kStart);
  // An ordinary request would still need 2800 ms more of quiet here.
  EXPECT_EQ(s.at_quiet_point(kStart + 200ms), Due::reconciliation);
  s.after_reconciliation(kStart + 300ms);
  EXPECT_FALSE(s.reconciliation_requested());
  EXPECT_EQ(s.trigger(), "");
  s.request_at_next_quiet_point("watcher_error", kStart + 1s);
  EXPECT_EQ(s.at_quiet_point(kStart + 1s), Due::reconciliation);
}

TEST(WatcherSchedule, PendingPathsWaitWhileAReconciliationIsRequested) {
  dw::Schedule s(kStart);
  s.make_pending("/r/a.ts", kStart);
  s.request("go", kStart + 100ms);
  // a.ts has been quiet for longer than 500 ms, yet its batch is held back. The request was made
  // at 100 ms, so it is due at 3100 ms.
  EXPECT_EQ(s.at_quiet_point(kStart + 1s), Due::nothing);
  EXPECT_EQ(s.at_quiet_point(kStart + 3100ms), Due::reconciliation);
  // Takes a.ts out of the pending paths; left there, it would make a batch due in the long quiet
  // that follows.
  s.drop_pending();
  s.after_reconciliation(kStart + 4s);
  EXPECT_EQ(s.at_quiet_point(kStart + 10s), Due::nothing);
}

TEST(WatcherSchedule, GitIsReadAtMostEveryTwoWholeSeconds) {
  dw::Schedule s(kStart);
  EXPECT_FALSE(s.git_read_due(kStart + 1999ms));
  EXPECT_TRUE(s.git_read_due(kStart + 2s));
  // The 2 s count from the last read, here 2500 ms, so the next is due at 4500 ms. Before the
  // first read they count from construction.
  s.git_read_done(kStart + 2500ms);
  EXPECT_FALSE(s.git_read_due(kStart + 4499ms));
  EXPECT_TRUE(s.git_read_due(kStart + 4500ms));
}

}  // namespace
