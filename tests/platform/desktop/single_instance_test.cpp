/*
 * Checks that one process per runtime folder becomes the primary and that a later launch hands it
 * its arguments and working directory over a socket. A primary is first acquired and then told to
 * listen; launches that reach it are collected by Received. Where a real second process is needed,
 * run_peer starts this same program again with a mode and a folder in environment variables, and
 * the peer test acts on them. Tests that become primary use a temporary folder of their own, so
 * their locks never meet.
 */
#include "platform/desktop/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/files.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace single_instance = platform::desktop::single_instance;
using namespace std::chrono_literals;
using single_instance::Forwarded;
using single_instance::Launch;
using single_instance::Primary;

// The launch the peer process hands over.
const Launch peer_launch{{"/usr/bin/brisvale", "brisvale://auth-complete?code=a b", "--autostart"},
                         "/home/user/some dir"};

// These variables tell a child that it is the peer. Without the mode the peer test skips itself,
// so an ordinary run of the program does not act as one.
constexpr const char* peer_mode_variable = "BV_SINGLE_INSTANCE_PEER";
constexpr const char* peer_dir_variable = "BV_SINGLE_INSTANCE_DIR";

// An error counts as neither primary nor forwarded; has_value comes first because an empty result
// must not be dereferenced.
bool is_primary(const Result<std::variant<std::unique_ptr<Primary>, Forwarded>>& r) {
  return r.has_value() && std::holds_alternative<std::unique_ptr<Primary>>(*r);
}
bool is_forwarded(const Result<std::variant<std::unique_ptr<Primary>, Forwarded>>& r) {
  return r.has_value() && std::holds_alternative<Forwarded>(*r);
}

// Launches handed to a primary, with a bounded wait for them.
struct Received {
  // Guards launches, which the handler may fill from another thread while the test waits.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Launch> launches;

  // The handler keeps a pointer to this object, so it must not be called once the object is gone.
  single_instance::SecondLaunchHandler handler() {
    return [this](Launch launch) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(launch));
      changed.notify_all();
    };
  }
  std::vector<Launch> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // The predicate covers launches that came before the wait began as well as spurious wakeups.
    // After 20 seconds the wait ends anyway and the copy may hold fewer than n, so callers check
    // the size.
    changed.wait_for(lock, 20s, [&] { return launches.size() >= n; });
    return launches;
  }
};

// Runs this test program again as the peer process, in `mode`; answers its exit
// status.
int run_peer(const char* mode, const fs::path& runtime_dir) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.push_back(std::string(peer_mode_variable) + "=" + mode);
  env_strings.push_back(std::string(peer_dir_variable) + "=" + runtime_dir.string());
  std::vector<char*> envp;
  // Pointers are taken only once all strings are in place: a growing vector moves its strings, and
  // short ones carry their text inside themselves. The list must end in a null pointer.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  // Without the filter the child would run the whole suite.
  std::string filter = "--gtest_filter=single_instance_peer.*";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  // The peer's own test report would only clutter this one's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is silenced; what the peer writes to standard error still shows.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A peer ended by a signal also gives -1, which can't be mistaken for an exit status, as those
  // run from 0 to 255.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The peer side, run only inside a peer process (see run_peer).
TEST(single_instance_peer, act) {
  const char* mode = std::getenv(peer_mode_variable);
  if (mode == nullptr) GTEST_SKIP() << "runs only as the peer of another test";
  const fs::path dir = std::getenv(peer_dir_variable);
  // A failed assertion in the peer makes its process exit with gtest's status 1, which is how the
  // parent test learns of it.
  auto acquired = single_instance::acquire({.runtime_dir = dir}, peer_launch);
  ASSERT_TRUE(acquired.has_value()) << acquired.error();
  if (std::string(mode) == "second") {
    EXPECT_TRUE(std::holds_alternative<Forwarded>(*acquired));
  } else if (std::string(mode) == "crash") {
    // A primary that dies without cleaning up: its socket stays behind.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Primary>>(*acquired));
    // _Exit runs no destructors, so the primary can't remove its socket. Status 7 proves that this
    // line was reached, since a failed assertion would give 1.
    std::_Exit(7);
  }
}

