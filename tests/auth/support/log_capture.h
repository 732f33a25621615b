// Detailed logging for a test program: linking log_capture.cpp switches the
// process's detailed log on, into a temporary data folder, before the first test
// runs (logging reads its switch once). Tests then read the messages written
// since a mark, without the time and thread prefix of each line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace log_test {

// Where the log stands now.
std::size_t mark();
// The messages of the lines written since `from`.
std::vector<std::string> messages_since(std::size_t from);
// Those among them that start with `prefix`.
std::vector<std::string> messages_since(std::size_t from, std::string_view prefix);

}  // namespace log_test
