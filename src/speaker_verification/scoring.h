// Cohort-normalised scoring for diarization: the cosine of a probe and a
// person's prototypes, normalised against reference voices of people who are
// not enrolled (the cohort, a "BVCOH1" blob of stages keyed by the amount of
// clean speech). The stage nearest the probe's key is used; without a cohort
// the score is the raw cosine.
//
// No reference set ships with this build: the process cohort finds none and
// logs "cohort_unavailable -> falling back to raw cosine gate only". Tests and
// a later data drop hand a blob in through set_cohort_source() before first use.
// Pure functions over an immutable cohort; any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace speaker_verification::scoring {

struct Stage {
  std::int64_t key = 0;
  std::vector<std::vector<float>> vectors;
};

struct Cohort {
  std::vector<Stage> stages;
};

std::optional<Cohort> parse_cohort(std::span<const std::uint8_t> blob);

// (mean, population std + 1e-6) of the top min(50, n) cosines against `stage`.
std::pair<float, float> tail_stats(std::span<const float> x,
                                   const std::vector<std::vector<float>>& stage);

// The index of the stage whose key is nearest `key` (earlier on a tie).
std::size_t choose_stage(const Cohort& cohort, std::int64_t key);

// (best score, raw cosine of its prototype), or nothing without prototypes.
std::optional<std::pair<float, float>> score_person(
    std::span<const float> probe, const std::vector<std::vector<float>>& prototypes,
    std::int64_t key, const std::optional<Cohort>& cohort);

// The same against the process cohort (loaded once, at first use).
std::optional<std::pair<float, float>> score_person(
    std::span<const float> probe, const std::vector<std::vector<float>>& prototypes,
    std::int64_t key);

// The process cohort (COHORT).
const std::optional<Cohort>& process_cohort();

// Where the process cohort's bytes come from; empty by default. Takes effect
// only before the first use.
void set_cohort_source(std::function<std::vector<std::uint8_t>()> source);

}  // namespace speaker_verification::scoring
