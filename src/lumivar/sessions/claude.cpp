#include "lumivar/sessions/claude.h"

#include <string>
#include <system_error>
#include <vector>

#include "core/file_stream.h"
#include "core/utf8.h"
#include "lumivar/sessions/json_lines.h"
#include "lumivar/sessions/records.h"
#include "lumivar/sessions/titles.h"

namespace lumivar::sessions {
namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The last part of a file larger than head_bytes; nothing for a smaller file
// or when the file cannot be measured or read.
std::vector<core::json::Document> tail_lines(const fs::path& path) {
  core::InFile file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<std::size_t>(size) <= head_bytes) return {};
  const std::streamoff start = size - static_cast<std::streamoff>(claude_tail_bytes);
  file.seekg(start);
  if (!file) return {};
  std::string bytes(claude_tail_bytes, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (file.bad()) return {};
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return json_lines(bytes);
}

// Searching backwards through the tail, then the head: the title of the first
// record of `type` with a string under `key`.
std::optional<std::string> newest(const std::vector<core::json::Document>& tail,
                                  const std::vector<core::json::Document>& head,
                                  std::string_view type, std::string_view key) {
  for (const auto* records : {&tail, &head}) {
    for (auto it = records->rbegin(); it != records->rend(); ++it) {
      const core::json::Value record = it->root();
      if (!has_type(record, type)) continue;
      if (const std::optional<std::string_view> text = string_of(record, key)) return title(*text);
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_user_text(const std::vector<core::json::Document>& head) {
  for (const core::json::Document& doc : head) {
    const core::json::Value record = doc.root();
    if (!has_type(record, "user") || is_true(record, "isMeta") || is_true(record, "isSidechain")) {
      continue;
    }
    const std::optional<core::json::Value> message = member(record, "message");
    if (!message) continue;
    const std::optional<core::json::Value> content = member(*message, "content");
    if (!content) continue;
    if (std::optional<std::string> text = user_text(*content)) return text;
  }
  return std::nullopt;
}

}  // namespace

std::string project_folder_name(std::string_view folder) {
  std::string out;
  out.reserve(folder.size());
  while (!folder.empty()) {
    const char c = folder.front();
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
      folder.remove_prefix(1);
      continue;
    }
    out.push_back('-');
    folder.remove_prefix(core::utf8::next_char(folder).bytes);
  }
  return out;
}

std::optional<fs::path> claude_path(const fs::path& projects, std::string_view id,
                                    std::string_view folder) {
  const std::string file_name = std::string(id) + ".jsonl";
  fs::path candidate = projects / project_folder_name(folder) / file_name;
  if (is_file(candidate)) return candidate;
  for (const fs::path& sub : subfolders(projects)) {
    candidate = sub / file_name;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<AgentSession> claude_session(const fs::path& file, std::int64_t modified) {
  if (!file.has_filename()) return std::nullopt;
  std::string id = core::utf8::to_valid(file.stem().native());
  if (!is_valid_chat_id(id)) return std::nullopt;

  const std::vector<core::json::Document> head = head_lines(file);
  if (head.empty()) return std::nullopt;

  std::optional<std::string> folder;
  for (const core::json::Document& doc : head) {
    if (const std::optional<std::string_view> cwd = string_of(doc.root(), "cwd")) {
      folder = std::string(*cwd);
      break;
    }
  }
  if (!folder) return std::nullopt;

  const std::vector<core::json::Document> tail = tail_lines(file);
  std::optional<std::string> chat_title = newest(tail, head, "ai-title", "aiTitle");
  if (!chat_title) chat_title = first_user_text(head);
  if (!chat_title) chat_title = newest(tail, head, "last-prompt", "lastPrompt");
  if (!chat_title) return std::nullopt;

  return AgentSession{.connector = {tool::ConnectorKind::claude},
                      .id = std::move(id),
                      .title = std::move(*chat_title),
                      .folder = std::move(*folder),
                      .updated_ms = modified};
}

}  // namespace lumivar::sessions
