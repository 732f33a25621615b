/*
 * Finds the stored vectors nearest to a query by scanning 4-bit codes held in memory, giving
 * approximate cosine distances. A search first loads the codes of one space from the database if
 * the mirror holds another space or store generation, then turns the query into 8-bit steps, scans
 * the slots in batches, on several threads when there are many, and merges the best. Later writes
 * are applied to the loaded mirror in place. The mirror and the last answer are process-wide and
 * take no lock here, so callers must serialise their calls; a version counter ties the answer to
 * the vectors it was computed from.
 */
#include "rag/vec_mirror.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <queue>
#include <thread>
#include <unordered_map>

#include "rag/embedding.h"

namespace rag::vec_mirror {
namespace sqlite = platform::sqlite;
namespace {

constexpr std::size_t dims = embedding::dimensions;
constexpr std::size_t half = dims / 2;  // nibble bytes of a code
constexpr std::size_t header_bytes = code_bytes - half;
// Marks a slot without a vector, so no held entry may have this rowid.
constexpr std::int64_t free_slot = std::numeric_limits<std::int64_t>::min();
constexpr int levels = 15;  // the greatest 4-bit step
// Codes are kept in blocks of this many slots, so the store grows by one block
// at a time instead of doubling one array.
constexpr std::size_t block_slots = 4096;
// Blocks each scanning thread takes at least; at most max_parts threads.
constexpr std::size_t blocks_per_part = 8;
constexpr std::size_t max_parts = 4;

struct Params {
  float least = 0.0F;
  float step = 0.0F;
  float norm = 0.0F;  // the square root of the vector's sum of squares
};

// Slot-indexed arrays that grow together: slot s has its nibbles in blocks[s / block_slots] and
// its other values at index s of params, rowids and places. A freed slot keeps its index until it
// is reused, so the arrays do not shrink on removal.
struct Mirror {
  // Set at the very end of load, so a load that failed halfway is not searched and the next search
  // starts it again.
  bool loaded = false;
  std::uint64_t generation = 0;
  std::int64_t space = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;  // half bytes per slot
  std::vector<Params> params;                           // per slot
  std::vector<std::int64_t> rowids;                     // per slot; free_slot when unused
  std::vector<std::uint64_t> places;                    // per slot: the rank of equal distances
  std::vector<std::size_t> free;
  // The inverse of rowids for the slots in use; both must change together.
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
  std::int64_t space = 0;
  std::uint64_t k = 0;
  std::vector<float> query;
  std::vector<Candidate> nearest;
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

// Lowest byte first whatever the host's order, matching write_float, since codes are stored in the
// database file.
float read_float(const std::uint8_t* p) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8U) | p[i];
  return std::bit_cast<float>(bits);
}

void write_float(std::uint8_t* p, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The nibbles and parameters stay behind; the free_slot mark alone makes scan pass over them.
void drop_slot(Mirror& m, std::size_t slot) {
  m.slot_of.erase(m.rowids[slot]);
  m.rowids[slot] = free_slot;
  m.free.push_back(slot);
}

void store(Mirror& m, std::int64_t rowid, std::uint64_t where, std::span<const std::uint8_t> code) {
  ++m.version;
  // An entry stored again gives up its slot first and gets the same one back, as the free list is
  // taken from its end. Without this, one rowid would occupy two slots and could be returned
  // twice.
  if (const auto it = m.slot_of.find(rowid); it != m.slot_of.end()) drop_slot(m, it->second);
  std::size_t slot = 0;
  if (!m.free.empty()) {
    slot = m.free.back();
    m.free.pop_back();
  } else {
    slot = m.rowids.size();
    m.rowids.push_back(free_slot);
    m.places.push_back(0);
    m.params.emplace_back();
    // Slots are added one at a time, so slot 4096 is the first to need the second block. The block
    // is left uninitialised because each slot's bytes are copied in before its rowid is set.
    if (slot % block_slots == 0) {
      m.blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(block_slots * half));
    }
  }
  // A code is three floats at bytes 0, 4 and 8 (least value, step, sum of squares), followed by
  // the nibbles.
  std::memcpy(m.blocks[slot / block_slots].get() + (slot % block_slots) * half,
              code.data() + header_bytes, half);
  const float squares = read_float(code.data() + 8);
  m.params[slot] = {read_float(code.data()), read_float(code.data() + 4),
                    static_cast<float>(std::sqrt(static_cast<double>(squares)))};
  m.rowids[slot] = rowid;
  m.places[slot] = where;
  m.slot_of[rowid] = slot;
}

Status load(sqlite::Connection& connection, std::uint64_t generation, std::int64_t space) {
  Mirror& m = mirror();
  // The version outlives the reset and goes on rising; starting again from zero could make an old
  // last answer look current.
  const std::uint64_t version = m.version;
  m = Mirror{};
  m.version = version + 1;
  // Room for as many vectors as the greatest rowid (counting them would read
  // the whole table once more); what is left over is given back below.
  BV_ASSIGN_OR_RETURN(sqlite::Statement greatest,
                      connection.prepare("SELECT max(entry_rowid) FROM rag_vector_codes"));
  BV_ASSIGN_OR_RETURN(const sqlite::Step has_greatest, greatest.step());
  // On an empty table max() gives NULL, which reads as 0, so nothing is reserved.
  if (has_greatest == sqlite::Step::row && greatest.column_int64(0) > 0) {
    const auto n = static_cast<std::size_t>(greatest.column_int64(0));
    m.rowids.reserve(n);
    m.places.reserve(n);
    m.params.reserve(n);
    m.slot_of.reserve(n);
  }
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement rows,
      connection.prepare("SELECT entry_rowid, place, code FROM rag_vector_codes WHERE space = ?1"));
  BV_TRY(rows.bind_int64(1, space));
  BV_TRY(rows.for_each_row([&](const sqlite::Statement& row) -> Status {
    const std::vector<std::uint8_t> code = row.column_blob(2);
    if (code.size() != code_bytes) return error("vector mirror: stored code of another size");
    store(m, row.column_int64(0), static_cast<std::uint64_t>(row.column_int64(1)), code);
    return {};
  }));
  // More than a quarter of slack is given back: with 1000 vectors a capacity of 1250 stays and
  // 1251 is shrunk. Slack arises when rowids have gaps or belong to other spaces.
  if (m.rowids.capacity() > m.rowids.size() + m.rowids.size() / 4) {
    m.rowids.shrink_to_fit();
    m.places.shrink_to_fit();
    m.params.shrink_to_fit();
  }
  m.loaded = true;
  m.generation = generation;
  m.space = space;
  return {};
}

