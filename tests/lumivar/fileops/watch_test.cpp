// The folder watch: the coalescing of changes on an injected clock and thread
// starter, and the watch slot on real inotify notifications.
#include "lumivar/fileops/watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "lumivar/fileops/fixtures.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace fo = lumivar::fileops;
using fileops_test::Folder;
using namespace std::chrono_literals;

// Generous bound for notifications that must arrive.
constexpr auto must_arrive_within = 30s;

// Records emitted payloads (from any thread) and lets a test wait for them.
class Recorder {
 public:
  // The emitter keeps a pointer to this recorder, which therefore has to outlive it. The payload
  // is stored whatever the answer is, so an error answer plays an emission that was attempted and
  // failed.
  fo::EmitChanged emitter(Status answer = {}) {
    return [this, answer](std::string payload) {
      std::lock_guard lock(mutex_);
      payloads_.push_back(std::move(payload));
      changed_.notify_all();
      return answer;
    };
  }
  // Waits for a total since the recorder was made, not for new payloads, so a test that wants one
  // more passes the earlier size plus one. Returns false when the time is up.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, must_arrive_within, [&] { return payloads_.size() >= count; });
  }
  // Returns a copy made under the lock, so a test can look at it while the watcher's thread adds
  // more.
  std::vector<std::string> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> payloads_;  // guarded by mutex_
};

// Keeps the emission tasks a coalescer starts, to run when the test says.
class Starter {
 public:
  // The returned function stores the task and comes back at once, as starting a thread would, but
  // nothing runs until run_next(). It points to this object, which has to outlive it.
  std::function<void(std::function<void()>)> start() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      started_.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return started_.wait_for(lock, must_arrive_within, [&] { return tasks_.size() >= count; });
  }
  // Counts the tasks that wait, not those ever started: run_next() takes one away, so a second
  // start after it gives 1 again.
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  void run_next() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      // Leaves the function on an empty queue, where front() would be undefined.
      ASSERT_FALSE(tasks_.empty());
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs after the lock is released. A task that led to another start would need the same mutex,
    // and a std::mutex cannot be locked twice by one thread.
    task();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable started_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
};

TEST(ChangeCoalescer, a_burst_gives_one_event_after_the_delay) {
  core::clock::ManualClock clock;
  Recorder recorder;
  Starter starter;
  std::vector<core::clock::MonoTime> emitted_at;
  const auto start = clock.monotonic_now();
  auto coalescer = std::make_shared<fo::ChangeCoalescer>(
      "/the/folder/",
      [&](std::string payload) {
        // Needs no lock, as run_next() runs the task on the test's own thread.
        emitted_at.push_back(clock.monotonic_now());
        return recorder.emitter()(std::move(payload));
      },
      fo::WatchTiming{.clock = &clock, .start_thread = starter.start()});
  // Ten changes 10 ms apart take 100 ms. The first starts the one task; the other nine find the
  // flag set and start nothing.
  for (int i = 0; i < 10; ++i) {
    coalescer->notify();
    clock.advance(10ms);
  }
  EXPECT_EQ(starter.count(), 1u);
  EXPECT_TRUE(coalescer->is_pending());
  starter.run_next();
  EXPECT_FALSE(coalescer->is_pending());
  // The payload is the path as a JSON string, hence the inner quotes, and keeps the slash at its
  // end.
  EXPECT_EQ(recorder.payloads(), std::vector<std::string>{"\"/the/folder/\""});
  // Slept 300 ms on top of the 100 ms the burst took.
  EXPECT_EQ(emitted_at, std::vector<core::clock::MonoTime>{start + 400ms});
  // A change after the emission starts the next one.
  coalescer->notify();
  // One again, not two, because run_next() took the first task out of the queue.
  EXPECT_EQ(starter.count(), 1u);
  starter.run_next();
  EXPECT_EQ(recorder.payloads().size(), 2u);
}

