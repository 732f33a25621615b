/*
 * Points XDG_DATA_HOME at a temporary folder, switches detailed logging on, and reads the log file
 * back from there. A caller takes a byte offset with mark(), runs the code under test, and hands
 * the offset to messages_since(), which reads the whole file again and splits what lies past it
 * into messages.
 */
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/files.h"

namespace log_test {
namespace {

// Removed when the program exits (also from a death test's child).
std::unique_ptr<test_support::TempDir> data_folder;

class DetailedLogOn final : public ::testing::Environment {
 public:
  void SetUp() override {
    data_folder = std::make_unique<test_support::TempDir>("bv-auth-log");
    ::setenv("XDG_DATA_HOME", data_folder->path().c_str(), 1);
    ::setenv("BRISVALE_LOG", "1", 1);
  }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new DetailedLogOn);

std::string log_text() {
  if (data_folder == nullptr) return {};
  return test_support::read_file(data_folder->path() / "Brisvale" / "logs" / "brisvale.log");
}

}  // namespace

std::size_t mark() { return log_text().size(); }

std::vector<std::string> messages_since(std::size_t from) {
  const std::string text = log_text();
  std::vector<std::string> messages;
  // A mark past the end gives an empty list: from 500 in a 120-byte log, reading starts at 120 and
  // the loop never runs.
  std::size_t at = std::min(from, text.size());
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    const std::size_t start = line.find("] ");
    // Cuts at the first "] ", so a later bracketed tag stays in the message. A line without "] "
    // is dropped.
    if (start != std::string_view::npos) messages.emplace_back(line.substr(start + 2));
    at = end + 1;
  }
  return messages;
}

std::vector<std::string> messages_since(std::size_t from, std::string_view prefix) {
  std::vector<std::string> matching;
  for (std::string& message : messages_since(from)) {
    if (message.starts_with(prefix)) matching.push_back(std::move(message));
  }
  return matching;
}

}  // namespace log_test
