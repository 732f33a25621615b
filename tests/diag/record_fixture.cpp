/*
 * Wires a recorder to a fake environment, a manual clock and a list of captured reports, and reads
 * back what it wrote.
 */
#include "record_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace diag_test {

// Gives 0 when the path cannot be examined. The mask keeps the set-id and sticky bits, so a
// comparison with 0700 also demands that those are clear.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<nlohmann::ordered_json> parse_lines(const std::vector<std::string>& lines) {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& line : lines) {
    try {
      out.push_back(nlohmann::ordered_json::parse(line));
    } catch (const nlohmann::json::exception& e) {
      ADD_FAILURE() << "not valid JSON (" << e.what() << "): " << line;
      // The null keeps results and lines at the same indexes after a bad line.
      out.emplace_back(nullptr);
    }
  }
  return out;
}

TestRecorder::TestRecorder(std::optional<std::filesystem::path> folder) {
  // The recorder gets pointers to members and a callback using this. recorder_ is declared last
  // and so destroyed first, while those members still exist.
  recorder_ = std::make_unique<diag::Recorder>(diag::RecorderOptions{
      .env = &env_,
      .clock = &clock_,
      .folder = folder.value_or(dir_.path() / "records"),
      .report =
          [this](std::string_view message) {
            std::lock_guard lock(mutex_);
            reports_.emplace_back(message);
          },
  });
}

std::vector<std::string> TestRecorder::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

}  // namespace diag_test
