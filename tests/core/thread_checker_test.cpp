/*
 * Tests a checker that belongs to one thread, in two sets chosen by NDEBUG. Without it, a question
 * from a second thread is answered false and a detached checker adopts the next thread that asks;
 * with it, both threads get true. The off-thread questions come from short-lived threads, joined
 * before their results are read.
 */
#include "core/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The verdict of `checker` asked from a thread of its own.
bool verdict_elsewhere(const core::ThreadChecker& checker) {
  bool verdict = true;
  std::thread other([&] { verdict = checker.called_on_home_thread(); });
  // The join orders the other thread's write to verdict before the read below; without it the two
  // would race.
  other.join();
  return verdict;
}

#ifndef NDEBUG

TEST(ThreadChecker, home_thread_passes_and_other_threads_fail) {
  const core::ThreadChecker checker;
  EXPECT_TRUE(checker.called_on_home_thread());
  EXPECT_FALSE(verdict_elsewhere(checker));
  EXPECT_TRUE(checker.called_on_home_thread());
}

TEST(ThreadChecker, detached_checker_takes_the_next_thread_as_home) {
  core::ThreadChecker checker;
  checker.detach();
  std::thread::id adopted;
  std::thread other([&] {
    EXPECT_TRUE(checker.called_on_home_thread());
    adopted = std::this_thread::get_id();
  });
  other.join();
  EXPECT_NE(adopted, std::thread::id{});
  // The constructing thread is no longer home; the adopting one was.
  EXPECT_FALSE(checker.called_on_home_thread());
}

TEST(ThreadCheckerDeathTest, check_off_the_home_thread_ends_the_process) {
  // The threadsafe style re-executes the test binary for the child, which suits a statement that
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const core::ThreadChecker checker;
  BV_CHECK_THREAD(checker);  // home: passes
  EXPECT_DEATH(
      {
        std::thread other([&] { BV_CHECK_THREAD(checker); });
        other.join();
      },
      "called off its home thread");
}

#else

TEST(ThreadChecker, release_build_answers_true_everywhere) {
  const core::ThreadChecker checker;
  EXPECT_TRUE(checker.called_on_home_thread());
  EXPECT_TRUE(verdict_elsewhere(checker));
  BV_CHECK_THREAD(checker);
}

#endif

}  // namespace