// The flag has to be cleared whatever the emission answers. If it stayed set, later changes would
// find an emission pending and start none, and the folder would fall silent for good.
TEST(ChangeCoalescer, a_failed_emission_still_clears_the_flag) {
  core::clock::ManualClock clock;
  Recorder recorder;
  Starter starter;
  auto coalescer = std::make_shared<fo::ChangeCoalescer>(
      "/x", recorder.emitter(error("the main loop has ended")),
      fo::WatchTiming{.clock = &clock, .start_thread = starter.start()});
  coalescer->notify();
  starter.run_next();
  EXPECT_FALSE(coalescer->is_pending());
  coalescer->notify();
  EXPECT_EQ(starter.count(), 1u);
}

class FolderWatch : public ::testing::Test {
 protected:
  // The watch slot is shared by the whole process, so each test begins and ends with nothing
  // watched. The one at the end runs while the members below still exist, since the emitters and
  // timings point to them.
  void SetUp() override { ASSERT_TRUE(fo::watch(std::nullopt, {}).has_value()); }
  void TearDown() override { ASSERT_TRUE(fo::watch(std::nullopt, {}).has_value()); }

  // Emits at once on the watcher's thread: one event per notification.
  fo::WatchTiming at_once() {
    // Calling the task directly makes the emission part of the notification. The delay runs on the
    // manual clock and takes no real time.
    return fo::WatchTiming{.clock = &clock_, .start_thread = [](auto task) { task(); }};
  }
  // Recorders outlive the test body: the watch (ended in TearDown) may still
  // report the removal of the test's folders.
  Recorder& recorder() { return recorders_.emplace_back(); }

  core::clock::ManualClock clock_;
  // A deque, because the tests hold references to earlier recorders while adding more:
  // emplace_back on a deque leaves these valid. A vector would have to move its elements, which a
  // mutex does not allow.
  std::deque<Recorder> recorders_;
  Starter starter;
};

TEST_F(FolderWatch, reports_changes_in_the_folder_but_not_deeper) {
  Folder d;
  fs::create_directory(d / "sub");
  Recorder& changes = recorder();
  // The path is given with "." at its end and comes back in the payload in the same spelling.
  ASSERT_TRUE(fo::watch(d.text("."), changes.emitter(), at_once()).has_value());
  test_support::write_file(d / "sub/deeper.txt", "x");
  // Notifications come in order: when the marker's arrives, one from the
  // subfolder would have come first.
  fs::create_directory(d / "marker");
  ASSERT_TRUE(changes.wait_for(1));
  // Exactly one payload can be expected because making a folder is a single notification, where
  // writing a file would cause several.
  EXPECT_EQ(changes.payloads(), std::vector<std::string>{"\"" + d.text(".") + "\""});

  for (const auto& change : std::vector<std::function<void()>>{
           [&] { fs::rename(d / "marker", d / "renamed"); },
           [&] { fs::remove(d / "renamed"); },
       }) {
    const std::size_t before = changes.payloads().size();
    change();
    // Asks for at least one more, since a rename can be reported for both the old and the new
    // name.
    EXPECT_TRUE(changes.wait_for(before + 1));
  }
}

TEST_F(FolderWatch, a_burst_of_real_changes_waits_for_one_emission) {
  Folder d;
  Recorder& changes = recorder();
  ASSERT_TRUE(fo::watch(d.path.string(), changes.emitter(),
                        {.clock = &clock_, .start_thread = starter.start()})
                  .has_value());
  for (int i = 0; i < 10; ++i) fs::create_directory(d / std::to_string(i));
  // The notifications come on another thread, so the test first waits for the task to be queued.
  // As it is held back, the changes that follow meet a flag that is still set.
  ASSERT_TRUE(starter.wait_for(1));
  EXPECT_EQ(starter.count(), 1u);  // the flag stays set until the emission runs
  starter.run_next();
  EXPECT_EQ(changes.payloads(), std::vector<std::string>{"\"" + d.path.string() + "\""});
}