// The query as signed 8-bit steps of its greatest absolute value / 127: the
// values that the codes' low halves meet (0..191) and the high halves' (192..383).
struct QueryCode {
  alignas(32) std::int8_t low[half];
  alignas(32) std::int8_t high[half];
  float scale = 0.0F;
  std::int32_t sum = 0;
  double norm = 0.0;
};

QueryCode encode_query(std::span<const float> query) {
  QueryCode q{};
  float greatest = 0.0F;
  for (const float x : query) greatest = std::max(greatest, std::fabs(x));
  q.norm = std::sqrt(static_cast<double>(sum_of_squares(query)));
  // An all-zero query keeps scale, sum and norm at zero, so its distances come out as 0/0, NaN,
  // and the results fall back to place order.
  if (!(greatest > 0.0F) || !std::isfinite(greatest)) return q;
  q.scale = greatest / 127.0F;
  for (std::size_t d = 0; d < dims; ++d) {
    // With a greatest absolute value of 0.254 the scale is 0.002, so 0.1 becomes 50 and -0.254
    // becomes -127. The clamp keeps a quotient that rounding pushed past 127 within int8 range.
    const auto v =
        static_cast<std::int8_t>(std::lround(std::clamp(query[d] / q.scale, -127.0F, 127.0F)));
    (d < half ? q.low[d] : q.high[d - half]) = v;
    q.sum += v;
  }
  return q;
}

