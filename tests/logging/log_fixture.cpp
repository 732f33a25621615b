/*
 * Builds logs over a fake environment and a manual clock, and takes their lines apart so tests can
 * compare messages. TestAudioLog builds on a TestLog: it borrows that fixture's folder and clock
 * and passes its detailed log on as the mirror. The environment is filled before a log is
 * constructed, because the log receives pointers to it and to the clock.
 */
#include "log_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace logging_test {

std::string message_of(std::string_view line) {
  // The first "] " ends the prefix, so a message with brackets of its own stays whole: "[pid:7
  // thread:main ThreadId(1)] [test] first" gives "[test] first".
  const std::size_t end = line.find("] ");
  if (end == std::string_view::npos) return "<no prefix: " + std::string(line) + ">";
  return std::string(line.substr(end + 2));
}

std::vector<std::string> messages_of(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(message_of(line));
  return out;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  // A path that cannot be read gives 0, the same as a path with no permission bits.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TestLog::TestLog(LogSetup setup) {
  env_.set("XDG_DATA_HOME", data_folder().string());
  env_.set("HOME", (root() / "home").string());
  if (setup.switch_value) env_.set("BRISVALE_LOG", *setup.switch_value);
  // Set even when has_folder is false, so folder() and file() still name a path although the log
  // is given none.
  folder_ = setup.folder.value_or(data_folder() / "Brisvale" / "logs");
  logging::DetailedLogOptions options{
      .env = &env_,
      .clock = &clock_,
      .log_folder = setup.has_folder ? std::optional(folder_) : std::nullopt,
      .error_sink =
          [this](std::string_view bytes) {
            // Lines may arrive from several threads, and error_text() copies the text under the
            // same mutex.
            std::lock_guard lock(mutex_);
            error_text_.append(bytes);
          },
  };
  log_ = std::make_unique<logging::DetailedLog>(std::move(options));
}

std::string TestLog::error_text() const {
  std::lock_guard lock(mutex_);
  return error_text_;
}

TestAudioLog::TestAudioLog(AudioSetup setup)
    : detailed_(LogSetup{
          .switch_value = setup.detailed_on ? std::optional<std::string>("1") : std::nullopt,
          .has_folder = true,
          .folder = setup.folder}) {
  env_.set("XDG_DATA_HOME", detailed_.data_folder().string());
  env_.set("HOME", (detailed_.root() / "home").string());
  log_ = std::make_unique<logging::AudioLog>(logging::AudioLogOptions{
      .env = &env_,
      .clock = &detailed_.clock(),
      .log_folder = setup.has_folder ? std::optional(detailed_.folder()) : std::nullopt,
      .detailed_log = &detailed_.log(),
  });
}

std::vector<std::string> TestAudioLog::file_messages() const {
  std::vector<std::string> out;
  for (const auto& line : file_lines()) {
    const auto parts = parse_audio_line(line);
    // A bad line keeps its place in the list, so later messages still line up.
    out.push_back(parts ? parts->message : "<unparsed: " + line + ">");
  }
  return out;
}

std::optional<AudioLineParts> parse_audio_line(const std::string& line) {
  static const std::regex pattern(
      R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z) run=([0-9a-f]{8}) cs=(\d+) (.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) {
    ADD_FAILURE() << "not an audio line: " << line;
    return std::nullopt;
  }
  return AudioLineParts{m[1], m[2], m[3], m[4]};
}

}  // namespace logging_test
