// Small fixture stores for the chat-store tests: files written with chosen
// modification times, and JSON lines of the shapes the agents record.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace lumivar::sessions::fixtures {

inline void set_time(const std::filesystem::path& path, std::int64_t modified_ms);

// Writes `lines` (each followed by "\n") to `path`, creating its folders, and
// sets its modification time to `modified_ms` Unix milliseconds.
inline void write_at(const std::filesystem::path& path, const std::vector<std::string>& lines,
                     std::int64_t modified_ms) {
  std::filesystem::create_directories(path.parent_path());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  test_support::write_file(path, text);
  set_time(path, modified_ms);
}

// Sets the file's modification time to `modified_ms` Unix milliseconds.
inline void set_time(const std::filesystem::path& path, std::int64_t modified_ms) {
  const timespec times[2] = {
      {.tv_sec = modified_ms / 1000, .tv_nsec = (modified_ms % 1000) * 1'000'000},
      {.tv_sec = modified_ms / 1000, .tv_nsec = (modified_ms % 1000) * 1'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// JSON string literal of `text` (the tests' texts hold no quote or backslash
// unless they mean to).
inline std::string q(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Claude Code records.
inline std::string claude_user(std::string_view folder, std::string_view text,
                               std::string_view extra = "") {
  return R"({"type":"user","cwd":)" + q(folder) + std::string(extra) +
         R"(,"message":{"role":"user","content":)" + q(text) + "}}";
}
inline std::string claude_ai_title(std::string_view text) {
  return R"({"type":"ai-title","aiTitle":)" + q(text) + "}";
}
inline std::string claude_last_prompt(std::string_view text) {
  return R"({"type":"last-prompt","lastPrompt":)" + q(text) + "}";
}

// Pi records.
inline std::string pi_header(std::string_view id, std::string_view folder) {
  return R"({"type":"session","id":)" + q(id) + R"(,"cwd":)" + q(folder) + "}";
}
inline std::string pi_user(std::string_view text) {
  return R"({"type":"message","message":{"role":"user","content":[{"type":"text","text":)" +
         q(text) + "}]}}";
}

// Codex rollout records.
inline std::string codex_meta(std::string_view id, std::string_view folder) {
  return R"({"type":"session_meta","payload":{"id":)" + q(id) + R"(,"cwd":)" + q(folder) + "}}";
}
inline std::string codex_event_user(std::string_view text) {
  return R"({"type":"event_msg","payload":{"type":"user_message","message":)" + q(text) + "}}";
}
inline std::string codex_item_user(std::string_view text) {
  return R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":)" +
         q(text) + "}]}}";
}

// A chat id of the valid form, distinct per number.
inline std::string chat_id(int n) {
  std::string digits = std::to_string(n);
  return "chat-" + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

}  // namespace lumivar::sessions::fixtures
