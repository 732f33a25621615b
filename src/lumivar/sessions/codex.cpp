#include "lumivar/sessions/codex.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <system_error>
#include <utility>

#include "core/utf8.h"
#include "lumivar/sessions/json_lines.h"
#include "lumivar/sessions/records.h"
#include "lumivar/sessions/stores.h"
#include "lumivar/sessions/titles.h"
#include "lumivar/tool/connector.h"
#include "platform/sqlite/sqlite.h"

namespace lumivar::sessions {
namespace fs = std::filesystem;
namespace sqlite = platform::sqlite;

namespace {

// Times below this are seconds: 100,000,000,000 s is the year 5138, while as
// milliseconds it is early 1973, before any chat was recorded.
constexpr std::int64_t seconds_below = 100'000'000'000;

// The number of a threads database file name, or nothing.
std::optional<std::uint64_t> database_number(std::string_view name) {
  constexpr std::string_view prefix = "state_";
  constexpr std::string_view suffix = ".sqlite";
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return value;
}

// Column values of one row, by the first result column of each name; a
// missing column, or a value of another storage class, is absent.
class Row {
 public:
  explicit Row(const sqlite::Statement& statement) : statement_(statement) {
    for (int i = statement.column_count() - 1; i >= 0; --i) columns_[statement.column_name(i)] = i;
  }

  std::optional<std::int64_t> integer(std::string_view name) const {
    const std::optional<int> column = find(name);
    if (!column || statement_.column_type(*column) != sqlite::ColumnType::integer) {
      return std::nullopt;
    }
    return statement_.column_int64(*column);
  }

  // Non-blank text only.
  std::optional<std::string> text(std::string_view name) const {
    const std::optional<int> column = find(name);
    if (!column || statement_.column_type(*column) != sqlite::ColumnType::text) {
      return std::nullopt;
    }
    std::string value = statement_.column_text(*column);
    if (core::utf8::is_blank(value)) return std::nullopt;
    return value;
  }

 private:
  std::optional<int> find(std::string_view name) const {
    const auto it = columns_.find(name);
    if (it == columns_.end()) return std::nullopt;
    return it->second;
  }

