// The cosines between a cluster's window embeddings, remembered from one
// refinement pass to the next. A pass over 120 windows needs all 7,140 of
// them, and as a cluster grows the windows that consecutive passes sample
// keep coming back, so most are known from an earlier pass.
//
// A window is named by its seq and checked against a copy of its embedding
// on every use (a changed or new embedding has its cosines computed afresh),
// so the values are always those of cosine_matrix(), bit for bit. At most
// `capacity` windows are remembered (4 bytes per pair: 0.5 MB at 512); past
// that the least recently used one makes room. Single-threaded, like the
// clusterer that owns it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace speaker_diarization::clustering {

class WindowCosines {
 public:
  static constexpr std::size_t default_capacity = 512;

  explicit WindowCosines(std::size_t capacity = default_capacity);

  // The n×n matrix of cosine_matrix(vectors), `seqs[i]` naming `vectors[i]`
  // (one seq names one embedding). More windows than the capacity are
  // computed without being remembered.
  std::vector<float> matrix(std::span<const std::uint64_t> seqs,
                            std::span<const std::vector<float>* const> vectors);

  // How many windows are remembered.
  std::size_t size() const { return slot_of_.size(); }

 private:
  struct Slot {
    std::uint64_t seq = 0;
    std::vector<float> copy;
    float square = 0.0f;     // the squared norm, as the cosine uses it
    std::uint64_t used = 0;  // the pass that last used it
  };
  std::size_t take_slot(std::uint64_t seq, const std::vector<float>& vector);
  // The cosine of slots x and y (x ≠ y), NaN while not known; the upper
  // triangle row after row.
  float& pair(std::size_t x, std::size_t y) {
    if (x > y) std::swap(x, y);
    return known_[x * (2 * stride_ - x - 1) / 2 + (y - x - 1)];
  }

  std::size_t capacity_;
  std::size_t stride_ = 0;  // the slots the triangle has room for
  std::vector<Slot> slots_;
  std::map<std::uint64_t, std::size_t> slot_of_;
  std::vector<float> known_;
  std::uint64_t pass_ = 0;
};

}  // namespace speaker_diarization::clustering
