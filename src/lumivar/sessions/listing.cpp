/*
 * Merges the chats of the three agents into one list, and confirms single chats by id and folder.
 * list() collects from all agents first, then excludes, sorts, removes duplicates and cuts, and
 * each of these steps relies on the ones before it. find() takes at most one chat from candidate()
 * and checks it again itself, so the lookups per agent may be loose. claude_file() gives a path
 * only after find() has agreed.
 */
#include "lumivar/sessions/listing.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "lumivar/sessions/claude.h"
#include "lumivar/sessions/codex.h"
#include "lumivar/sessions/json_lines.h"
#include "lumivar/sessions/pi.h"

namespace lumivar::sessions {
namespace fs = std::filesystem;

namespace {

using Reader = std::function<std::optional<AgentSession>(const fs::path&, std::int64_t)>;

// The chat files of the project folders together, newest first, the first
// chat_file_limit of them read; chats of another folder are dropped after
// reading (the limit counts files read, not chats kept).
void read_newest(const std::vector<fs::path>& folders, const Reader& read,
                 std::optional<std::string_view> folder, std::vector<AgentSession>& out) {
  std::vector<std::pair<fs::path, std::int64_t>> files;
  for (const fs::path& dir : folders) {
    std::vector<std::pair<fs::path, std::int64_t>> found = jsonl_files(dir);
    files.insert(files.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  }
  // Each folder's files arrive sorted, but joined together they are not. Without this second sort
  // the cut below could keep old files of the first folder and lose newer ones of the last. With
  // 500 files, the 100 oldest are not opened.
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (files.size() > chat_file_limit) files.resize(chat_file_limit);
  for (const auto& [path, modified] : files) {
    std::optional<AgentSession> chat = read(path, modified);
    if (!chat) continue;
    if (folder && !same_folder(*folder, chat->folder)) continue;
    out.push_back(std::move(*chat));
  }
}

std::vector<fs::path> claude_project_folders(const Stores& stores,
                                             std::optional<std::string_view> folder) {
  if (folder) {
    // When the folder has a project folder of its own, only that one is searched; otherwise all of
    // them are. In both cases read_newest() still compares the folder recorded in each chat.
    fs::path own = stores.claude_projects / project_folder_name(*folder);
    std::error_code ec;
    if (fs::is_directory(own, ec)) return {std::move(own)};
  }
  return subfolders(stores.claude_projects);
}

std::optional<AgentSession> find_pi(const Stores& stores, std::string_view id) {
  // The leading "_" keeps an id from matching the end of a longer one: "b1" fits "x_b1.jsonl" but
  // not "x_ab1.jsonl".
  const std::string wanted_end = "_" + std::string(id) + ".jsonl";
  for (const fs::path& dir : subfolders(stores.pi_sessions)) {
    for (const auto& [path, modified] : jsonl_files(dir)) {
      if (!file_name_text(path).ends_with(wanted_end)) continue;
      // A file with the right name but no readable chat does not end the search. The id in its
      // header is not compared here; find() does that.
      if (std::optional<AgentSession> chat = pi_session(path, modified)) return chat;
    }
  }
  return std::nullopt;
}

std::optional<AgentSession> candidate(const Stores& stores, tool::Connector connector,
                                      std::string_view id, std::string_view folder) {
  switch (connector.kind) {
    case tool::ConnectorKind::claude: {
      const std::optional<fs::path> file = claude_path(stores.claude_projects, id, folder);
      if (!file) return std::nullopt;
      return claude_session(*file, modified_ms(*file));
    }
    case tool::ConnectorKind::codex: {
      // The database is asked first, and the rollout files are walked only when it has no chat for
      // the id. Of several rollout files the front one is the newest.
      std::vector<AgentSession> rows = codex_threads(stores.codex_home, id);
      if (!rows.empty()) return std::move(rows.front());
      std::vector<AgentSession> files = codex_rollouts(stores.codex_home / "sessions", id);
      if (!files.empty()) return std::move(files.front());
      return std::nullopt;
    }
    case tool::ConnectorKind::pi:
      return find_pi(stores, id);
  }
  return std::nullopt;
}

}  // namespace

std::vector<AgentSession> list(const Stores& stores, std::optional<std::string_view> folder) {
  std::vector<AgentSession> chats;
  read_newest(claude_project_folders(stores, folder), claude_session, folder, chats);
  std::vector<AgentSession> codex = codex_sessions(stores.codex_home, folder);
  chats.insert(chats.end(), std::make_move_iterator(codex.begin()),
               std::make_move_iterator(codex.end()));
  read_newest(subfolders(stores.pi_sessions), pi_session, folder, chats);

  // Excluded chats go before the cut, or they would take up places in the list.
  std::erase_if(chats, [&](const AgentSession& chat) { return stores.excludes(chat.folder); });
  // Sorting before the duplicates are removed makes the newest entry of a chat the one that stays:
  // with a database row at 2,000 and a rollout file at 3,000, the file's entry is kept. On equal
  // times the stable sort leaves the database row in front, as codex_sessions() lists it first.
  std::stable_sort(chats.begin(), chats.end(), [](const AgentSession& a, const AgentSession& b) {
    return a.updated_ms > b.updated_ms;
  });
  // The agent is part of the key, so two agents' chats with the same id both stay.
  std::set<std::pair<tool::ConnectorKind, std::string>> seen;
  std::erase_if(chats, [&](const AgentSession& chat) {
    return !seen.emplace(chat.connector.kind, chat.id).second;
  });
  // The cut comes last so that duplicates do not count: 130 entries with 40 repeats give 90 chats,
  // not fewer.
  if (chats.size() > list_limit) chats.resize(list_limit);
  return chats;
}

std::optional<AgentSession> find(const Stores& stores, tool::Connector connector,
                                 std::string_view id, std::string_view folder) {
  if (!is_valid_chat_id(id)) return std::nullopt;
  std::optional<AgentSession> chat = candidate(stores, connector, id, folder);
  // The id is compared once more because a candidate may have been picked by its file name, while
  // the id in the chat comes from the file's content.
  if (!chat || chat->id != id || !same_folder(chat->folder, folder) ||
      stores.excludes(chat->folder)) {
    return std::nullopt;
  }
  return chat;
}

std::optional<fs::path> claude_file(const Stores& stores, std::string_view id,
                                    std::string_view folder) {
  if (!find(stores, {tool::ConnectorKind::claude}, id, folder)) return std::nullopt;
  // The path is looked up anew after the check, so the result can still be absent if the file has
  // gone in between.
  return claude_path(stores.claude_projects, id, folder);
}

}  // namespace lumivar::sessions
