/*
 * Builds one chat from the head of its file: the header record gives id and folder, then the
 * records are walked until a user message yields a title.
 */
#include "lumivar/sessions/pi.h"

#include <string>
#include <vector>

#include "lumivar/sessions/json_lines.h"
#include "lumivar/sessions/records.h"
#include "lumivar/sessions/titles.h"

namespace lumivar::sessions {

std::optional<AgentSession> pi_session(const std::filesystem::path& file, std::int64_t modified) {
  const std::vector<core::json::Document> records = head_lines(file);
  if (records.empty()) return std::nullopt;

  const core::json::Value header = records.front().root();
  // `id` and `cwd` are views into the first record, so `records` must stay alive and unchanged
  // until they are copied into the answer.
  const std::optional<std::string_view> id = string_of(header, "id");
  const std::optional<std::string_view> cwd = string_of(header, "cwd");
  if (!has_type(header, "session") || !id || !is_valid_chat_id(*id) || !cwd) return std::nullopt;

  // Only the records of the head are walked; a chat whose first user message lies beyond
  // head_bytes is not listed.
  for (const core::json::Document& doc : records) {
    const core::json::Value record = doc.root();
    if (!has_type(record, "message")) continue;
    const std::optional<core::json::Value> message = member(record, "message");
    if (!message) continue;
    const std::optional<std::string_view> role = string_of(*message, "role");
    if (!role || *role != "user") continue;
    const std::optional<core::json::Value> content = member(*message, "content");
    if (!content) continue;
    // A user message that gives no text does not end the walk, so a later one can still supply the
    // title.
    if (std::optional<std::string> text = user_text(*content)) {
      return AgentSession{.connector = {tool::ConnectorKind::pi},
                          .id = std::string(*id),
                          .title = std::move(*text),
                          .folder = std::string(*cwd),
                          .updated_ms = modified};
    }
  }
  return std::nullopt;
}

}  // namespace lumivar::sessions
