// Which Node.js a program file is, for the features that run our node scripts (the
// folder packer and the Meeting Pi worker): the program is asked for its version
// ("node --version", answered as "v20.20.2") before a script is started on it, so an
// old or broken node is reported in words instead of failing inside the script.
//
// check() blocks while the program answers (at most a few seconds): call it from
// the blocking pool or a worker thread, never from the main loop. Answers are kept
// per program file (path, size and modification time) once the program has answered
// with a version, so a working node is asked once until it changes; a failure is
// asked again next time. Any thread.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace core::node_version {

// The oldest major version our scripts run on.
inline constexpr int min_major = 20;

struct Version {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string text;  // as the program printed it, "v20.20.2"
};

// "v20.20.2" (white space around it allowed) as a version; nothing for any other text.
std::optional<Version> parse(std::string_view text);

// The version of the node at `program`, when it runs and is at least `min_major`.
// The error says what is wrong, naming the program: it cannot be run, it does not
// answer as node does, or it is too old.
Result<Version> check(const std::filesystem::path& program);

}  // namespace core::node_version
