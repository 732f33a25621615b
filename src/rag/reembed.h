// Embedding the store's entries again in the sentence model's space.
//
// Only vectors of the working model's space take part in the vector leg
// (rag/vec_codes.h). Entries stored with the hash fallback, stored before the
// spaces were kept, or embedded by another model have none: a pass walks the
// entries in rowid order and gives each of them a vector of the model, so a
// new or changed model brings the whole index into its space while the older
// vectors simply stay out of the searches.
//
//   run_batch   one step: the next entries after a rowid that lack a vector of
//               the model's space, embedded without the store's lock (the
//               model runs one at a time, beside live embeddings) and written
//               in one transaction; an entry changed or gone meanwhile is left
//   start       passes on the blocking pool, one step after another, until the
//               last entry or until the store is dropped or the model stops
//               working; one pass at a time
//
// Threads: run_batch blocks (model runs, the database): blocking-pool workers.
// Log tag "[RAG Storage]".
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/result.h"

namespace rag::reembed {

struct Step {
  // The rowid to go on after; none when the pass has reached the last entry
  // (or has nothing to do: no working model, no store).
  std::optional<std::int64_t> next_after;
  // Entries given a vector of the model's space.
  std::size_t embedded = 0;
};

// At most `max_entries` entries embedded again, taken from the rowids above
// `after`. Errors: the database's text.
Result<Step> run_batch(std::int64_t after, std::size_t max_entries);

// Starts a pass in the background unless one runs.
void start();

}  // namespace rag::reembed