TEST(single_instance, hand_over_bytes_round_trip) {
  // An empty argument list and a list holding empty strings must stay distinct, and a line feed
  // inside the directory must not end it.
  const Launch launches[] = {
      peer_launch,
      {{}, ""},
      {{"/b"}, "/"},
      {{"", "x", ""}, "/tmp"},
      {{"ünïcode ✓", "line\nfeed"}, "/home/ü"},
  };
  for (const Launch& launch : launches) {
    EXPECT_EQ(single_instance::decode(single_instance::encode(launch)), launch);
  }
  EXPECT_EQ(single_instance::decode("hello").error(), "not a hand-over");
  // Lengths are given because the text holds a NUL: the header BVSI1 with its NUL is 6 bytes, and
  // /cwd makes 10. With a right header the error is about the missing rest, not about the format.
  EXPECT_EQ(single_instance::decode(std::string_view("BVSI1\0/cwd", 10)).error(),
            "truncated hand-over");
  EXPECT_EQ(single_instance::decode(std::string_view("BVSI1\0", 6)).error(), "truncated hand-over");
}

TEST(single_instance, a_second_process_hands_over_its_arguments_and_working_directory) {
  test_support::TempDir runtime_dir("single-instance");
  auto first = single_instance::acquire({.runtime_dir = runtime_dir.path()}, {{"/b"}, "/"});
  ASSERT_TRUE(is_primary(first)) << (first ? "" : first.error());
  auto& primary = std::get<std::unique_ptr<Primary>>(*first);
  Received received;
  // Listening has to start before run_peer, which blocks this thread until the peer exits, while
  // the peer needs the primary to hand over its launch.
  ASSERT_TRUE(primary->listen(received.handler()).has_value());

  // Status 0 means that the peer's own check for Forwarded passed.
  EXPECT_EQ(run_peer("second", runtime_dir.path()), 0);
  const std::vector<Launch> launches = received.wait_for(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], peer_launch);

  // The folder is private and the socket sits in it.
  struct stat st {};
  ASSERT_EQ(::stat((runtime_dir.path() / "io.brisvale.brisvale").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(primary->socket_path(),
            runtime_dir.path() / "io.brisvale.brisvale" / "single-instance.sock");
}

TEST(single_instance, a_socket_left_by_a_dead_primary_is_replaced) {
  test_support::TempDir runtime_dir("single-instance");
  EXPECT_EQ(run_peer("crash", runtime_dir.path()), 7);
  const fs::path socket = runtime_dir.path() / "io.brisvale.brisvale" / "single-instance.sock";
  ASSERT_TRUE(fs::is_socket(socket));  // left behind

  auto next = single_instance::acquire({.runtime_dir = runtime_dir.path()}, {{"/b"}, "/"});
  ASSERT_TRUE(is_primary(next)) << (next ? "" : next.error());
  Received received;
  ASSERT_TRUE(std::get<std::unique_ptr<Primary>>(*next)->listen(received.handler()).has_value());
  // A real hand-over shows that the new primary can be reached at the path the dead one had left
  // occupied.
  EXPECT_EQ(run_peer("second", runtime_dir.path()), 0);
  EXPECT_EQ(received.wait_for(1).size(), 1u);
}

TEST(single_instance, a_hand_over_waits_for_the_primary_to_listen) {
  test_support::TempDir runtime_dir("single-instance");
  auto first = single_instance::acquire({.runtime_dir = runtime_dir.path()}, {{"/b"}, "/"});
  ASSERT_TRUE(is_primary(first));
  // The async policy forces a thread of its own; a deferred call would run only in get(), after
  // listen, and test no waiting. Both sides live in one process, so the lock must also conflict
  // between two acquires of the same process.
  auto second = std::async(std::launch::async, [&] {
    return single_instance::acquire({.runtime_dir = runtime_dir.path()}, peer_launch);
  });
  // The second launch waits in the socket's queue until the primary listens.
  Received received;
  // The outcome doesn't depend on which thread is faster: the second launch may connect before or
  // after this call.
  ASSERT_TRUE(std::get<std::unique_ptr<Primary>>(*first)->listen(received.handler()).has_value());
  EXPECT_TRUE(is_forwarded(second.get()));
  EXPECT_EQ(received.wait_for(1).at(0), peer_launch);
}

TEST(single_instance, a_closed_primary_releases_the_lock_and_its_socket) {
  test_support::TempDir runtime_dir("single-instance");
  fs::path socket;
  {
    auto first = single_instance::acquire({.runtime_dir = runtime_dir.path()}, {{"/b"}, "/"});
    ASSERT_TRUE(is_primary(first));
    // Copied out, because the primary is destroyed at the end of this block.
    socket = std::get<std::unique_ptr<Primary>>(*first)->socket_path();
    ASSERT_TRUE(std::get<std::unique_ptr<Primary>>(*first)->listen([](Launch) {}).has_value());
  }
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(is_primary(single_instance::acquire({.runtime_dir = runtime_dir.path()}, {})));
}

TEST(single_instance, a_primary_that_never_answers_fails_the_hand_over) {
  test_support::TempDir runtime_dir("single-instance");
  auto first = single_instance::acquire({.runtime_dir = runtime_dir.path()}, {{"/b"}, "/"});
  ASSERT_TRUE(is_primary(first));
  // The lock is held but nothing will ever listen at the path.
  fs::remove(std::get<std::unique_ptr<Primary>>(*first)->socket_path());
  // The held lock keeps this call from becoming primary and the removed socket keeps it from
  // connecting, so only the timeout ends it.
  auto second = single_instance::acquire(
      {.runtime_dir = runtime_dir.path(), .handover_timeout = 100ms}, peer_launch);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "the running instance does not answer");
}

