/*
 * Parses a blob of reference vectors into stages and scores a probe against a person's prototypes
 * relative to the stage with the nearest key. The four-argument score_person takes tail statistics
 * for the probe and for each prototype and keeps the best normalised score; the three-argument one
 * passes it the process cohort. That cohort is built from cohort_source at first use and then
 * kept, a failed parse included. Without a cohort, or with an empty chosen stage, the raw cosine
 * is the score.
 */
#include "speaker_verification/scoring.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "logging/logging.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification::scoring {
namespace {

constexpr std::size_t cohort_dim = 192;
constexpr std::size_t vector_bytes = cohort_dim * 4;

// The caller must have checked that four bytes exist at `at`. Each byte is widened before its
// shift, because a promoted int shifted by 24 could reach the sign bit.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::mutex source_mutex;
std::function<std::vector<std::uint8_t>()> cohort_source;  // guarded by source_mutex

}  // namespace

// A 16-byte header holds the magic, the dimension and the stage count; each stage is a key, a
// count n and n × 768 bytes of floats in host byte order. One stage of two vectors takes 16 + 8 +
// 1536 = 1560 bytes. Bytes after the last stage are ignored, and zero stages still parse.
std::optional<Cohort> parse_cohort(std::span<const std::uint8_t> blob) {
  static constexpr std::uint8_t magic[8] = {'B', 'V', 'C', 'O', 'H', '1', 0, 0};
  if (blob.size() < 16 || std::memcmp(blob.data(), magic, 8) != 0) return std::nullopt;
  if (u32_at(blob, 8) != cohort_dim) return std::nullopt;
  const std::uint32_t stages = u32_at(blob, 12);
  Cohort cohort;
  // Offsets in 64 bits: a count of 2^32 - 1 vectors is 3 TB and must not wrap.
  std::uint64_t at = 16;
  const std::uint64_t size = blob.size();
  for (std::uint32_t s = 0; s < stages; ++s) {
    if (at + 8 > size) return std::nullopt;
    Stage stage;
    stage.key = u32_at(blob, at);
    const std::uint64_t n = u32_at(blob, at + 4);
    at += 8;
    // `at` is at most size here, so the subtraction cannot wrap, and reserve sees only a count the
    // blob can back.
    if (n * vector_bytes > size - at) return std::nullopt;
    stage.vectors.reserve(n);
    for (std::uint64_t v = 0; v < n; ++v) {
      std::vector<float> values(cohort_dim);
      std::memcpy(values.data(), blob.data() + at, vector_bytes);
      at += vector_bytes;
      stage.vectors.push_back(std::move(values));
    }
    cohort.stages.push_back(std::move(stage));
  }
  return cohort;
}

std::pair<float, float> tail_stats(std::span<const float> x,
                                   const std::vector<std::vector<float>>& stage) {
  std::vector<float> c;
  c.reserve(stage.size());
  for (const auto& v : stage) c.push_back(cosine_floored(x, v));
  // NaN ranks after every number, which gives stable_sort the strict weak ordering it requires; a
  // bare a > b would not.
  std::stable_sort(c.begin(), c.end(), [](float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
  });
  const std::size_t k = std::min<std::size_t>(c.size(), 50);
  if (k == 0) return {0.0f, 1e-6f};
  float sum = 0;
  for (std::size_t i = 0; i < k; ++i) sum += c[i];
  const float mean = sum / static_cast<float>(k);
  float squares = 0;
  for (std::size_t i = 0; i < k; ++i) squares += (c[i] - mean) * (c[i] - mean);
  // Cosines 0.4 and 0.2 give mean 0.3 and deviation 0.1. The added 1e-6 keeps score_person from
  // dividing by zero when the cosines are equal.
  return {mean, std::sqrt(squares / static_cast<float>(k)) + 1e-6f};
}

std::size_t choose_stage(const Cohort& cohort, std::int64_t key) {
  // A cohort without stages also yields 0, so the caller must rule that out before indexing.
  std::size_t best = 0;
  for (std::size_t i = 1; i < cohort.stages.size(); ++i) {
    if (std::llabs(cohort.stages[i].key - key) < std::llabs(cohort.stages[best].key - key))
      best = i;
  }
  return best;
}

std::optional<std::pair<float, float>> score_person(
    std::span<const float> probe, const std::vector<std::vector<float>>& prototypes,
    std::int64_t key, const std::optional<Cohort>& cohort) {
  const std::vector<std::vector<float>>* stage = nullptr;
  if (cohort && !cohort->stages.empty()) {
    const auto& chosen = cohort->stages[choose_stage(*cohort, key)].vectors;
    if (!chosen.empty()) stage = &chosen;
  }
  std::pair<float, float> probe_stats{0.0f, 1.0f};
  if (stage) probe_stats = tail_stats(probe, *stage);
  if (prototypes.empty()) return std::nullopt;
  std::optional<std::pair<float, float>> best;
  for (const auto& p : prototypes) {
    const float raw = cosine_floored(probe, p);
    float score = raw;
    if (stage) {
      const auto [mu_p, sigma_p] = tail_stats(p, *stage);
      // Averages two z-scores: raw 0.6 with probe (0.2, 0.1) and prototype (0.3, 0.1) gives (4 +
      // 3) × 0.5 = 3.5. The result can leave the cosine range, so a threshold for raw cosines does
      // not carry over.
      score = ((raw - probe_stats.first) / probe_stats.second + (raw - mu_p) / sigma_p) * 0.5f;
    }
    if (!best || score > best->first) best = std::pair{score, raw};
  }
  return best;
}

const std::optional<Cohort>& process_cohort() {
  static const std::optional<Cohort> cohort = [] {
    std::function<std::vector<std::uint8_t>()> source;
    {
      // Only the copy is made under the lock; the source runs after its release, so it may be slow
      // or call set_cohort_source without deadlock.
      std::lock_guard lock(source_mutex);
      source = cohort_source;
    }
    const std::vector<std::uint8_t> blob = source ? source() : std::vector<std::uint8_t>{};
    std::optional<Cohort> parsed = parse_cohort(blob);
    if (!parsed) {
      logging::write(
          "[Speaker Verification] cohort_unavailable -> falling back to raw cosine gate only");
      return parsed;
    }
    std::vector<std::string> pairs;
    for (const auto& s : parsed->stages)
      pairs.push_back(fmt::format("({}, {})", s.key, s.vectors.size()));
    logging::write("[Speaker Verification] cohort_loaded stages=[{}]", fmt::join(pairs, ", "));
    return parsed;
  }();
  return cohort;
}

std::optional<std::pair<float, float>> score_person(
    std::span<const float> probe, const std::vector<std::vector<float>>& prototypes,
    std::int64_t key) {
  return score_person(probe, prototypes, key, process_cohort());
}

void set_cohort_source(std::function<std::vector<std::uint8_t>()> source) {
  std::lock_guard lock(source_mutex);
  cohort_source = std::move(source);
}

}  // namespace speaker_verification::scoring
