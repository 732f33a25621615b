#include "rag/vec_mirror.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <queue>
#include <thread>
#include <unordered_map>

#include "rag/embedding.h"
#include "rag/embedding_codec.h"

namespace rag::vec_mirror {
namespace sqlite = platform::sqlite;
namespace {

constexpr std::size_t dims = embedding::dimensions;
// Vectors are kept in blocks of eight, dimension by dimension, so one pass
// works on eight vectors at once while each vector's own sum still runs in
// dimension order (the order vec0 adds in, which fixes every rounding).
constexpr std::size_t lanes = 8;
constexpr std::size_t block_floats = dims * lanes;
constexpr std::int64_t free_slot = std::numeric_limits<std::int64_t>::min();
// A store of more than this many blocks is scanned in parts on up to
// max_parts threads.
constexpr std::size_t parallel_blocks = 64;
constexpr std::size_t max_parts = 4;

using Lanes = float __attribute__((vector_size(lanes * sizeof(float))));

struct Mirror {
  bool loaded = false;
  std::uint64_t generation = 0;
  std::vector<float> blocks;
  std::vector<float> norms;           // per slot: the sum of squares, in dimension order
  std::vector<std::int64_t> rowids;   // per slot; free_slot when unused
  std::vector<std::uint64_t> places;  // per slot: the rank of equal distances (place)
  std::vector<std::size_t> free;
  std::unordered_map<std::int64_t, std::size_t> slot_of;
  // Raised by every change of the vectors held.
  std::uint64_t version = 0;
};

// The last answer, kept for the next search with the same query and k on the
// same vectors (the legs of one retrieval ask the same question in turn).
struct LastAnswer {
  bool valid = false;
  std::uint64_t generation = 0;
  std::uint64_t version = 0;
  std::uint64_t k = 0;
  std::vector<float> query;
  std::vector<Nearest> nearest;
};

LastAnswer& last_answer() {
  static LastAnswer a;
  return a;
}

Mirror& mirror() {
  static Mirror m;
  return m;
}

float sum_of_squares(std::span<const float> v) {
  float sum = 0.0F;
  for (const float x : v) sum += x * x;
  return sum;
}

// The rank vec0 gives equal distances: earlier chunks first, and within a
// chunk the later offset first.
std::uint64_t place(std::int64_t chunk, std::int64_t offset) {
  return (static_cast<std::uint64_t>(chunk) << 32U) |
         (0xffff'ffffU - (static_cast<std::uint64_t>(offset) & 0xffff'ffffU));
}

void store(Mirror& m, std::int64_t rowid, std::uint64_t where, std::span<const float> v) {
  ++m.version;
  if (const auto it = m.slot_of.find(rowid); it != m.slot_of.end()) {
    m.rowids[it->second] = free_slot;
    m.free.push_back(it->second);
    m.slot_of.erase(it);
  }
  std::size_t slot = 0;
  if (!m.free.empty()) {
    slot = m.free.back();
    m.free.pop_back();
  } else {
    slot = m.rowids.size();
    m.rowids.push_back(free_slot);
    m.norms.push_back(0.0F);
    m.places.push_back(0);
    if (slot % lanes == 0) m.blocks.resize(m.blocks.size() + block_floats, 0.0F);
  }
  float* block = m.blocks.data() + (slot / lanes) * block_floats;
  for (std::size_t d = 0; d < dims; ++d) block[d * lanes + slot % lanes] = v[d];
  m.rowids[slot] = rowid;
  m.norms[slot] = sum_of_squares(v);
  m.places[slot] = where;
  m.slot_of[rowid] = slot;
}

Status load(sqlite::Connection& connection, std::uint64_t generation) {
  Mirror& m = mirror();
  const std::uint64_t version = m.version;
  m = Mirror{};
  m.version = version + 1;
  BV_ASSIGN_OR_RETURN(sqlite::Statement rows,
                      connection.prepare("SELECT r.rowid, r.chunk_id, r.chunk_offset, v.embedding "
                                         "FROM vec_conversations_rowids r JOIN vec_conversations "
                                         "v ON v.rowid = r.rowid"));
  BV_TRY(rows.for_each_row([&](const sqlite::Statement& row) -> Status {
    const std::vector<float> v = embedding_codec::bytes_to_embedding(row.column_blob(3));
    if (v.size() != dims) return error("vector mirror: stored vector of another size");
    store(m, row.column_int64(0), place(row.column_int64(1), row.column_int64(2)), v);
    return {};
  }));
  m.loaded = true;
  m.generation = generation;
  return {};
}

// The dot products of the query with the vectors of `count` blocks (up to 4).
// Built twice, for AVX2 where the processor has it and for the base
// instruction set: either way each lane multiplies, then adds, in dimension
// order (AVX2 alone brings no fused multiply-add, so no rounding changes).
__attribute__((target_clones("avx2", "default"))) void block_dots(const float* query,
                                                                  const float* blocks,
                                                                  std::size_t count, float* out) {
  Lanes acc[4] = {};
  for (std::size_t d = 0; d < dims; ++d) {
    const Lanes q = Lanes{} + query[d];
    for (std::size_t b = 0; b < count; ++b) {
      Lanes x;
      std::memcpy(&x, blocks + b * block_floats + d * lanes, sizeof(x));
      acc[b] += q * x;
    }
  }
  std::memcpy(out, acc, count * sizeof(Lanes));
}

struct Candidate {
  float distance;
  std::uint64_t where;
  std::int64_t rowid;
};

// Nearer first; equal distances in vec0's order (see place); a NaN distance last.
bool nearer(const Candidate& a, const Candidate& b) {
  const float da = std::isnan(a.distance) ? std::numeric_limits<float>::infinity() : a.distance;
  const float db = std::isnan(b.distance) ? std::numeric_limits<float>::infinity() : b.distance;
  if (da != db) return da < db;
  return a.where < b.where;
}

// The best k of the blocks [first, last), in no particular order.
std::vector<Candidate> scan(const Mirror& m, std::span<const float> query, std::size_t first,
                            std::size_t last, std::uint64_t k) {
  const double query_norm = std::sqrt(static_cast<double>(sum_of_squares(query)));
  const auto worse = [](const Candidate& a, const Candidate& b) { return nearer(a, b); };
  std::priority_queue<Candidate, std::vector<Candidate>, decltype(worse)> best(worse);
  const std::size_t slots = m.rowids.size();
  float dots[4 * lanes];
  for (std::size_t b = first; b < last; b += 4) {
    const std::size_t count = std::min<std::size_t>(4, last - b);
    block_dots(query.data(), m.blocks.data() + b * block_floats, count, dots);
    for (std::size_t i = 0; i < count * lanes; ++i) {
      const std::size_t slot = b * lanes + i;
      if (slot >= slots || m.rowids[slot] == free_slot) continue;
      const double cosine = static_cast<double>(dots[i]) /
                            (query_norm * std::sqrt(static_cast<double>(m.norms[slot])));
      const Candidate c{static_cast<float>(1.0 - cosine), m.places[slot], m.rowids[slot]};
      if (best.size() < k) {
        best.push(c);
      } else if (nearer(c, best.top())) {
        best.pop();
        best.push(c);
      }
    }
  }
  std::vector<Candidate> out;
  out.reserve(best.size());
  for (; !best.empty(); best.pop()) out.push_back(best.top());
  return out;
}

}  // namespace

