#include "core/malloc_arenas.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The arenas malloc keeps, from its own report.
int arenas_in_use() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = ::open_memstream(&text, &size);
  if (out == nullptr) return -1;
  ::malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  const std::string_view report(text, size);
  for (std::size_t at = report.find("<heap nr="); at != std::string_view::npos;
       at = report.find("<heap nr=", at + 1)) {
    ++count;
  }
  std::free(text);
  return count;
}

// Eight threads allocate at the same time, each holding its block until all have
// one: without a cap each takes an arena of its own.
int arenas_after_eight_threads_allocate() {
  constexpr int threads = 8;
  std::barrier all_hold(threads);
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&all_hold] {
      void* block = std::malloc(4096);
      all_hold.arrive_and_wait();
      std::free(block);
    });
  }
  for (auto& t : running) t.join();
  return arenas_in_use();
}

// In a child process, whose malloc settings the test may change: the arenas
// there after eight allocating threads, or -1 when the cap could not be set.
// Arenas the test program made before the fork are counted too (a program run
// whole made threads in earlier cases), so `before` is what the child started with.
struct Count {
  int before = 0;
  int after = 0;
};

Count arenas_in_child(bool capped) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {-1, -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    Count count{.before = arenas_in_use()};
    if (capped && !core::malloc_arenas::limit(core::malloc_arenas::app_limit))
      count.after = -1;
    else
      count.after = arenas_after_eight_threads_allocate();
    const bool sent = ::write(pipe_ends[1], &count, sizeof count) == sizeof count;
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  Count count{-1, -1};
  if (child > 0) {
    if (::read(pipe_ends[0], &count, sizeof count) != sizeof count) count = {-1, -1};
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  ::close(pipe_ends[0]);
  return count;
}

TEST(malloc_arenas, the_cap_keeps_allocating_threads_to_its_arenas) {
  ASSERT_EQ(::unsetenv("MALLOC_ARENA_MAX"), 0);
  // Uncapped, the threads take arenas of their own beside the main one (a machine
  // with one core still allows eight).
  const Count free_to_grow = arenas_in_child(false);
  ASSERT_GE(free_to_grow.before, 1);
  EXPECT_GE(free_to_grow.after, std::min(free_to_grow.before + 2, 8));
  // Capped, they share the arenas there are, up to the cap.
  const Count capped = arenas_in_child(true);
  ASSERT_GE(capped.before, 1);
  EXPECT_LE(capped.after, std::max(capped.before, core::malloc_arenas::app_limit));
  EXPECT_GE(capped.after, 1);
}

TEST(malloc_arenas, an_arena_count_from_the_environment_stands) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("MALLOC_ARENA_MAX", "8", 1);
    ::_exit(core::malloc_arenas::limit(core::malloc_arenas::app_limit) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
