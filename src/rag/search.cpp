/*
 * Answers two kinds of question from the stored entries. search_meetings embeds the query, runs a
 * vector leg and a full-text leg, fuses both lists, folds the fused entries into one accumulator
 * per meeting and then looks up each meeting's conversation row under the connection lock. The
 * decision searches share search_decisions_via_vec_storage, which uses the vector leg alone; one
 * wrapper adds a log line, the other also removes entries that repeat the query. An embedding in
 * the hash space switches the vector leg off in both kinds.
 */
#include "rag/search.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/text_case.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "rag/embedding.h"
#include "rag/preview.h"
#include "rag/rrf.h"
#include "rag/storage.h"
#include "rag/vec_storage.h"

namespace rag::retrieval {
namespace sqlite = platform::sqlite;
namespace {

// What one meeting gathers from its fused entries: snippet and score come from the first entry
// met, the two flags are or-ed over all of them.
struct Accumulator {
  std::string snippet;
  float score = 0.0F;
  bool by_vector = false;
  bool by_text = false;
};

// Lower-cases, then trims, so that texts differing in case or outer white space compare equal. The
// std::string is built within the same expression because the trimmed view points into the
// lower-cased temporary.
std::string normalise(std::string_view text) {
  return std::string(core::utf8::trim_white_space(core::text::to_lower(text)));
}

}  // namespace

Result<std::vector<models::MeetingSearchHit>> search_meetings(std::string_view query,
                                                              std::uint64_t limit) {
  const std::string_view trimmed = core::utf8::trim_white_space(query);
  if (trimmed.empty()) return std::vector<models::MeetingSearchHit>{};
  BV_ASSIGN_OR_RETURN(const embedding::Embedding embedding, embedding::embed_text(trimmed));
  // Without the sentence model the meaning leg has nothing to say (the hash
  // fallback's nearest entries are any entries); with it, entries below the
  // similarity floor are no match of the query.
  Result<std::vector<vec_storage::ScoredEntry>> dense = std::vector<vec_storage::ScoredEntry>{};
  if (embedding.space != embedding::hash_space) {
    dense = vec_storage::search_vec_global_filtered(embedding.values, meeting_search_candidates, {},
                                                    {}, {});
  } else {
    logging::write("[RAG] meeting search: vector leg off, no working sentence model");
  }
  // A failed leg fails the whole search; the other leg's results are not returned alone.
  if (!dense.has_value()) {
    return error(fmt::format("meeting search dense leg failed: {}", dense.error()));
  }
  // The floor has to be applied before fusion, since fused scores come from ranks and are no
  // longer similarities. The negated comparison also removes a NaN score, which a plain "less
  // than" test would keep.
  std::erase_if(*dense, [](const vec_storage::ScoredEntry& hit) {
    return !(hit.score >= meeting_search_min_similarity);
  });
  Result<std::vector<vec_storage::ScoredEntry>> sparse =
      vec_storage::search_fts_global_filtered(trimmed, meeting_search_candidates, {}, {}, {});
  if (!sparse.has_value()) {
    return error(fmt::format("meeting search sparse leg failed: {}", sparse.error()));
  }
  // The ids are noted before the two lists are moved into fuse_rrf; match_type is worked out from
  // them later.
  std::set<std::string> vector_ids;
  std::set<std::string> text_ids;
  for (const auto& hit : *dense) vector_ids.insert(hit.entry.id);
  for (const auto& hit : *sparse) text_ids.insert(hit.entry.id);
  const std::vector<vec_storage::ScoredEntry> fused =
      rrf::fuse_rrf(std::move(*dense), std::move(*sparse));
  if (fused.empty()) return std::vector<models::MeetingSearchHit>{};

  std::map<std::string, Accumulator> meetings;
  // Keeps the order of the fused list, which the map, sorted by meeting id, loses. Meetings with
  // equal scores stay in this order through the stable sort.
  std::vector<std::string> first_seen;
  for (const vec_storage::ScoredEntry& hit : fused) {
    if (!hit.entry.meeting_id.has_value() || core::utf8::is_blank(*hit.entry.meeting_id)) continue;
    const std::string& meeting = *hit.entry.meeting_id;
    auto [it, inserted] = meetings.try_emplace(meeting);
    if (inserted) {
      first_seen.push_back(meeting);
      it->second.snippet = preview_str(hit.entry.text, snippet_chars);
      it->second.score = hit.score;
    }
    // The flags count across entries: a meeting with one entry found by vector and a different one
    // found by text ends up as "hybrid", though no single entry was in both lists.
    it->second.by_vector = it->second.by_vector || vector_ids.contains(hit.entry.id);
    it->second.by_text = it->second.by_text || text_ids.contains(hit.entry.id);
  }

  std::vector<models::MeetingSearchHit> hits;
  {
    storage::ConnectionLock lock = storage::lock_connection();
    sqlite::Connection* connection = lock.get();
    if (connection == nullptr) return error(std::string(storage::sqlite_not_initialized));
    BV_ASSIGN_OR_RETURN(sqlite::Statement card,
                        connection->prepare("SELECT id, title, updated_at FROM conversations WHERE "
                                            "meeting_id = ?1 LIMIT 1"));
    for (const std::string& meeting : first_seen) {
      // SQLite refuses new bindings on a statement that has been stepped to a row and not reset.
      card.reset();
      BV_TRY(card.bind_text(1, meeting));
      BV_ASSIGN_OR_RETURN(const sqlite::Step step, card.step());
      // A meeting without a conversations row has no card to show and is dropped. The limit is
      // applied after this loop, so such a meeting takes no place among the results.
      if (step != sqlite::Step::row) continue;
      const Accumulator& acc = meetings[meeting];
      models::MeetingSearchHit hit;
      hit.conversation_id = card.column_text(0);
      hit.title = card.column_text(1);
      hit.updated_at = card.column_int64(2);
      hit.snippet = acc.snippet;
      hit.score = acc.score;
      hit.match_type = acc.by_vector && acc.by_text ? "hybrid"
                       : acc.by_vector              ? "semantic"
                                                    : "keyword";
      hits.push_back(std::move(hit));
    }
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return a.score > b.score; });
  if (hits.size() > limit) hits.resize(static_cast<std::size_t>(limit));
  return hits;
}

