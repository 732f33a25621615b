// The agent programs' "--help" texts, from which the start lines learn which
// flags the installed version understands. A text is read once per installed
// program file and reused until the file changes (path, size or modification
// time); a blank text is asked again at most once a minute, and a good one is
// refreshed in the background, after ten minutes, only when a tab starts.
//
// Threads: any. help_text() and read_help_now() may run the program (up to
// about 12 s, lumivar/tool/run.h): blocking pool or background threads only.
// The cache's one mutex is held only to look up or replace an entry, never
// while a program runs; two readers of a stale entry may both run "--help",
// and the later store wins.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "lumivar/tool/connector.h"

namespace lumivar::tool {

// What identifies one installed program file.
struct ProgramStamp {
  std::string path;
  // Absent when the file's metadata or its time cannot be read.
  std::optional<std::filesystem::file_time_type> modified;
  // 0 when the metadata cannot be read.
  std::uint64_t len = 0;

  // Reads the file's metadata once, following links; never fails.
  static ProgramStamp of(const std::string& path);

  friend bool operator==(const ProgramStamp&, const ProgramStamp&) = default;
};

// One cached help text.
struct Help {
  std::string text;                   // possibly empty
  std::optional<ProgramStamp> stamp;  // absent: the program was not installed
  std::chrono::steady_clock::time_point fetched;
};

// A blank help text is asked again after this long.
inline constexpr std::chrono::seconds blank_help_retry{60};
// refresh_help_later() re-reads a text this old.
inline constexpr std::chrono::seconds help_refresh_age{600};

// Runs `path --help` (none: the text is empty), stores standard output, a line
// feed and standard error as the connector's entry, and returns that text.
std::string read_help_now(Connector connector, const std::optional<std::string>& path,
                          const std::optional<ProgramStamp>& stamp);

// The connector's help text, read anew when the cached entry is missing, is for
// another program file, or is blank and at least blank_help_retry old. Absent
// when the text is blank.
std::optional<std::string> help_text(Connector connector);

// When the connector has an entry at least help_refresh_age old, starts one
// background thread that reads the help text anew; never waits for it.
void refresh_help_later(Connector connector);

// Reads help_text() of Claude Code, Codex and Pi in that order on one
// background thread, discarding the texts (the start-up warm-up).
void warm_help();

namespace help_cache {

// The connector's cached entry, if any.
std::optional<Help> entry(Connector connector);

// Test seams: forget every entry; make the connector's entry `age` older.
void clear_for_test();
void age_for_test(Connector connector, std::chrono::steady_clock::duration age);

}  // namespace help_cache

}  // namespace lumivar::tool