TEST_F(FolderWatch, the_same_text_keeps_the_watch_and_another_spelling_replaces_it) {
  Folder d;
  Recorder& first = recorder();
  Recorder& second = recorder();
  Recorder& third = recorder();
  ASSERT_TRUE(fo::watch(d.path.string(), first.emitter(), at_once()).has_value());
  // The text equals the current one, so the call succeeds but changes nothing: the first emitter
  // goes on and the second is never used.
  ASSERT_TRUE(fo::watch(d.path.string(), second.emitter(), at_once()).has_value());
  fs::create_directory(d / "a");
  ASSERT_TRUE(first.wait_for(1));
  EXPECT_TRUE(second.payloads().empty());

  // Paths are compared as text and not by the folder they lead to, so one more slash is enough to
  // replace the watch. Its payloads carry the new spelling.
  ASSERT_TRUE(fo::watch(d.path.string() + "/", third.emitter(), at_once()).has_value());
  EXPECT_EQ(fo::watched_path(), d.path.string() + "/");
  // Taken after the replacement, so that reports from the first watch's own time do not count
  // against it.
  const std::size_t first_count = first.payloads().size();
  fs::create_directory(d / "b");
  ASSERT_TRUE(third.wait_for(1));
  EXPECT_EQ(third.payloads()[0], "\"" + d.path.string() + "/\"");
  EXPECT_EQ(first.payloads().size(), first_count);
}

TEST_F(FolderWatch, a_refused_path_leaves_the_old_watch_reporting) {
  Folder d;
  test_support::write_file(d / "file.txt", "");
  Recorder& kept = recorder();
  Recorder& refused = recorder();
  ASSERT_TRUE(fo::watch(d.path.string(), kept.emitter(), at_once()).has_value());
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {d.text("file.txt"), "'" + d.text("file.txt") + "' is not a folder"},
      {d.text("missing"),
       "Can't find '" + d.text("missing") + "': No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Status got = fo::watch(c.path, refused.emitter(), at_once());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
    // The new path has to be checked before the old watch is given up, or a refusal would leave
    // nothing watched.
    EXPECT_EQ(fo::watched_path(), d.path.string());
  }
  fs::create_directory(d / "new");
  // Shows that the old watch still works and is not just still named by watched_path().
  EXPECT_TRUE(kept.wait_for(1));
  EXPECT_TRUE(refused.payloads().empty());
}

TEST_F(FolderWatch, a_folder_that_cannot_be_watched_leaves_the_old_watch) {
  if (::geteuid() == 0) GTEST_SKIP() << "root watches unreadable folders";
  Folder d;
  fs::create_directory(d / "closed");
  // The folder passes as a folder, since looking at it needs no permission on it, but inotify
  // wants read permission. The failure therefore comes from setting up the watch, as the "watch: "
  // in front of the error shows.
  fs::permissions(d / "closed", fs::perms(0100));  // can be entered, not read
  Recorder& changes = recorder();
  ASSERT_TRUE(fo::watch(d.path.string(), changes.emitter(), at_once()).has_value());
  const Status got = fo::watch(d.text("closed"), changes.emitter(), at_once());
  // Restored before the checks, so that the folder can be removed whatever they find.
  fs::permissions(d / "closed", fs::perms(0700));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "watch: Permission denied (os error 13)");
  EXPECT_EQ(fo::watched_path(), d.path.string());
}

TEST_F(FolderWatch, stopping_ends_reports_but_a_waiting_emission_still_comes) {
  Folder d;
  Recorder& changes = recorder();
  // Stopping with nothing watched is fine.
  ASSERT_TRUE(fo::watch(std::nullopt, changes.emitter()).has_value());
  ASSERT_TRUE(fo::watch(d.path.string(), changes.emitter(),
                        {.clock = &clock_, .start_thread = starter.start()})
                  .has_value());
  fs::create_directory(d / "a");
  ASSERT_TRUE(starter.wait_for(1));
  // Stops the watch while its one task is still held by the starter, so that task has to keep
  // whatever it needs by itself.
  ASSERT_TRUE(fo::watch(std::nullopt, changes.emitter()).has_value());
  EXPECT_EQ(fo::watched_path(), std::nullopt);
  starter.run_next();
  // The late emission still names the folder it was started for, although nothing is watched any
  // more.
  EXPECT_EQ(changes.payloads(), std::vector<std::string>{"\"" + d.path.string() + "\""});
  // The watcher is gone: later changes start nothing.
  fs::create_directory(d / "b");
  // Zero, because run_next() took the one waiting task and the change after the stop added none.
  EXPECT_EQ(starter.count(), 0u);
}

}  // namespace