// Sum over a code's values of step index × query step, for `count` codes.
void dots_plain(const std::uint8_t* codes, std::size_t count, const QueryCode& q,
                std::int32_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* c = codes + i * half;
    std::int32_t sum = 0;
    for (std::size_t j = 0; j < half; ++j) {
      // One byte holds dimension j in its low nibble and j + half in its high one. The total stays
      // within 384 * 15 * 127 = 731520, far inside 32 bits.
      sum += (c[j] & 0x0F) * q.low[j] + (c[j] >> 4) * q.high[j];
    }
    out[i] = sum;
  }
}

// The same with AVX2 (integer arithmetic: the sums are exactly dots_plain's).
__attribute__((target("avx2"))) void dots_avx2(const std::uint8_t* codes, std::size_t count,
                                               const QueryCode& q, std::int32_t* out) {
  // The loop covers whole 32-byte groups only, so half must be a multiple of 32; 192 gives 6.
  constexpr std::size_t steps = half / 32;
  const __m256i mask = _mm256_set1_epi8(0x0F);
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i low[steps];
  __m256i high[steps];
  for (std::size_t s = 0; s < steps; ++s) {
    // The aligned load faults on other addresses, hence alignas(32) in QueryCode; the codes are
    // read with unaligned loads.
    low[s] = _mm256_load_si256(reinterpret_cast<const __m256i*>(q.low + 32 * s));
    high[s] = _mm256_load_si256(reinterpret_cast<const __m256i*>(q.high + 32 * s));
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* c = codes + i * half;
    __m256i acc = _mm256_setzero_si256();
    for (std::size_t s = 0; s < steps; ++s) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 32 * s));
      const __m256i lo = _mm256_and_si256(v, mask);
      // There is no 8-bit shift, so 16-bit lanes are shifted and the mask removes the bits that
      // crossed over from the neighbouring byte.
      const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), mask);
      // maddubs takes its first operand as unsigned and its second as signed, so the code must
      // come first. Each product pair is at most 2 * 15 * 127 = 3810 and the two added give 7620,
      // so the saturating 16-bit arithmetic never clips.
      const __m256i pairs =
          _mm256_add_epi16(_mm256_maddubs_epi16(lo, low[s]), _mm256_maddubs_epi16(hi, high[s]));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, ones));
    }
    // Adds the eight 32-bit lanes together by halves: 8 to 4, 4 to 2, 2 to 1.
    const __m128i folded =
        _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    const __m128i two = _mm_add_epi32(folded, _mm_shuffle_epi32(folded, 0x4E));
    const __m128i one = _mm_add_epi32(two, _mm_shuffle_epi32(two, 0xB1));
    out[i] = _mm_cvtsi128_si32(one);
  }
}

