/*
 * Finds stored entries that contain a question's terms as substrings and returns each one as a
 * window with its neighbours' text. retrieve_grep_context drives it: the terms' variants become
 * LIKE patterns, the newest matching rows are scored in memory, and either the strongest or a
 * selection spread over time is kept. Each kept hit then gets at most one entry before it and one
 * after it under the same source condition. The shared connection's lock is held from before the
 * first query until the windows are built.
 */
#include "rag/grep.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "core/text_case.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "rag/grep_terms.h"
#include "rag/storage.h"

namespace rag::grep {
namespace sqlite = platform::sqlite;
namespace {

// Wide enough for (timestamp - earliest) x 3 over the whole 64-bit range.
__extension__ typedef __int128 Wide;

// Looked up as plain substrings of the lower-cased question, so a new marker must be in lower
// case.
constexpr std::array<std::string_view, 12> spread_markers = {
    "all mentions", "all places", "across",     "beginning", "earlier",      "end of",
    "evolve",       "history",    "throughout", "timeline",  "what changed", "whole"};

// `first` is the column of the id; speaker_id, text, timestamp, verified, meeting_id, entry_type
// and source_kind must follow in that order, as both SELECTs list them. A row with an unexpected
// column type gives nullopt, which the callers skip, so one odd row does not fail the retrieval.
// Only meeting_id may be null.
std::optional<models::ConversationEntry> read_entry_from(const sqlite::Statement& row, int first) {
  for (const int column : {first, first + 1, first + 2, first + 6, first + 7}) {
    if (row.column_type(column) != sqlite::ColumnType::text) return std::nullopt;
  }
  if (row.column_type(first + 3) != sqlite::ColumnType::integer) return std::nullopt;
  if (row.column_type(first + 4) != sqlite::ColumnType::integer) return std::nullopt;
  const std::int64_t verified = row.column_int64(first + 4);
  if (verified < std::numeric_limits<std::int32_t>::min() ||
      verified > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  const sqlite::ColumnType meeting_type = row.column_type(first + 5);
  if (meeting_type != sqlite::ColumnType::null && meeting_type != sqlite::ColumnType::text) {
    return std::nullopt;
  }
  models::ConversationEntry entry;
  entry.id = row.column_text(first);
  entry.speaker_id = row.column_text(first + 1);
  entry.text = row.column_text(first + 2);
  entry.timestamp = row.column_int64(first + 3);
  // Exactly 1 counts as verified; 0 and 2 both give false.
  entry.verified = verified == 1;
  if (meeting_type == sqlite::ColumnType::text) entry.meeting_id = row.column_text(first + 5);
  entry.entry_type = row.column_text(first + 6);
  entry.source_kind = row.column_text(first + 7);
  return entry;
}

// Lets one condition serve the query without the alias: "c.verified = 1" becomes "verified = 1".
// It drops every "c." it meets, even inside a literal or at the end of a longer name, so
// source_condition's texts must hold that pair only as the alias.
std::string strip_alias(std::string_view condition) {
  std::string out;
  for (std::size_t i = 0; i < condition.size(); ++i) {
    if (condition.substr(i, 2) == "c.") {
      ++i;
      continue;
    }
    out += condition[i];
  }
  return out;
}

bool wants_spread(std::string_view question) {
  const std::string lower = core::text::to_lower(question);
  return std::any_of(spread_markers.begin(), spread_markers.end(),
                     [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

// `hits` must not be empty, as front() is read at once; the caller comes here only with more hits
// than it wants. They arrive strongest first, and the result leaves oldest first.
std::vector<GrepConversationHit> spread_over_time(const std::vector<GrepConversationHit>& hits,
                                                  std::size_t limit) {
  std::int64_t earliest = hits.front().entry.timestamp;
  std::int64_t latest = earliest;
  for (const GrepConversationHit& hit : hits) {
    earliest = std::min(earliest, hit.entry.timestamp);
    latest = std::max(latest, hit.entry.timestamp);
  }
  // Two 64-bit timestamps can lie further apart than a 64-bit integer holds, so the difference is
  // taken in Wide and capped.
  const auto span = static_cast<std::int64_t>(std::min<Wide>(
      static_cast<Wide>(latest) - earliest, std::numeric_limits<std::int64_t>::max()));
  std::array<std::vector<const GrepConversationHit*>, 3> buckets;
  for (const GrepConversationHit& hit : hits) {
    // With a span of 0 or 1 there are no thirds to speak of, and every hit goes to the middle
    // bucket.
    std::size_t bucket = 1;
    if (span >= 2) {
      const Wide offset = static_cast<Wide>(hit.entry.timestamp) - earliest;
      // With earliest 0 and latest 8, offsets 0 to 2 give 0, 3 to 5 give 1 and 6 to 8 give 2. The
      // + 1 keeps the latest hit out of a fourth bucket; the cap at 2 below is for a capped span,
      // where the quotient can be larger.
      const Wide b = offset * 3 / (static_cast<Wide>(span) + 1);
      bucket = static_cast<std::size_t>(std::min<Wide>(b, 2));
    }
    buckets[bucket].push_back(&hit);
  }
  std::vector<GrepConversationHit> chosen;
  std::set<std::string> taken;
  std::array<std::size_t, 3> next{0, 0, 0};
  bool any = true;
  // Each round takes the strongest remaining hit of each bucket, so no period crowds out the
  // others while they still have hits. With bucket sizes 5, 1 and 0 and a limit of 4, the picks
  // come from buckets 0, 1, 0, 0. A repeated id uses up its turn without being added.
  while (chosen.size() < limit && any) {
    any = false;
    for (std::size_t b = 0; b < 3 && chosen.size() < limit; ++b) {
      if (next[b] >= buckets[b].size()) continue;
      any = true;
      const GrepConversationHit* hit = buckets[b][next[b]++];
      if (taken.insert(hit->entry.id).second) chosen.push_back(*hit);
    }
  }
  for (const GrepConversationHit& hit : hits) {
    if (chosen.size() >= limit) break;
    if (taken.insert(hit.entry.id).second) chosen.push_back(hit);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const GrepConversationHit& a, const GrepConversationHit& b) {
                     if (a.entry.timestamp != b.entry.timestamp) {
                       return a.entry.timestamp < b.entry.timestamp;
                     }
                     return a.rowid < b.rowid;
                   });
  return chosen;
}

}  // namespace

// Makes LIKE's wildcards literal: 50%_a becomes 50\%\_a. The backslash is escaped too, because the
// query names it as the ESCAPE character.
std::string escape_like(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

float score_grep_hit(std::string_view text, const std::vector<std::vector<std::string>>& groups) {
  const std::string lower = core::text::to_lower(text);
  float score = 0.0F;
  for (const std::vector<std::string>& group : groups) {
    const bool found = std::any_of(group.begin(), group.end(), [&](const std::string& form) {
      return lower.find(form) != std::string::npos;
    });
    if (found) {
      // A group counts once however many of its forms occur. The length of its first form only
      // separates hits with equally many groups: a six-character term gives 20.06, and terms of
      // four and six characters give 40.10.
      score += 20.0F + static_cast<float>(core::utf8::char_count(group.front())) / 100.0F;
    }
  }
  return score;
}

std::vector<std::string> collect_terms(std::string_view question,
                                       const std::vector<std::string>& extra_terms) {
  std::vector<std::string> terms = grep_terms::extract_grep_terms(question);
  for (const std::string& extra : extra_terms) {
    std::string term = core::text::to_lower(core::utf8::trim_white_space(extra));
    // Counted in characters after trimming, so a single accented letter is dropped although it
    // takes two bytes.
    if (core::utf8::char_count(term) < 2) continue;
    if (std::find(terms.begin(), terms.end(), term) == terms.end())
      terms.push_back(std::move(term));
  }
  // The question's own terms come first, so the extra ones are cut first.
  if (terms.size() > max_terms) terms.resize(max_terms);
  return terms;
}

// The exclusion is tested first, so it decides the condition even when a meeting is given as well.
// The result goes into SQL as it stands and must therefore stay fixed text; the ids themselves are
// bound by the caller.
std::string source_condition(const std::optional<std::string>& meeting_id,
                             const std::optional<std::string>& exclude_meeting_id) {
  if (exclude_meeting_id.has_value()) return "c.source_kind = 'transcript' AND c.verified = 1";
  if (meeting_id.has_value()) {
    return "(c.source_kind = 'transcript' OR (c.source_kind = 'user_prompt' AND c.speaker_id = "
           "'brisvale-local-user'))";
  }
  return "c.source_kind IN ('transcript', 'user_prompt')";
}

// Neighbours come from the hit's meeting, or from the same speaker when it has no meeting. Inside
// a meeting the speaker is not restricted, so a window may hold other people's words.
Result<std::vector<models::ConversationEntry>> adjacent_conversation_entries(
    sqlite::Connection& connection, const GrepConversationHit& hit, bool before,
    std::string_view condition) {
  std::string sql =
      "SELECT rowid, id, speaker_id, text, timestamp, verified, meeting_id, entry_type, "
      "source_kind FROM rag_entries WHERE " +
      std::string(condition) + " AND ";
  sql += hit.entry.meeting_id.has_value() ? "meeting_id = ?1" : "speaker_id = ?1";
  // The rowid orders entries that share a timestamp; without it such a neighbour would be passed
  // over. Descending order before the hit and ascending order after it make the single row read
  // the nearest one.
  sql += before ? " AND (timestamp < ?2 OR (timestamp = ?3 AND rowid < ?4)) ORDER BY timestamp "
                  "DESC, rowid DESC "
                : " AND (timestamp > ?2 OR (timestamp = ?3 AND rowid > ?4)) ORDER BY timestamp "
                  "ASC, rowid ASC ";
  sql += " LIMIT ?5";
  BV_ASSIGN_OR_RETURN(sqlite::Statement query, connection.prepare(sql));
  BV_TRY(query.bind_text(1, hit.entry.meeting_id.value_or(hit.entry.speaker_id)));
  BV_TRY(query.bind_int64(2, hit.entry.timestamp));
  BV_TRY(query.bind_int64(3, hit.entry.timestamp));
  BV_TRY(query.bind_int64(4, hit.rowid));
  BV_TRY(query.bind_int64(5, 1));
  std::vector<models::ConversationEntry> out;
  while (true) {
    const Result<sqlite::Step> step = query.step();
    // A failing step ends the reading as the last row does, and what was read so far is returned.
    if (!step.has_value() || *step == sqlite::Step::done) break;
    if (std::optional<models::ConversationEntry> entry = read_entry_from(query, 1)) {
      out.push_back(std::move(*entry));
    }
  }
  return out;
}

Result<std::vector<models::ConversationEntry>> retrieve_grep_context(
    const std::optional<std::string>& speaker_id, const std::optional<std::string>& meeting_id,
    const std::optional<std::string>& exclude_meeting_id, std::string_view question,
    std::uint64_t limit, const std::vector<std::string>& extra_terms) {
  if (limit == 0) return std::vector<models::ConversationEntry>{};
  const std::vector<std::string> terms = collect_terms(question, extra_terms);
  if (terms.empty()) return std::vector<models::ConversationEntry>{};

  // Declared before the statement, so the statement is destroyed while the lock is still held.
  storage::ConnectionLock lock = storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::sqlite_not_initialized));

  std::vector<std::vector<std::string>> groups;
  for (const std::string& term : terms) groups.push_back(grep_terms::term_variants(term));

  const std::string condition = source_condition(meeting_id, exclude_meeting_id);
  std::vector<std::string> values;
  std::string likes;
  for (const std::vector<std::string>& group : groups) {
    for (const std::string& form : group) {
      if (!likes.empty()) likes += " OR ";
      // A bare ? takes the next free number, so these are ?1 to ?n in the order of `values`. The
      // numbered parameters below rely on this: each value is pushed first, and values.size() is
      // then its number.
      likes += "LOWER(c.text) LIKE ? ESCAPE '\\'";
      values.push_back("%" + escape_like(form) + "%");
    }
  }
  std::string sql =
      "SELECT c.rowid, c.id, c.speaker_id, c.text, c.timestamp, c.verified, c.meeting_id, "
      "c.entry_type, c.source_kind FROM rag_entries c WHERE " +
      condition + " AND (" + likes + ")";
  // A speaker takes precedence: when both ids are given, the meeting does not narrow the rows
  // here.
  if (speaker_id.has_value()) {
    values.push_back(*speaker_id);
    sql += fmt::format(" AND c.speaker_id = ?{}", values.size());
  } else if (meeting_id.has_value()) {
    values.push_back(*meeting_id);
    sql += fmt::format(" AND c.meeting_id = ?{}", values.size());
  }
  if (exclude_meeting_id.has_value()) {
    values.push_back(*exclude_meeting_id);
    // In SQL a comparison with null is not true, so entries without a meeting drop out too. Every
    // remaining hit thus has another meeting, and so do its neighbours, which is why their query
    // needs no exclusion.
    sql += fmt::format(" AND c.meeting_id != ?{}", values.size());
  }
  // Scoring happens after the query, so more rows than wanted are fetched: a limit of 3 reads up
  // to 40, a limit of 10 up to 80. The product saturates instead of wrapping, and is capped again
  // below because the bound value is signed.
  const std::uint64_t row_limit =
      std::max<std::uint64_t>(40, limit > std::numeric_limits<std::uint64_t>::max() / 8
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : limit * 8);
  sql += fmt::format(" ORDER BY c.timestamp DESC, c.rowid DESC LIMIT ?{}", values.size() + 1);

  BV_ASSIGN_OR_RETURN(sqlite::Statement query, connection->prepare(sql));
  for (std::size_t i = 0; i < values.size(); ++i) {
    BV_TRY(query.bind_text(static_cast<int>(i + 1), values[i]));
  }
  BV_TRY(query.bind_int64(static_cast<int>(values.size() + 1),
                          static_cast<std::int64_t>(std::min<std::uint64_t>(
                              row_limit, std::numeric_limits<std::int64_t>::max()))));
  std::vector<GrepConversationHit> hits;
  while (true) {
    const Result<sqlite::Step> step = query.step();
    if (!step.has_value() || *step == sqlite::Step::done) break;
    if (query.column_type(0) != sqlite::ColumnType::integer) continue;
    std::optional<models::ConversationEntry> entry = read_entry_from(query, 1);
    if (!entry.has_value()) continue;
    const float score = score_grep_hit(entry->text, groups);
    hits.push_back({std::move(*entry), query.column_int64(0), score});
  }
  // Equal scores put the newer entry first, then the larger rowid.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const GrepConversationHit& a, const GrepConversationHit& b) {
                     if (a.score != b.score) return a.score > b.score;
                     if (a.entry.timestamp != b.entry.timestamp) {
                       return a.entry.timestamp > b.entry.timestamp;
                     }
                     return a.rowid > b.rowid;
                   });
  const auto wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max()));
  std::vector<GrepConversationHit> chosen;
  // Without surplus hits there is nothing to choose between, and they stay in order of strength
  // even for a question that asks for a spread.
  if (wants_spread(question) && hits.size() > wanted) {
    chosen = spread_over_time(hits, wanted);
  } else {
    chosen.assign(hits.begin(),
                  hits.begin() + static_cast<std::ptrdiff_t>(std::min(wanted, hits.size())));
  }

  const std::string neighbour_condition = strip_alias(condition);
  std::vector<models::ConversationEntry> windows;
  for (const GrepConversationHit& hit : chosen) {
    BV_ASSIGN_OR_RETURN(std::vector<models::ConversationEntry> previous,
                        adjacent_conversation_entries(*connection, hit, true, neighbour_condition));
    BV_ASSIGN_OR_RETURN(
        std::vector<models::ConversationEntry> following,
        adjacent_conversation_entries(*connection, hit, false, neighbour_condition));
    std::string text;
    const auto add = [&text](const models::ConversationEntry& e) {
      if (!text.empty()) text += ' ';
      text += fmt::format("[Speaker: {}] {}", e.speaker_id, e.text);
    };
    for (const models::ConversationEntry& e : previous) add(e);
    add(hit.entry);
    for (const models::ConversationEntry& e : following) add(e);
    // The window keeps the hit's id, timestamp and other fields; only the text is widened, with
    // the entries in time order and each one labelled with its speaker. Neighbouring hits can give
    // windows that share entries.
    models::ConversationEntry window = hit.entry;
    window.text = std::move(text);
    windows.push_back(std::move(window));
  }
  if (!windows.empty()) {
    logging::write("[RAG Storage] grep retrieved {} context windows (terms={})", windows.size(),
                   fmt::join(terms, ", "));
  }
  return windows;
}

}  // namespace rag::grep
