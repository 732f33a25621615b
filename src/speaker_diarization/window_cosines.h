// The cosines between a cluster's window embeddings, remembered from one
// refinement pass to the next. A pass over 120 windows needs all 7,140 of
// them, and the windows that consecutive passes sample out of a growing
// cluster keep coming back, so many pairs are known from an earlier pass.
//
// A window is named by a key that names one unit-length vector for good (the
// window store's serial), so a remembered value never goes stale, and every
// value equals the one unit_cosine_matrix() gives, bit for bit. At most
// `capacity` windows are remembered, each pair twice so that a window's
// cosines are one row (1 MB at 512); past that the least recently used
// window makes room. Single-threaded, like the
// clusterer that owns it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace speaker_diarization::clustering {

class WindowCosines {
 public:
  static constexpr std::size_t default_capacity = 512;

  explicit WindowCosines(std::size_t capacity = default_capacity);

  // The upper triangle (row a, column b, a < b) of the n×n matrix of
  // unit_cosine_matrix(units), `keys[i]` naming `units[i]`; the rest holds 0
  // (average_linkage_groups() reads no more). More windows than the capacity
  // are computed without being remembered.
  std::vector<float> matrix(std::span<const std::uint64_t> keys,
                            std::span<const std::vector<float>* const> units);

  // How many windows are remembered.
  std::size_t size() const { return slot_of_.size(); }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint64_t used = 0;  // the pass that last used it
  };
  std::size_t take_slot(std::uint64_t key);
  // The cosine of slots x and y (x ≠ y), NaN while not known; a square of
  // `stride_` rows, kept symmetric.
  float& pair(std::size_t x, std::size_t y) { return known_[x * stride_ + y]; }

  std::size_t capacity_;
  std::size_t stride_ = 0;  // the slots the square has room for
  std::vector<Slot> slots_;
  std::unordered_map<std::uint64_t, std::size_t> slot_of_;
  std::vector<float> known_;
  std::uint64_t pass_ = 0;
};

}  // namespace speaker_diarization::clustering
