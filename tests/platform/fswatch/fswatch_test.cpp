#include "platform/fswatch/fswatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/files.h"

namespace fw = platform::fswatch;
namespace fs = std::filesystem;

namespace {

using std::chrono_literals::operator""s;

// Collects notifications; tests wait for a wanted one (with a generous bound
// that only ends a broken test).
class Inbox {
 public:
  void push(fw::Notification n) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(n));
    cv_.notify_all();
  }
  // Waits until an event of `kind` (and `modify` when given) names `path`;
  // answers whether one came.
  bool wait_event(fw::EventKind kind, const fs::path& path,
                  std::optional<fw::ModifyKind> modify = std::nullopt) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return find(kind, path, modify) >= 0; });
  }
  bool wait_error() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] {
      for (const auto& n : items_) {
        if (!n) return true;
      }
      return false;
    });
  }
  // Whether any event names `path` (or a path below it).
  bool saw_below(const fs::path& path) {
    std::lock_guard lock(mutex_);
    for (const auto& n : items_) {
      if (!n) continue;
      for (const auto& p : n->paths) {
        if (p.native().starts_with(path.native())) return true;
      }
    }
    return false;
  }
  std::vector<fw::Notification> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  int find(fw::EventKind kind, const fs::path& path, std::optional<fw::ModifyKind> modify) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const auto& n = items_[i];
      if (!n || n->kind != kind || (modify && n->modify != *modify)) continue;
      for (const auto& p : n->paths) {
        if (p == path) return static_cast<int>(i);
      }
    }
    return -1;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<fw::Notification> items_;
};

class FswatchTest : public testing::Test {
 protected:
  void start(fw::Options options = {}) {
    auto created = fw::Watcher::create([this](fw::Notification n) { inbox_.push(std::move(n)); },
                                       std::move(options));
    ASSERT_TRUE(created) << created.error();
    watcher_ = std::move(*created);
    ASSERT_TRUE(watcher_->watch_recursive(root_));
  }

  // Waits until the reader has handled everything before this call: events of
  // one watcher come in order, so a fresh marker's event comes after them.
  void settle() {
    const fs::path marker = root_ / ("marker" + std::to_string(markers_++));
    test_support::write_file(marker, "");
    ASSERT_TRUE(inbox_.wait_event(fw::EventKind::create, marker));
  }

  int markers_ = 0;
  test_support::TempDir dir_;
  fs::path root_ = [this] {
    fs::create_directories(dir_.path() / "root");
    return fs::canonical(dir_.path() / "root");
  }();
  Inbox inbox_;
  std::unique_ptr<fw::Watcher> watcher_;
};

TEST_F(FswatchTest, FileLifecycleMapsToEventKinds) {
  start();
  const fs::path file = root_ / "a.md";
  test_support::write_file(file, "one");
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::create, file));
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::modify, file, fw::ModifyKind::data));
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::modify, file, fw::ModifyKind::metadata));
  fs::rename(file, root_ / "b.md");
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::modify, file, fw::ModifyKind::name));
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::modify, root_ / "b.md", fw::ModifyKind::name));
  fs::remove(root_ / "b.md");
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::remove, root_ / "b.md"));
}

TEST_F(FswatchTest, ManyWritesInOneSessionGiveOneDataEvent) {
  start();
  const fs::path file = root_ / "big.ts";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  ::close(fd);
  ASSERT_TRUE(inbox_.wait_event(fw::EventKind::modify, file, fw::ModifyKind::data));
  int data_events = 0;
  for (const auto& n : inbox_.items()) {
    if (n && n->kind == fw::EventKind::modify && n->modify == fw::ModifyKind::data) ++data_events;
  }
  EXPECT_EQ(data_events, 1);
}

TEST_F(FswatchTest, DirectoriesGetWatchedAsTheyAppear) {
  fs::create_directories(root_ / "existing/deep");
  start();
  test_support::write_file(root_ / "existing/deep/x.ts", "x");
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::create, root_ / "existing/deep/x.ts"));

  fs::create_directories(root_ / "new/b/c");
  ASSERT_TRUE(inbox_.wait_event(fw::EventKind::create, root_ / "new"));
  settle();
  test_support::write_file(root_ / "new/b/c/y.ts", "y");
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::create, root_ / "new/b/c/y.ts"));
}

