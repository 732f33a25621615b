// What the retrieval index holds, for a status view: counts of entries,
// speakers, meetings, decisions and action items, per-speaker and per-meeting
// counts, the database file's size and which embedding is in use.
//
// Threads: blocking-pool workers; one hold of the shared connection's lock.
#pragma once
#include <filesystem>
#include <optional>

#include "core/result.h"
#include "rag/models.h"

namespace rag::stats {

// Errors: "Database not initialized. Call init_rag first.", "Failed to prepare
// query: {}", "Failed to query speaker counts: {}", "Failed to query meeting
// counts: {}". `database_file` is the signed-in user's database (nothing: 0).
Result<models::RagStatistics> get_rag_statistics(
    const std::optional<std::filesystem::path>& database_file);

}  // namespace rag::stats