Result<std::vector<models::DecisionMatch>> search_decisions_via_vec_storage(std::string_view query,
                                                                            std::uint64_t limit,
                                                                            float threshold) {
  BV_ASSIGN_OR_RETURN(const embedding::Embedding embedding, embedding::embed_text(query));
  // Similarity needs the sentence model: the hash fallback finds no decision.
  if (embedding.space == embedding::hash_space) return std::vector<models::DecisionMatch>{};
  Result<std::vector<vec_storage::ScoredEntry>> hits = vec_storage::search_vec_global_filtered(
      embedding.values, limit, {}, {}, std::vector<std::string>{"decision", "action_item"});
  if (!hits.has_value()) {
    return error(fmt::format("vec_storage decision search failed: {}", hits.error()));
  }
  std::vector<models::DecisionMatch> out;
  for (vec_storage::ScoredEntry& hit : *hits) {
    if (hit.score >= threshold) out.push_back({std::move(hit.entry), hit.score, std::nullopt});
  }
  return out;
}

Result<std::vector<models::DecisionMatch>> retrieve_decisions_global(
    std::string_view query, const std::optional<std::string>& /*speaker_id*/, std::uint64_t limit,
    float threshold) {
  BV_ASSIGN_OR_RETURN(std::vector<models::DecisionMatch> matches,
                      search_decisions_via_vec_storage(query, limit, threshold));
  logging::write("[RAG Storage] sqlite-vec returned {} global decisions (threshold: {:.2f})",
                 matches.size(), threshold);
  return matches;
}

// Compares by normalised text alone: for the query " Ship Friday" an entry "ship friday" is
// dropped, whichever meeting it belongs to. Dropped entries are not replaced, so the result can be
// shorter than `limit`.
Result<std::vector<models::DecisionMatch>> retrieve_similar_decisions(
    std::string_view /*meeting_id*/, std::string_view query, std::uint64_t limit, float threshold) {
  BV_ASSIGN_OR_RETURN(std::vector<models::DecisionMatch> matches,
                      search_decisions_via_vec_storage(query, limit, threshold));
  const std::string normalised = normalise(query);
  std::vector<models::DecisionMatch> kept;
  for (models::DecisionMatch& match : matches) {
    const std::string entry_text = normalise(match.entry.text);
    if (entry_text == normalised) {
      logging::write("[RAG Storage] Filtered out self-match: query='{}' matches entry='{}'",
                     normalised, entry_text);
      continue;
    }
    kept.push_back(std::move(match));
  }
  if (kept.size() > limit) kept.resize(static_cast<std::size_t>(limit));
  logging::write("[RAG Storage] sqlite-vec returned {} similar decisions (threshold: {:.2f})",
                 kept.size(), threshold);
  if (logging::enabled()) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const models::DecisionMatch& m = kept[i];
      logging::write(
          "[RAG Storage] Decision match {}: id={}, type={}, text='{}', similarity={:.2f}%, "
          "meeting={}",
          i + 1, m.entry.id, m.entry.entry_type, preview_str(m.entry.text, 100),
          m.similarity * 100.0F, debug_optional(m.entry.meeting_id));
    }
  }
  return kept;
}

}  // namespace rag::retrieval