TEST(single_instance, refusals) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> prepare;
    std::optional<uid_t> owner;
    std::string error_start;
  };
  // Naming a different expected owner makes our own folder look foreign, so the test needs no
  // second account.
  const uid_t other_user = ::geteuid() + 1;
  const Case cases[] = {
      {"a folder of another user", [](const fs::path& folder) { fs::create_directories(folder); },
       other_user, "refusing "},
      {"a link in place of the folder",
       [](const fs::path& folder) {
         // The link points to a real folder, so it is the link itself that is refused.
         fs::create_directories(folder.parent_path() / "elsewhere");
         fs::create_directory_symlink(folder.parent_path() / "elsewhere", folder);
       },
       std::nullopt, "refusing "},
      {"a file in place of the socket",
       [](const fs::path& folder) {
         fs::create_directories(folder);
         test_support::write_file(folder / "single-instance.sock", "not a socket");
       },
       std::nullopt, "refusing "},
      {"a link in place of the lock",
       [](const fs::path& folder) {
         fs::create_directories(folder);
         // The target exists and could be opened, so the failure comes from not following the
         // link.
         test_support::write_file(folder.parent_path() / "target", "");
         fs::create_symlink(folder.parent_path() / "target", folder / "single-instance.lock");
       },
       std::nullopt, "cannot open "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row keeps one row's leftovers from deciding the next.
    test_support::TempDir runtime_dir("single-instance");
    const fs::path folder = runtime_dir.path() / "io.brisvale.brisvale";
    c.prepare(folder);
    auto acquired =
        single_instance::acquire({.runtime_dir = runtime_dir.path(), .owner = c.owner}, {});
    ASSERT_FALSE(acquired.has_value());
    EXPECT_TRUE(acquired.error().starts_with(c.error_start)) << acquired.error();
  }
  // A refused socket path is left alone.
  test_support::TempDir runtime_dir("single-instance");
  const fs::path folder = runtime_dir.path() / "io.brisvale.brisvale";
  fs::create_directories(folder);
  test_support::write_file(folder / "single-instance.sock", "not a socket");
  (void)single_instance::acquire({.runtime_dir = runtime_dir.path()}, {});
  EXPECT_EQ(test_support::read_file(folder / "single-instance.sock"), "not a socket");
}

TEST(single_instance, a_wide_folder_of_ours_is_made_private) {
  test_support::TempDir runtime_dir("single-instance");
  const fs::path folder = runtime_dir.path() / "io.brisvale.brisvale";
  // The mode is set explicitly afterwards, since the umask affects what create_directories gives.
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  EXPECT_TRUE(is_primary(single_instance::acquire({.runtime_dir = runtime_dir.path()}, {})));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(single_instance, without_a_runtime_folder_there_is_no_guard) {
  EXPECT_EQ(single_instance::acquire({}, {}).error(), "no runtime folder (XDG_RUNTIME_DIR)");
  // A relative folder is treated like a missing one.
  EXPECT_EQ(single_instance::acquire({.runtime_dir = "relative"}, {}).error(),
            "no runtime folder (XDG_RUNTIME_DIR)");
}

}  // namespace