  const sqlite::Statement& statement_;
  std::map<std::string, int, std::less<>> columns_;
};

std::optional<AgentSession> thread_chat(const Row& row) {
  std::int64_t updated = 0;
  if (const std::optional<std::int64_t> ms = row.integer("updated_at_ms"); ms && *ms > 0) {
    updated = *ms;
  } else if (const std::optional<std::int64_t> at = row.integer("updated_at")) {
    // Saturates instead of overflowing on a nonsense negative time.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min() / 1'000;
    updated = *at >= seconds_below ? *at : std::max(*at, lowest) * 1'000;
  }
  std::optional<std::string> id = row.text("id");
  if (!id || !is_valid_chat_id(*id)) return std::nullopt;
  if (const std::optional<std::int64_t> archived = row.integer("archived"); archived && *archived) {
    return std::nullopt;
  }
  std::optional<std::string> cwd = row.text("cwd");
  if (!cwd) return std::nullopt;
  std::string chat_title(untitled_chat);
  for (const std::string_view column : {"name", "title", "preview", "first_user_message"}) {
    if (const std::optional<std::string> text = row.text(column)) {
      chat_title = title(*text);
      break;
    }
  }
  return AgentSession{.connector = {tool::ConnectorKind::codex},
                      .id = std::move(*id),
                      .title = std::move(chat_title),
                      .folder = std::move(*cwd),
                      .updated_ms = updated};
}

std::optional<std::string> rollout_title(const std::vector<core::json::Document>& records) {
  for (const core::json::Document& doc : records) {
    const core::json::Value record = doc.root();
    const std::optional<core::json::Value> payload = member(record, "payload");
    if (!payload || !string_of(record, "type") || !string_of(*payload, "type")) continue;
    std::optional<core::json::Value> content;
    if (has_type(record, "event_msg") && has_type(*payload, "user_message")) {
      content = member(*payload, "message");
    } else if (has_type(record, "response_item") && has_type(*payload, "message")) {
      const std::optional<std::string_view> role = string_of(*payload, "role");
      if (role && *role == "user") content = member(*payload, "content");
    }
    if (!content) continue;
    if (std::optional<std::string> text = user_text(*content)) return text;
  }
  return std::nullopt;
}

std::optional<AgentSession> rollout_chat(const fs::path& file, std::int64_t modified) {
  const std::vector<core::json::Document> records = head_lines(file);
  if (records.empty()) return std::nullopt;
  const auto meta = std::find_if(records.begin(), records.end(), [](const auto& doc) {
    return has_type(doc.root(), "session_meta");
  });
  if (meta == records.end()) return std::nullopt;
  const std::optional<core::json::Value> payload = member(meta->root(), "payload");
  if (!payload) return std::nullopt;
  const std::optional<std::string_view> id = string_of(*payload, "id");
  const std::optional<std::string_view> cwd = string_of(*payload, "cwd");
  if (!id || !is_valid_chat_id(*id) || !cwd) return std::nullopt;
  std::optional<std::string> text = rollout_title(records);
  return AgentSession{.connector = {tool::ConnectorKind::codex},
                      .id = std::string(*id),
                      .title = text ? std::move(*text) : std::string(untitled_chat),
                      .folder = std::string(*cwd),
                      .updated_ms = modified};
}

}  // namespace

std::optional<fs::path> codex_database(const fs::path& codex_home) {
  std::optional<fs::path> best;
  std::uint64_t best_number = 0;
  std::error_code ec;
  fs::directory_iterator it(codex_home, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::optional<std::uint64_t> number = database_number(file_name_text(it->path()));
    if (!number) continue;
    if (!best || *number >= best_number) {
      best = it->path();
      best_number = *number;
    }
  }
  return best;
}

std::vector<AgentSession> codex_threads(const fs::path& codex_home,
                                        std::optional<std::string_view> id) {
  std::vector<AgentSession> out;
  const std::optional<fs::path> database = codex_database(codex_home);
  if (!database) return out;
  sqlite::Options options;
  options.mode = sqlite::OpenMode::read_only;
  options.confinement = sqlite::Confinement::caller;
  Result<sqlite::Connection> db = sqlite::Connection::open(*database, options);
  if (!db.has_value()) return out;
  Result<sqlite::Statement> query =
      db->prepare(id ? "SELECT * FROM threads WHERE id = ?1" : "SELECT * FROM threads");
  if (!query.has_value()) return out;
  if (id && !query->bind_text(1, *id).has_value()) return out;
  for (;;) {
    const Result<sqlite::Step> step = query->step();
    if (!step.has_value() || *step == sqlite::Step::done) break;
    if (std::optional<AgentSession> chat = thread_chat(Row(*query)))
      out.push_back(std::move(*chat));
  }
  return out;
}

std::vector<AgentSession> codex_rollouts(const fs::path& folder,
                                         std::optional<std::string_view> id) {
  std::optional<std::string> wanted_end;
  if (id) wanted_end = "-" + std::string(*id) + ".jsonl";
  std::vector<std::pair<fs::path, std::int64_t>> files;
  std::vector<std::pair<fs::path, int>> stack{{folder, 0}};
  while (!stack.empty()) {
    const auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& path = it->path();
      std::error_code type_ec;
      if (fs::is_directory(path, type_ec)) {
        if (depth < rollout_depth) stack.emplace_back(path, depth + 1);
        continue;
      }
      const std::string name = file_name_text(path);
      if (!name.starts_with("rollout-") || !name.ends_with(".jsonl")) continue;
      if (wanted_end && !name.ends_with(*wanted_end)) continue;
      files.emplace_back(path, modified_ms(path));
    }
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (files.size() > rollout_file_limit) files.resize(rollout_file_limit);
  std::vector<AgentSession> out;
  for (const auto& [path, modified] : files) {
    if (std::optional<AgentSession> chat = rollout_chat(path, modified)) {
      out.push_back(std::move(*chat));
    }
  }
  return out;
}

std::vector<AgentSession> codex_sessions(const fs::path& codex_home,
                                         std::optional<std::string_view> folder) {
  std::vector<AgentSession> all = codex_threads(codex_home, std::nullopt);
  std::vector<AgentSession> rollouts = codex_rollouts(codex_home / "sessions", std::nullopt);
  all.insert(all.end(), std::make_move_iterator(rollouts.begin()),
             std::make_move_iterator(rollouts.end()));
  if (!folder) return all;
  std::erase_if(all, [&](const AgentSession& chat) { return !same_folder(*folder, chat.folder); });
  return all;
}

std::set<std::string> codex_chat_ids(std::string_view folder) {
  std::set<std::string> ids;
  for (AgentSession& chat : codex_sessions(tool::codex_home(), folder)) {
    ids.insert(std::move(chat.id));
  }
  return ids;
}

std::optional<std::string> new_codex_chat(const std::vector<AgentSession>& chats,
                                          const std::set<std::string>& known,
                                          std::string_view source) {
  const AgentSession* best = nullptr;
  for (const AgentSession& chat : chats) {
    if (chat.id == source || known.contains(chat.id)) continue;
    if (best == nullptr || chat.updated_ms >= best->updated_ms) best = &chat;
  }
  if (best == nullptr) return std::nullopt;
  return best->id;
}

}  // namespace lumivar::sessions
