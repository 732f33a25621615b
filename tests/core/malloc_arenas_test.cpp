#include "core/malloc_arenas.h"

#include <gtest/gtest.h>
#include <malloc.h>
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

// Runs in a child process, whose malloc settings the test may change: eight
// threads allocate, capped or not, and the child exits 0 when `holds` accepts the
// arena counts before and after, else 10 + the count after. Arenas the test
// program made before the fork are counted too (a program run whole made threads
// in earlier cases), so `before` is what the child started with.
void expect_arenas_in_child(bool capped, bool (*holds)(int before, int after)) {
  EXPECT_EXIT(
      {
        const int before = arenas_in_use();
        if (capped && !core::malloc_arenas::limit(core::malloc_arenas::app_limit)) ::_exit(2);
        const int after = arenas_after_eight_threads_allocate();
        ::_exit(before >= 1 && holds(before, after) ? 0 : 10 + std::min(after, 200));
      },
      ::testing::ExitedWithCode(0), "")
      << (capped ? "capped" : "uncapped") << " (2: the cap was not set; 10 + arenas after)";
}

TEST(malloc_arenas, the_cap_keeps_allocating_threads_to_its_arenas) {
  ASSERT_EQ(::unsetenv("MALLOC_ARENA_MAX"), 0);
  // Uncapped, the threads take arenas of their own beside the main one (a machine
  // with one core still allows eight).
  expect_arenas_in_child(false,
                         [](int before, int after) { return after >= std::min(before + 2, 8); });
  // Capped, they share the arenas there are, up to the cap.
  expect_arenas_in_child(true, [](int before, int after) {
    return after >= 1 && after <= std::max(before, core::malloc_arenas::app_limit);
  });
}

TEST(malloc_arenas, an_arena_count_from_the_environment_stands) {
  EXPECT_EXIT(
      {
        ::setenv("MALLOC_ARENA_MAX", "8", 1);
        ::_exit(core::malloc_arenas::limit(core::malloc_arenas::app_limit) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
