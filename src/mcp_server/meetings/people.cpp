/*
 * Answers who took part in a meeting by joining two sources: the names linked to its voices and
 * its metadata row. A missing metadata row is not an error; it leaves the main participant null
 * and the other names empty. Because of that, participants cannot show that an id is unknown, and
 * its callers look for the card first, through meeting_exists or a query of their own.
 */
#include "mcp_server/meetings/people.h"

#include <optional>
#include <utility>
#include <vector>

#include "db/user_db/speaker_links.h"
#include "platform/sqlite/sqlite.h"

namespace mcp_server::meetings {
namespace {

// The stored list of other participants, or none unless it is a JSON array
// whose every element is a string.
std::vector<std::string> stored_names(const std::optional<std::string>& text) {
  std::vector<std::string> names;
  if (!text.has_value()) return names;
  // The last argument turns parser exceptions off; malformed text comes back as a discarded value,
  // which the next line treats as no names.
  const nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return names;
  for (const nlohmann::json& item : parsed) {
    // One element of another type drops the whole list, names already collected included: ["Ana",
    // 3] gives none, not "Ana".
    if (!item.is_string()) return {};
    names.push_back(item.get<std::string>());
  }
  return names;
}

}  // namespace

Result<Existence> meeting_exists(platform::sqlite::Connection& connection,
                                 std::string_view meeting_id) {
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query,
                      connection.prepare("SELECT 1 FROM conversations WHERE id = ?1"));
  BV_TRY(query.bind_text(1, meeting_id));
  BV_ASSIGN_OR_RETURN(const platform::sqlite::Step step, query.step());
  // Only a query that ran without a row means missing. A database failure leaves earlier as an
  // error, so it is not mistaken for an unknown id.
  return step == platform::sqlite::Step::row ? Existence::exists : Existence::missing;
}

Result<std::map<std::string, std::string>> cluster_names(platform::sqlite::Connection& connection,
                                                         std::string_view meeting_id) {
  return db::user_db::speaker_links::meeting_cluster_names_row(connection, meeting_id);
}

Result<nlohmann::json> participants(platform::sqlite::Connection& connection,
                                    std::string_view meeting_id) {
  BV_ASSIGN_OR_RETURN(const auto voices, cluster_names(connection, meeting_id));
  BV_ASSIGN_OR_RETURN(
      platform::sqlite::Statement query,
      connection.prepare("SELECT main_participant_name, other_participants FROM "
                         "meeting_participant_metadata WHERE conversation_id = ?1"));
  BV_TRY(query.bind_text(1, meeting_id));
  BV_ASSIGN_OR_RETURN(const platform::sqlite::Step step, query.step());
  nlohmann::json main = nullptr;
  std::vector<std::string> others;
  if (step == platform::sqlite::Step::row) {
    // A NULL name keeps the JSON null set above, so clients can tell it from a stored text.
    if (!query.is_null(0)) main = query.column_text(0);
    std::optional<std::string> stored;
    if (!query.is_null(1)) stored = query.column_text(1);
    others = stored_names(stored);
  }
  // The map is ordered by voice id in byte order, as the answer lists them.
  nlohmann::json named = nlohmann::json::array();
  // Byte order is not numeric order: voices R1, R2 and R10 are listed as R1, R10, R2.
  for (const auto& [tag, name] : voices) named.push_back({{"name", name}, {"speaker_tag", tag}});
  return nlohmann::json{{"main_participant", std::move(main)},
                        {"named_voices", std::move(named)},
                        {"note", participants_note},
                        {"other_participants", std::move(others)}};
}

}  // namespace mcp_server::meetings
