/*
 * Writes a persistence log into a temporary folder and parses the file back into records that
 * compare field by field. Nothing is kept between reads, so a later call also sees lines written
 * since.
 */
#include "record_reader.h"

#include <gtest/gtest.h>

#include <regex>

namespace slow_call_test {

Record slow(std::string event_class, std::string detail) {
  return Record{"slow_call", std::move(event_class), db::user_db::plog::short_hash("user-a"), "-",
                std::move(detail)};
}

// Members are built in declaration order, so the folder, environment and clock exist before the
// log that is handed pointers to them.
RecordedLog::RecordedLog()
    : env_{{"XDG_DATA_HOME", (dir_.path() / "data").string()}},
      log_(db::user_db::plog::Options{.env = &env_, .clock = &clock_}) {}

std::string RecordedLog::text() const {
  const std::optional<std::filesystem::path> path = log_.path();
  return path ? test_support::read_file(*path) : std::string();
}

std::vector<Record> RecordedLog::records() const {
  static const std::regex line(
      R"(^\S+ event=(\S+) class=(\S+) uid=(\S+) origin=\S+ key=(\S+) (.*)$)");
  std::vector<Record> out;
  const std::string all = text();
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\n', start);
    // For a last line without a newline, end is npos; the count then runs past the text and substr
    // stops at its end.
    const std::string one = all.substr(start, end - start);
    start = end == std::string::npos ? all.size() : end + 1;
    std::smatch m;
    if (!std::regex_match(one, m, line)) {
      ADD_FAILURE() << "not a log line: " << one;
      continue;
    }
    out.push_back(Record{m[1], m[2], m[3], m[4], m[5]});
  }
  return out;
}

}  // namespace slow_call_test