Status put(storage::ConnectionLock& lock, std::int64_t rowid, std::span<const float> embedding) {
  Mirror& m = mirror();
  if (!m.loaded) return {};
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement* const where,
      lock.cached("SELECT chunk_id, chunk_offset FROM vec_conversations_rowids WHERE rowid = ?1"));
  BV_TRY(where->bind_int64(1, rowid));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, where->step());
  if (step != sqlite::Step::row || embedding.size() != dims) {
    where->reset();
    invalidate();
    return {};
  }
  const std::uint64_t at = place(where->column_int64(0), where->column_int64(1));
  where->reset();
  store(m, rowid, at, embedding);
  return {};
}

void erase(std::int64_t rowid) {
  Mirror& m = mirror();
  const auto it = m.slot_of.find(rowid);
  if (it == m.slot_of.end()) return;
  ++m.version;
  m.rowids[it->second] = free_slot;
  m.free.push_back(it->second);
  m.slot_of.erase(it);
}

void invalidate() {
  Mirror& m = mirror();
  const std::uint64_t version = m.version;
  m = Mirror{};
  m.version = version + 1;
}

WriteScope::~WriteScope() {
  if (!committed_) invalidate();
}

Result<std::vector<Nearest>> nearest(sqlite::Connection& connection, std::uint64_t generation,
                                     std::span<const float> query, std::uint64_t k) {
  Mirror& m = mirror();
  if (!m.loaded || m.generation != generation) BV_TRY(load(connection, generation));
  if (query.size() != dims) return error("vector mirror: query of another size");
  LastAnswer& last = last_answer();
  if (last.valid && last.generation == generation && last.version == m.version && last.k == k &&
      std::equal(query.begin(), query.end(), last.query.begin(), last.query.end(),
                 [](float a, float b) {
                   return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
                 })) {
    return last.nearest;
  }
  const std::size_t block_count = m.blocks.size() / block_floats;
  // Large stores are scanned in parts on a few threads; the order is total
  // (distance, then place), so merging the parts' best gives the same k.
  const std::size_t parts = std::clamp<std::size_t>(block_count / parallel_blocks, 1, max_parts);
  std::vector<std::vector<Candidate>> found(parts);
  const std::size_t per_part = (block_count + parts - 1) / parts;
  {
    std::vector<std::jthread> workers;
    for (std::size_t p = 1; p < parts; ++p) {
      workers.emplace_back([&, p] {
        found[p] = scan(m, query, p * per_part, std::min(block_count, (p + 1) * per_part), k);
      });
    }
    found[0] = scan(m, query, 0, std::min(block_count, per_part), k);
  }
  std::vector<Candidate> all;
  for (std::vector<Candidate>& part : found) all.insert(all.end(), part.begin(), part.end());
  std::sort(all.begin(), all.end(), nearer);
  if (all.size() > k) all.resize(static_cast<std::size_t>(k));
  std::vector<Nearest> out;
  out.reserve(all.size());
  for (const Candidate& c : all) out.push_back({c.rowid, c.distance});
  last = LastAnswer{true, generation, m.version, k, {query.begin(), query.end()}, out};
  return out;
}

}  // namespace rag::vec_mirror
