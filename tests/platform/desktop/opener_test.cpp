#include "platform/desktop/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace {

namespace opener = platform::desktop::opener;

// A stand-in for xdg-open that writes each argument it got on a line of its own
// into `out`, then renames the file into place so a reader never sees half of it.
std::filesystem::path recording_program(const test_support::TempDir& dir,
                                        const std::filesystem::path& out) {
  const std::filesystem::path program = dir.file("fake-open");
  test_support::write_file(
      program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.string() +
                   ".part'\nmv '" + out.string() + ".part' '" + out.string() + "'\n");
  ::chmod(program.c_str(), 0700);
  return program;
}

// The helper runs as a child process the opener does not wait for; wait (a
// bounded real-time wait, no assertion on its length) until its output exists.
std::string wait_for_file(const std::filesystem::path& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return test_support::read_file(path);
}

TEST(opener, system_open_passes_the_address_as_one_argument_without_a_shell) {
  test_support::TempDir dir;
  const auto out = dir.file("args");
  const auto program = recording_program(dir, out);
  // Shell metacharacters and spaces stay inside the one argument.
  const std::string url = "https://example.test/a?b=1&c=$(touch x);d e`id`";
  ASSERT_TRUE(opener::system_open(url, {.program = program.string()}).has_value());
  EXPECT_EQ(wait_for_file(out), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

TEST(opener, refuses_addresses_a_helper_could_misread) {
  const std::vector<std::string> refused = {"",
                                            "-h",
                                            "--help",
                                            "https://a.test/\nx",
                                            std::string("https://a.test/\0", 16),
                                            "https://a.test/\x7f"};
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    // A program that cannot exist: a refusal must come before any start.
    const Status opened = opener::system_open(url, {.program = "/nonexistent/never-started"});
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "invalid URL");
  }
}

TEST(opener, a_missing_helper_program_is_an_error_with_the_system_text) {
  const Status on_path = opener::system_open("https://a.test/", {.program = "bv-no-such-opener"});
  ASSERT_FALSE(on_path.has_value());
  EXPECT_EQ(on_path.error(), "No such file or directory (os error 2)");
  const Status by_path =
      opener::system_open("https://a.test/", {.program = "/nonexistent/bv-opener"});
  ASSERT_FALSE(by_path.has_value());
  EXPECT_EQ(by_path.error(), "No such file or directory (os error 2)");
}

TEST(opener, open_url_goes_through_the_installed_opener_until_it_is_restored) {
  std::vector<std::string> seen;
  const opener::OpenFn previous = opener::set_opener([&seen](std::string_view url) -> Status {
    seen.emplace_back(url);
    if (url.ends_with("/fail")) return error("no browser");
    return {};
  });
  EXPECT_TRUE(opener::open_url("https://a.test/one").has_value());
  const Status failed = opener::open_url("https://a.test/fail");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no browser");
  EXPECT_EQ(seen, (std::vector<std::string>{"https://a.test/one", "https://a.test/fail"}));

  // Restoring gives back the system opener, which refuses before starting anything.
  const opener::OpenFn replaced = opener::set_opener(previous);
  EXPECT_TRUE(static_cast<bool>(replaced));
  const Status refused = opener::open_url("-x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "invalid URL");
  EXPECT_EQ(seen.size(), 2U);
}

}  // namespace
