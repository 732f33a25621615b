#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_name.h"
#include "log_fixture.h"

namespace {

using logging_test::TestLog;

TEST(concurrency, lines_from_many_threads_never_interleave) {
  constexpr int threads = 8;
  constexpr int lines_per_thread = 400;
  // Long enough that a line takes several writes' worth of bytes if split.
  const std::string padding(300, 'x');
  TestLog t;
  std::vector<std::thread> writers;
  for (int w = 0; w < threads; ++w) {
    writers.push_back(core::thread_name::spawn("writer-" + std::to_string(w), [&, w] {
      for (int i = 0; i < lines_per_thread; ++i) t.log().write("[w{}] {} {}", w, i, padding);
    }));
  }
  for (auto& writer : writers) writer.join();

  const auto file_lines = t.file_lines();
  ASSERT_EQ(file_lines.size(), static_cast<std::size_t>(threads * lines_per_thread));
  std::vector<int> next(threads, 0);
  for (const auto& line : file_lines) {
    const std::string message = logging_test::message_of(line);
    int w = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(message.c_str(), "[w%d] %d", &w, &i), 2) << line;
    ASSERT_TRUE(w >= 0 && w < threads) << line;
    EXPECT_EQ(i, next[static_cast<std::size_t>(w)]++) << line;  // each writer's order kept
    EXPECT_EQ(message, "[w" + std::to_string(w) + "] " + std::to_string(i) + " " + padding);
    EXPECT_NE(line.find(" thread:writer-" + std::to_string(w) + " "), std::string::npos) << line;
  }
  // Standard error saw the same lines in the same order.
  EXPECT_EQ(t.error_lines(), file_lines);
}

TEST(concurrency, first_lines_from_many_threads_open_the_log_once) {
  // Rotation at open shows whether the file was opened more than once.
  TestLog t;
  std::filesystem::create_directories(t.folder());
  logging_test::write_file(t.file(), "old\n");
  std::filesystem::resize_file(t.file(), 6 * 1024 * 1024);
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) writers.emplace_back([&, w] { t.log().write("[first] {}", w); });
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(std::filesystem::file_size(t.folder() / "brisvale.previous.log"), 6u * 1024 * 1024);
  EXPECT_EQ(t.file_lines().size(), 8u);
  EXPECT_EQ(t.error_lines().size(), 8u);
}

}  // namespace