TEST_F(FswatchTest, ADirectoryMovedInIsWatchedUnderItsNewName) {
  fs::create_directories(dir_.path() / "outside/sub");
  start();
  fs::create_directories(root_ / "old/inner");
  settle();
  fs::rename(root_ / "old", root_ / "renamed");
  ASSERT_TRUE(inbox_.wait_event(fw::EventKind::modify, root_ / "renamed", fw::ModifyKind::name));
  test_support::write_file(root_ / "renamed/inner/z.ts", "z");
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::create, root_ / "renamed/inner/z.ts"));

  fs::rename(dir_.path() / "outside", root_ / "moved_in");
  ASSERT_TRUE(inbox_.wait_event(fw::EventKind::modify, root_ / "moved_in", fw::ModifyKind::name));
  test_support::write_file(root_ / "moved_in/sub/w.ts", "w");
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::create, root_ / "moved_in/sub/w.ts"));
}

TEST_F(FswatchTest, FilteredTreesStayUnwatched) {
  fs::create_directories(root_ / "node_modules/pkg");
  fw::Options options;
  options.watch_directory = [](const fs::path&, const fs::path& dir) {
    return dir.filename() != "node_modules";
  };
  start(std::move(options));
  test_support::write_file(root_ / "node_modules/pkg/index.js", "x");
  fs::create_directories(root_ / "src/node_modules");
  settle();
  test_support::write_file(root_ / "src/node_modules/late.js", "x");
  // Once the marker is seen, nothing from the unwatched trees can still come.
  settle();
  EXPECT_FALSE(inbox_.saw_below(root_ / "node_modules/"));
  EXPECT_FALSE(inbox_.saw_below(root_ / "src/node_modules/"));
}

TEST_F(FswatchTest, RemovingTheRootIsReported) {
  start();
  fs::remove_all(root_);
  EXPECT_TRUE(inbox_.wait_event(fw::EventKind::remove, root_));
}

TEST_F(FswatchTest, AQueueOverflowIsAnEventSourceError) {
  std::mutex gate;
  std::unique_lock hold(gate);
  bool first = true;
  auto created = fw::Watcher::create([&](fw::Notification n) {
    if (first) {
      // Keeps the reader from draining the kernel queue until it has overflowed.
      first = false;
      std::lock_guard wait(gate);
    }
    inbox_.push(std::move(n));
  });
  ASSERT_TRUE(created);
  watcher_ = std::move(*created);
  ASSERT_TRUE(watcher_->watch_recursive(root_));
  const fs::path file = root_ / "t.md";
  test_support::write_file(file, "t");
  // Each name change is one queued event; far more than the kernel keeps.
  for (int i = 0; i < 20'000; ++i) {
    const fs::path a = root_ / ("n" + std::to_string(i % 2) + ".md");
    const fs::path b = root_ / ("n" + std::to_string((i + 1) % 2) + ".md");
    if (i == 0) fs::rename(file, a);
    fs::rename(a, b);
  }
  hold.unlock();
  ASSERT_TRUE(inbox_.wait_error());
  for (const auto& n : inbox_.items()) {
    if (!n) {
      EXPECT_EQ(n.error(), "inotify event queue overflowed: events were lost");
    }
  }
}

TEST_F(FswatchTest, WatchingAMissingFolderFails) {
  auto created = fw::Watcher::create([](fw::Notification) {});
  ASSERT_TRUE(created);
  const auto status = (*created)->watch_recursive(root_ / "missing");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
}

TEST_F(FswatchTest, NoCallbackAfterTheWatcherIsGone) {
  start();
  watcher_.reset();
  const auto before = inbox_.items().size();
  test_support::write_file(root_ / "after.md", "x");
  EXPECT_EQ(inbox_.items().size(), before);
}

}  // namespace
