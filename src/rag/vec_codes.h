// Which stored vectors the vector leg may compare, and their codes.
//
//   rag_vector_spaces  one row per embedding space met (the sentence model's
//                      name and file digests, rag/sentence_model.h), its id
//   rag_vector_codes   one row per vector of a model's space: the entry's rowid,
//                      the space, the vector's place in vec0 (its chunk and
//                      offset, for vec0's order of equal distances) and its
//                      4-bit code (rag/vec_mirror.h), read by the vector mirror
//   rag_vector_floats  the same vectors' floats by rowid, for the exact
//                      distances of the leg's candidates: one short row each,
//                      where vec0 would walk a whole chunk to reach one vector
//
// vec_conversations keeps every vector as before; a vector without a code row
// (a hash-fallback vector, one stored before codes were kept, one of a model
// since replaced) is in no space the leg searches: it waits for the store's
// entries to be embedded again (rag/reembed.h). So a change of model never
// mixes two models' vectors, and older files stay readable as they are.
//
// Threads: every call needs the shared connection's lock held by the caller
// and runs in the caller's transaction.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"
#include "rag/storage.h"

namespace rag::vec_codes {

// Creates the two tables when missing. Errors: the database's text.
Status create_tables(platform::sqlite::Connection& connection);

// The id of space `name`, added when the store has none.
Result<std::int64_t> space_id(storage::ConnectionLock& lock, std::string_view name);
// The id of space `name` when the store has it.
Result<std::optional<std::int64_t>> find_space(storage::ConnectionLock& lock,
                                               std::string_view name);

// vec0 has just been given `vector` at `rowid`: its code row (and the mirror)
// now say so for `space`, or, for the hash space, that it is in none.
Status write(storage::ConnectionLock& lock, std::int64_t rowid, std::span<const float> vector,
             std::string_view space);
// The vector at `rowid` is gone: its code and float rows too.
Status remove(storage::ConnectionLock& lock, std::int64_t rowid);
// The floats of the vector at `rowid`, when it is in a model's space.
Result<std::optional<std::vector<float>>> read_vector(storage::ConnectionLock& lock,
                                                      std::int64_t rowid);

// How many vectors `space` has.
Result<std::uint64_t> count_in_space(storage::ConnectionLock& lock, std::string_view space);

}  // namespace rag::vec_codes
