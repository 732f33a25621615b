/*
 * Looks up one name per card with a single prepared statement that is reset and bound again for
 * each id. The query picks the earliest matching system message; the code then cuts off the
 * prefix, repairs the UTF-8 and trims what is left. get_speaker_names runs the same lookup on the
 * connection that with_user_read_conn passes in.
 */
#include "db/user_db/conversations/speaker_names.h"

#include <algorithm>
#include <string>

#include "core/utf8.h"
#include "db/user_db/connection.h"
#include "db/user_db/conversations/write.h"

namespace db::user_db::conversations {

Result<std::map<std::string, std::string>> read_speaker_names(
    platform::sqlite::Connection& connection, const std::vector<std::string>& conversation_ids) {
  BV_ASSIGN_OR_RETURN(
      auto query,
      connection.prepare("SELECT content FROM messages WHERE conversation_id = ?1 AND role = "
                         "'system' AND (source = ?2 OR source IS NULL) AND substr(content, 1, "
                         "?3) = ?4 ORDER BY timestamp ASC LIMIT 1"));
  std::map<std::string, std::string> names;
  const std::size_t count = std::min(conversation_ids.size(), max_speaker_name_ids);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& id = conversation_ids[i];
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this must
    // come before the binds.
    query.reset();
    BV_TRY(query.bind_text(1, id));
    BV_TRY(query.bind_text(2, card_message_source));
    // The prefix is ASCII: its length in characters is its length in bytes.
    BV_TRY(query.bind_int64(3, static_cast<std::int64_t>(verified_speaker_prefix.size())));
    BV_TRY(query.bind_text(4, verified_speaker_prefix));
    BV_ASSIGN_OR_RETURN(auto step, query.step());
    if (step != platform::sqlite::Step::row) continue;
    const std::string content = query.column_text(0);
    // The substr below throws when the text is shorter than the prefix; past this check it cannot
    // be.
    if (!content.starts_with(verified_speaker_prefix)) continue;
    const std::string name =
        core::utf8::to_valid(std::string_view(content).substr(verified_speaker_prefix.size()));
    const std::string_view trimmed = core::utf8::trim_white_space(name);
    // A blank name ends the search for this card: later messages are not tried, and the map gets
    // no key for it.
    if (trimmed.empty()) continue;
    names[id] = std::string(trimmed);
  }
  query.reset();
  return names;
}

Result<std::map<std::string, std::string>> get_speaker_names(
    const host::Host& host, const std::vector<std::string>& conversation_ids) {
  return connection::with_user_read_conn(host, [&](platform::sqlite::Connection& c) {
    return read_speaker_names(c, conversation_ids);
  });
}

}  // namespace db::user_db::conversations