// A stored value is about least + step * level and a query value about scale * v, so the dot
// product is scale * (least * sum(v) + step * sum(level * v)). With scale 0.01, least -0.5, sum
// 20, step 0.1 and dot_steps 200 that is 0.01 * (-10 + 20) = 0.1, a distance of 0.9 for unit
// norms.
float approximate(const QueryCode& q, const Params& p, std::int32_t dot_steps) {
  const double dot = static_cast<double>(q.scale) * (static_cast<double>(p.least) * q.sum +
                                                     static_cast<double>(p.step) * dot_steps);
  const double cosine = dot / (q.norm * static_cast<double>(p.norm));
  return static_cast<float>(1.0 - cosine);
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Nearer first; equal distances in vec0's order (see place); a NaN distance last.
bool nearer(const Candidate& a, const Candidate& b) {
  // Comparing NaN directly would break the strict ordering that std::sort and the heap need.
  const float da = std::isnan(a.distance) ? std::numeric_limits<float>::infinity() : a.distance;
  const float db = std::isnan(b.distance) ? std::numeric_limits<float>::infinity() : b.distance;
  if (da != db) return da < db;
  return a.place < b.place;
}

// The best k of the slots [first, last) (first a multiple of the batch), in no
// particular order.
std::vector<Candidate> scan(const Mirror& m, const QueryCode& q, std::size_t first,
                            std::size_t last, std::uint64_t k) {
  // Ordering the heap by nearer puts the farthest kept candidate on top, the one to replace when a
  // nearer one turns up.
  const auto worse = [](const Candidate& a, const Candidate& b) { return nearer(a, b); };
  std::priority_queue<Candidate, std::vector<Candidate>, decltype(worse)> best(worse);
  constexpr std::size_t batch = 64;
  std::int32_t dots[batch];
  for (std::size_t b = first; b < last; b += batch) {
    const std::size_t count = std::min(batch, last - b);
    // 64 divides the block size, so a batch that starts at a multiple of 64 stays within one block
    // and its codes are contiguous.
    const std::uint8_t* codes = m.blocks[b / block_slots].get() + (b % block_slots) * half;
    if (has_avx2()) {
      dots_avx2(codes, count, q, dots);
    } else {
      dots_plain(codes, count, q, dots);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t slot = b + i;
      if (m.rowids[slot] == free_slot) continue;
      const Candidate c{m.rowids[slot], approximate(q, m.params[slot], dots[i]), m.places[slot]};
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

Code encode(std::span<const float> vector) {
  Code code{};
  float least = std::numeric_limits<float>::infinity();
  float greatest = -std::numeric_limits<float>::infinity();
  for (const float x : vector) {
    least = std::min(least, x);
    greatest = std::max(greatest, x);
  }
  if (vector.empty() || !std::isfinite(least) || !std::isfinite(greatest)) {
    least = 0.0F;
    greatest = 0.0F;
  }
  // Values from -0.3 to 0.45 give a step of 0.05, so 0.0 becomes level 6. When all values are
  // equal the step is 0, every level stays 0 and least alone carries the value.
  const float step = (greatest - least) / static_cast<float>(levels);
  write_float(code.data(), least);
  write_float(code.data() + 4, step);
  // Taken from the original floats, not the rounded levels, so rounding to 4 bits affects the dot
  // product but not the norm.
  write_float(code.data() + 8, sum_of_squares(vector));
  for (std::size_t d = 0; d < std::min(vector.size(), dims); ++d) {
    int level = 0;
    if (step > 0.0F) {
      level = std::clamp(static_cast<int>(std::lround((vector[d] - least) / step)), 0, levels);
    }
    std::uint8_t& byte = code[header_bytes + d % half];
    byte = static_cast<std::uint8_t>(byte | (d < half ? level : level << 4));
  }
  return code;
}

// Only the common length counts, for the norms too. For (1, 0) and (0.6, 0.8) the result is 1 -
// 0.6 = 0.4; an all-zero vector gives NaN.
float exact_distance(std::span<const float> a, std::span<const float> b) {
  float dot = 0.0F;
  float a_squares = 0.0F;
  float b_squares = 0.0F;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    dot += a[i] * b[i];
    a_squares += a[i] * a[i];
    b_squares += b[i] * b[i];
  }
  const double cosine = static_cast<double>(dot) / (std::sqrt(static_cast<double>(a_squares)) *
                                                    std::sqrt(static_cast<double>(b_squares)));
  return static_cast<float>(1.0 - cosine);
}

float approximate_distance(std::span<const float> query, const Code& code, bool plain) {
  const QueryCode q = encode_query(query);
  const float squares = read_float(code.data() + 8);
  const Params p{read_float(code.data()), read_float(code.data() + 4),
                 static_cast<float>(std::sqrt(static_cast<double>(squares)))};
  std::int32_t dot = 0;
  // Setting plain forces the scalar loop even where AVX2 is present; both give the same integer
  // and so the same distance.
  if (has_avx2() && !plain) {
    dots_avx2(code.data() + header_bytes, 1, q, &dot);
  } else {
    dots_plain(code.data() + header_bytes, 1, q, &dot);
  }
  return approximate(q, p, dot);
}

std::uint64_t place(std::int64_t chunk, std::int64_t offset) {
  // Ascending places go by chunk first and, within a chunk, by descending offset: offset 1 ends in
  // fffffffe and offset 0 in ffffffff, so offset 1 ranks first.
  return (static_cast<std::uint64_t>(chunk) << 32U) |
         (0xffff'ffffU - (static_cast<std::uint64_t>(offset) & 0xffff'ffffU));
}

void put(std::int64_t rowid, std::uint64_t where, std::int64_t space, const Code& code) {
  Mirror& m = mirror();
  // Nothing is lost by returning here, since the next search loads the codes from the table.
  if (!m.loaded) return;
  // The entry may have been held under the mirror's space until now, so its old code has to go.
  if (m.space != space) {
    erase(rowid);
    return;
  }
  store(m, rowid, where, code);
}

void erase(std::int64_t rowid) {
  Mirror& m = mirror();
  const auto it = m.slot_of.find(rowid);
  // The version stays as it was when nothing is removed, which keeps the last answer usable.
  if (it == m.slot_of.end()) return;
  ++m.version;
  drop_slot(m, it->second);
}

void invalidate() {
  Mirror& m = mirror();
  const std::uint64_t version = m.version;
  m = Mirror{};
  m.version = version + 1;
}

WriteScope::~WriteScope() {
  // put and erase change the mirror before the transaction is settled. Without a commit those
  // changes may not be in the file, so the whole mirror is dropped and read again by the next
  // search.
  if (!committed_) invalidate();
}

Result<std::vector<Candidate>> nearest(sqlite::Connection& connection, std::uint64_t generation,
                                       std::int64_t space, std::span<const float> query,
                                       std::uint64_t k) {
  Mirror& m = mirror();
  if (!m.loaded || m.generation != generation || m.space != space) {
    BV_TRY(load(connection, generation, space));
  }
  if (query.size() != dims) return error("vector mirror: query of another size");
  LastAnswer& last = last_answer();
  if (last.valid && last.generation == generation && last.version == m.version &&
      last.space == space && last.k == k &&
      std::equal(query.begin(), query.end(), last.query.begin(), last.query.end(),
                 [](float a, float b) {
                   // Compared by bits, so a query holding NaN can still match itself, while 0.0
                   // and -0.0 count as different.
                   return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
                 })) {
    return last.nearest;
  }
  const QueryCode q = encode_query(query);
  const std::size_t slots = m.rowids.size();
  // Large stores are scanned in parts on a few threads, each a run of whole
  // blocks; the order is total (distance, then place), so merging the parts'
  // best gives the same k.
  const std::size_t block_count = m.blocks.size();
  const std::size_t parts = std::clamp<std::size_t>(block_count / blocks_per_part, 1, max_parts);
  std::vector<std::vector<Candidate>> found(parts);
  // Rounded up to whole blocks: 17 blocks make 2 parts of 9 blocks (36864 slots), the second
  // ending early at the last slot.
  const std::size_t per_part = (block_count + parts - 1) / parts * block_slots;
  {
    // Each worker writes its own element of found, and the jthreads join at the closing brace,
    // before the parts are merged.
    std::vector<std::jthread> workers;
    for (std::size_t p = 1; p < parts; ++p) {
      workers.emplace_back(
          [&, p] { found[p] = scan(m, q, p * per_part, std::min(slots, (p + 1) * per_part), k); });
    }
    found[0] = scan(m, q, 0, std::min(slots, per_part), k);
  }
  std::vector<Candidate> all;
  for (std::vector<Candidate>& part : found) all.insert(all.end(), part.begin(), part.end());
  std::sort(all.begin(), all.end(), nearer);
  // Each part returns up to k candidates, so four parts can bring 4k.
  if (all.size() > k) all.resize(static_cast<std::size_t>(k));
  last = LastAnswer{true, generation, m.version, space, k, {query.begin(), query.end()}, all};
  return all;
}

std::size_t memory_bytes() {
  const Mirror& m = mirror();
  // A map node holds its key, its value and the next link; each bucket one link.
  const std::size_t map_bytes =
      m.slot_of.size() * (sizeof(std::int64_t) + 2 * sizeof(void*) + sizeof(std::size_t)) +
      m.slot_of.bucket_count() * sizeof(void*);
  // Blocks count in full however few slots are used: 4096 * 192 bytes, 768 KiB each.
  return m.blocks.size() * block_slots * half + m.blocks.capacity() * sizeof(void*) +
         m.params.capacity() * sizeof(Params) + m.rowids.capacity() * sizeof(std::int64_t) +
         m.places.capacity() * sizeof(std::uint64_t) + m.free.capacity() * sizeof(std::size_t) +
         map_bytes;
}

}  // namespace rag::vec_mirror
