/*
 * Fills the statistics with SQL over rag_entries, then adds the file size and the state of the
 * embedding. The counts are read under one hold of the connection lock, so writers using the same
 * lock cannot change them halfway. Plain totals go through count_or_zero, which turns a failure
 * into 0, while the per-speaker and per-meeting lists go through grouped, where a failure ends the
 * whole call.
 */
#include "rag/stats.h"

#include <fmt/format.h>

#include <system_error>

#include "rag/embedding.h"
#include "rag/storage.h"
#include "rag/vec_codes.h"

namespace rag::stats {
namespace sqlite = platform::sqlite;
namespace {

std::uint64_t count_or_zero(sqlite::Connection& connection, std::string_view sql) {
  auto query = connection.prepare(sql);
  if (!query.has_value()) return 0;
  const Result<sqlite::Step> step = query->step();
  if (!step.has_value() || *step != sqlite::Step::row) return 0;
  const std::int64_t n = query->column_int64(0);
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// `label` is a format pattern with one {} for the database's message and is used when a step
// fails; a failed prepare has its own fixed text.
Result<std::vector<models::NamedCount>> grouped(sqlite::Connection& connection,
                                                std::string_view sql, std::string_view label) {
  Result<sqlite::Statement> query = connection.prepare(sql);
  if (!query.has_value()) return error(fmt::format("Failed to prepare query: {}", query.error()));
  std::vector<models::NamedCount> out;
  while (true) {
    const Result<sqlite::Step> step = query->step();
    if (!step.has_value()) return error(fmt::format(fmt::runtime(label), step.error()));
    if (*step == sqlite::Step::done) break;
    // A group whose key is not text, such as NULL, is left out rather than failing the list.
    if (query->column_type(0) != sqlite::ColumnType::text ||
        query->column_type(1) != sqlite::ColumnType::integer) {
      continue;
    }
    const std::int64_t n = query->column_int64(1);
    out.push_back({query->column_text(0), n > 0 ? static_cast<std::uint64_t>(n) : 0});
  }
  return out;
}

}  // namespace

Result<models::RagStatistics> get_rag_statistics(
    const std::optional<std::filesystem::path>& database_file) {
  storage::ConnectionLock lock = storage::lock_connection();
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::database_not_initialized));
  models::RagStatistics s;
  // Counts every row of rag_entries, decisions and action items included, not distinct
  // conversations.
  s.total_conversations = count_or_zero(*connection, "SELECT COUNT(*) FROM rag_entries");
  s.total_speakers =
      count_or_zero(*connection, "SELECT COUNT(DISTINCT speaker_id) FROM rag_entries");
  s.total_meetings = count_or_zero(
      *connection,
      "SELECT COUNT(DISTINCT meeting_id) FROM rag_entries WHERE meeting_id IS NOT NULL");
  s.total_decisions =
      count_or_zero(*connection, "SELECT COUNT(*) FROM rag_entries WHERE entry_type = 'decision'");
  s.total_action_items = count_or_zero(
      *connection, "SELECT COUNT(*) FROM rag_entries WHERE entry_type = 'action_item'");
  BV_ASSIGN_OR_RETURN(
      s.speaker_counts,
      grouped(*connection, "SELECT speaker_id, COUNT(*) FROM rag_entries GROUP BY speaker_id",
              "Failed to query speaker counts: {}"));
  BV_ASSIGN_OR_RETURN(
      s.meeting_counts,
      grouped(*connection,
              "SELECT meeting_id, COUNT(*) FROM rag_entries WHERE meeting_id IS NOT "
              "NULL GROUP BY meeting_id",
              "Failed to query meeting counts: {}"));
  if (database_file.has_value()) {
    // The error_code form keeps a missing or unreadable file from throwing; the size then stays at
    // its default.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(*database_file, ec);
    if (!ec) s.database_size_bytes = size;
  }
  s.embedding_model =
      embedding::model_loaded() ? "all-MiniLM-L6-v2 (ONNX)" : "Hash-based (fallback)";
  s.vector_store = "sqlite-vec (local)";
  s.vector_leg_available = embedding::vector_leg_available();
  // The held lock is handed on because its mutex is not recursive and must not be taken again by
  // this thread. A failed count shows as 0.
  if (s.vector_leg_available) {
    s.vectors_in_model_space =
        vec_codes::count_in_space(lock, embedding::instance().space()).value_or(0);
  }
  return s;
}

}  // namespace rag::stats
