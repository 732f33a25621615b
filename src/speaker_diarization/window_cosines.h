// The cosines between a cluster's window embeddings, remembered from one
// refinement pass to the next. A pass over 120 windows needs all 7,140 of
// them, and the windows that consecutive passes sample out of a growing
// cluster keep coming back, so many pairs are known from an earlier pass.
//
// A window is named by a key that names one unit-length vector for good (the
// window store's serial), so a remembered value never goes stale, and every
// value equals the one unit_cosine_matrix() gives, bit for bit. At most
// `capacity` windows are remembered, each pair twice so that a window's
// cosines are one row (1 MB at 512), with a copy of each window's vector
// (0.4 MB at 512 windows of 192); past that the least recently used window
// makes room. Beside the values, each window keeps which pairs are
// remembered (one bit each) and a floor under its remembered cosines, so a
// pass over windows that are all alike is answered without reading the
// values. A window new to a pass takes its pairs with every window of the
// complete set (windows whose pairs are all remembered) and joins it, so a
// growing cluster costs about one row of dot products per new window
// however its windows are sampled. Single-threaded, like the clusterer that
// owns it.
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
  // (average_linkage_groups() reads no more). More windows than the capacity,
  // or a key given twice, are computed without being remembered.
  std::vector<float> matrix(std::span<const std::uint64_t> keys,
                            std::span<const std::vector<float>* const> units);

  // Whether every value of that upper triangle is at least `floor` (a NaN is
  // not). The pairs not known yet are computed and remembered on the way.
  bool all_at_least(std::span<const std::uint64_t> keys,
                    std::span<const std::vector<float>* const> units, float floor);

  // How many windows are remembered.
  std::size_t size() const { return slot_of_.size(); }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint64_t used = 0;   // the pass that last used it
    bool has_vector = false;  // vectors_ holds the window's copy
  };
  std::size_t take_slot(std::uint64_t key);
  void grow();
  // Takes the slots of `keys` and computes every pair among them that is not
  // remembered yet; empty when the keys cannot all be remembered together
  // (too many, or one given twice).
  std::vector<std::size_t> remember(std::span<const std::uint64_t> keys,
                                    std::span<const std::vector<float>* const> units);
  // Remembers `value` as the cosine of slots x ≠ y.
  void set_pair(std::size_t x, std::size_t y, float value);
  // The cosine of slots x and y, valid while known(x, y); a square of
  // `stride_` rows, kept symmetric.
  float pair(std::size_t x, std::size_t y) const { return values_[x * stride_ + y]; }
  std::uint64_t* known_row(std::size_t x) { return known_.data() + x * words_; }
  bool in_complete(std::size_t x) const;

  std::size_t capacity_;
  std::size_t stride_ = 0;  // the slots the square has room for
  std::size_t words_ = 0;   // 64-bit words of one slot's row of known bits
  std::vector<Slot> slots_;
  std::unordered_map<std::uint64_t, std::size_t> slot_of_;
  std::vector<float> values_;
  // Bit y of slot x's row: the pair (x, y) is remembered; bit x always is.
  std::vector<std::uint64_t> known_;
  // Per slot, a value no remembered cosine of it is below (NaN once one was
  // NaN). It is only ever lowered while the slot keeps its window, also when
  // a partner's pair is forgotten, so it stays a floor.
  std::vector<float> floor_;
  std::uint64_t pass_ = 0;
  // Per slot, a copy of its window's unit vector.
  std::vector<std::vector<float>> vectors_;
  // The complete set: slots every two of which have their pair remembered,
  // as bits, and how many there are.
  std::vector<std::uint64_t> complete_;
  std::size_t complete_size_ = 0;
  // The width of the complete set's vectors: 0 while none joined, the
  // largest size_t once two differ or one is empty.
  std::size_t complete_width_ = 0;
  // Scratch of remember(), kept between passes so a pass allocates nothing.
  std::vector<std::uint64_t> chosen_;
  std::vector<std::uint64_t> targets_;
  std::vector<std::size_t> fresh_;
  std::vector<std::size_t> partners_;
  std::vector<const float*> rows_;
  std::vector<float> dots_;
  std::vector<float> pair_dots_;
};

}  // namespace speaker_diarization::clustering
