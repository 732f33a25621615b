#include "speaker_diarization/window_cosines.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "speaker_diarization/detail/dot_matrix.h"
#include "speaker_diarization/refinement.h"

namespace speaker_diarization::clustering {
namespace {

constexpr float no_floor = std::numeric_limits<float>::infinity();
constexpr std::size_t word_bits = 64;
constexpr std::size_t mixed_widths = std::numeric_limits<std::size_t>::max();

}  // namespace

WindowCosines::WindowCosines(std::size_t capacity) : capacity_(capacity) {}

bool WindowCosines::in_complete(std::size_t x) const {
  return ((complete_[x / word_bits] >> (x % word_bits)) & 1) != 0;
}

// The square and the rows of known bits take the next doubling step, up to
// the capacity.
void WindowCosines::grow() {
  const std::size_t old_stride = stride_;
  const std::size_t old_words = words_;
  const std::vector<float> values = std::move(values_);
  const std::vector<std::uint64_t> known = std::move(known_);
  stride_ = std::min(capacity_, std::max<std::size_t>(64, stride_ * 2));
  words_ = (stride_ + word_bits - 1) / word_bits;
  values_.assign(stride_ * stride_, 0.0f);
  known_.assign(stride_ * words_, 0);
  complete_.resize(words_, 0);
  for (std::size_t x = 0; x < old_stride; ++x) {
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(x * old_stride), old_stride,
                values_.begin() + static_cast<std::ptrdiff_t>(x * stride_));
    std::copy_n(known.begin() + static_cast<std::ptrdiff_t>(x * old_words), old_words,
                known_.begin() + static_cast<std::ptrdiff_t>(x * words_));
  }
}

// The slot of `key`: its own when remembered, else a fresh one (no pair
// known). The slots grow up to the capacity; then the least recently used
// slot that this pass has not used is taken over.
std::size_t WindowCosines::take_slot(std::uint64_t key) {
  if (const auto it = slot_of_.find(key); it != slot_of_.end()) {
    slots_[it->second].used = pass_;
    return it->second;
  }
  std::size_t slot = 0;
  if (slots_.size() < capacity_) {
    slot = slots_.size();
    slots_.emplace_back();
    vectors_.emplace_back();
    floor_.push_back(no_floor);
    if (slots_.size() > stride_) grow();
  } else {
    slot = slots_.size();
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      if (slots_[s].used != pass_ &&
          (slot == slots_.size() || slots_[s].used < slots_[slot].used)) {
        slot = s;
      }
    }
    slot_of_.erase(slots_[slot].key);
    // The slot takes another window: its pairs are forgotten on both sides.
    std::fill_n(known_row(slot), words_, 0);
    const std::uint64_t keep = ~(std::uint64_t{1} << (slot % word_bits));
    for (std::size_t other = 0; other < slots_.size(); ++other) {
      known_row(other)[slot / word_bits] &= keep;
    }
    floor_[slot] = no_floor;
    if (in_complete(slot)) {
      complete_[slot / word_bits] &= keep;
      --complete_size_;
    }
  }
  // A slot's pair with itself reads as known, so a row's unknown pairs are
  // its chosen bits without it.
  known_row(slot)[slot / word_bits] |= std::uint64_t{1} << (slot % word_bits);
  slot_of_.emplace(key, slot);
  slots_[slot] = Slot{.key = key, .used = pass_, .has_vector = false};
  return slot;
}

namespace {

// Lowers `floor` to `value`; a NaN floor stays NaN, a NaN value makes it NaN.
inline void lower(float& floor, float value) {
  if (floor == floor && !(value >= floor)) floor = value;
}

}  // namespace

inline void WindowCosines::set_pair(std::size_t x, std::size_t y, float value) {
  values_[x * stride_ + y] = value;
  values_[y * stride_ + x] = value;
  known_row(x)[y / word_bits] |= std::uint64_t{1} << (y % word_bits);
  known_row(y)[x / word_bits] |= std::uint64_t{1} << (x % word_bits);
  lower(floor_[x], value);
  lower(floor_[y], value);
}

std::vector<std::size_t> WindowCosines::remember(std::span<const std::uint64_t> keys,
                                                 std::span<const std::vector<float>* const> units) {
  const std::size_t n = units.size();
  if (n > capacity_) return {};
  ++pass_;
  std::vector<std::size_t> slot(n);
  for (std::size_t i = 0; i < n; ++i) slot[i] = take_slot(keys[i]);

  // The chosen slots as bits; a slot taken for a new window gets its copy.
  chosen_.assign(words_, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << (slot[i] % word_bits);
    if ((chosen_[slot[i] / word_bits] & bit) != 0) return {};  // a key given twice
    chosen_[slot[i] / word_bits] |= bit;
    if (!slots_[slot[i]].has_vector) {
      vectors_[slot[i]].assign(units[i]->begin(), units[i]->end());
      slots_[slot[i]].has_vector = true;
    }
  }

  // Every unknown pair has a window outside the complete set. Such a window
  // takes its pairs with the whole complete set and joins it, as long as that
  // extra work stays within the size of this pass's own matrix; otherwise the
  // complete set starts again from this pass's windows (complete once their
  // pairs are known).
  fresh_.clear();
  for (const std::size_t s : slot) {
    if (!in_complete(s)) fresh_.push_back(s);
  }
  const bool extend = fresh_.size() * complete_size_ <= n * n / 2;
  targets_.assign(chosen_.begin(), chosen_.end());
  if (extend) {
    for (std::size_t w = 0; w < words_; ++w) targets_[w] |= complete_[w];
  } else {
    std::fill(complete_.begin(), complete_.end(), 0);
    complete_size_ = 0;
    complete_width_ = 0;
  }
  // With every window of one nonzero width, each unknown pair has a cosine.
  const std::size_t width = n == 0 ? 0 : units[0]->size();
  const bool uniform =
      width != 0 && (complete_width_ == 0 || complete_width_ == width) &&
      std::all_of(units.begin(), units.end(), [&](const auto* u) { return u->size() == width; });

  partners_.resize(stride_);
  rows_.resize(stride_);
  dots_.resize(stride_);
  pair_dots_.resize(stride_);
  // Two fresh windows at a time first take the partners they both lack in
  // one pass over those partners' vectors; each row below then finds only
  // what is left.
  for (std::size_t f = 0; uniform && f + 1 < fresh_.size(); f += 2) {
    const std::size_t p = fresh_[f];
    const std::size_t q = fresh_[f + 1];
    const std::uint64_t* known_p = known_row(p);
    const std::uint64_t* known_q = known_row(q);
    std::size_t count = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      std::uint64_t both = targets_[w] & ~known_p[w] & ~known_q[w];
      if (w == p / word_bits) both &= ~(std::uint64_t{1} << (p % word_bits));
      if (w == q / word_bits) both &= ~(std::uint64_t{1} << (q % word_bits));
      while (both != 0) {
        const std::size_t sb = w * word_bits + static_cast<std::size_t>(std::countr_zero(both));
        both &= both - 1;
        partners_[count] = sb;
        rows_[count] = vectors_[sb].data();
        ++count;
      }
    }
    detail::row_pair_dots(vectors_[p].data(), vectors_[q].data(), rows_.data(), count, width,
                          dots_.data(), pair_dots_.data());
    // set_pair(p, partner) and set_pair(q, partner) for each partner, the
    // two rows' floors kept at hand.
    float* row_p = values_.data() + p * stride_;
    float* row_q = values_.data() + q * stride_;
    std::uint64_t* bits_p = known_row(p);
    std::uint64_t* bits_q = known_row(q);
    float floor_p = floor_[p];
    float floor_q = floor_[q];
    const std::uint64_t bit_p = std::uint64_t{1} << (p % word_bits);
    const std::uint64_t bit_q = std::uint64_t{1} << (q % word_bits);
    for (std::size_t m = 0; m < count; ++m) {
      const std::size_t sb = partners_[m];
      const float vp = dots_[m];
      const float vq = pair_dots_[m];
      row_p[sb] = vp;
      row_q[sb] = vq;
      float* column = values_.data() + sb * stride_;
      column[p] = vp;
      column[q] = vq;
      std::uint64_t* bits_b = known_row(sb);
      bits_b[p / word_bits] |= bit_p;
      bits_b[q / word_bits] |= bit_q;
      const std::uint64_t bit_b = std::uint64_t{1} << (sb % word_bits);
      bits_p[sb / word_bits] |= bit_b;
      bits_q[sb / word_bits] |= bit_b;
      lower(floor_[sb], vp);
      lower(floor_[sb], vq);
      lower(floor_p, vp);
      lower(floor_q, vq);
    }
    floor_[p] = floor_p;
    floor_[q] = floor_q;
  }
  for (const std::size_t sa : fresh_) {
    const std::vector<float>& x = vectors_[sa];
    std::uint64_t* known = known_row(sa);
    std::size_t count = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      // A slot's own pair always reads known, and so do the pairs found by
      // the rows handled before this one.
      std::uint64_t unknown = targets_[w] & ~known[w];
      while (unknown != 0) {
        const std::size_t sb = w * word_bits + static_cast<std::size_t>(std::countr_zero(unknown));
        unknown &= unknown - 1;
        const std::vector<float>& y = vectors_[sb];
        if (uniform || (y.size() == x.size() && !x.empty())) {
          partners_[count] = sb;
          rows_[count] = y.data();
          ++count;
        } else {
          set_pair(sa, sb, 0.0f);  // no cosine between these two: 0
        }
      }
    }
    detail::row_dots(x.data(), rows_.data(), count, x.size(), dots_.data());
    // Row sa now knows every target; each partner's row learns sa.
    float* row = values_.data() + sa * stride_;
    float row_floor = floor_[sa];
    const std::size_t sa_word = sa / word_bits;
    const std::uint64_t sa_bit = std::uint64_t{1} << (sa % word_bits);
    for (std::size_t m = 0; m < count; ++m) {
      const std::size_t sb = partners_[m];
      const float value = dots_[m];
      row[sb] = value;
      values_[sb * stride_ + sa] = value;
      known_row(sb)[sa_word] |= sa_bit;
      lower(floor_[sb], value);
      lower(row_floor, value);
    }
    floor_[sa] = row_floor;
    for (std::size_t w = 0; w < words_; ++w) known[w] |= targets_[w];
  }
  for (const std::size_t s : extend ? std::span<const std::size_t>(fresh_) : std::span(slot)) {
    if (!in_complete(s)) {
      complete_[s / word_bits] |= std::uint64_t{1} << (s % word_bits);
      ++complete_size_;
      const std::size_t w = vectors_[s].size();
      if (complete_width_ == 0) {
        complete_width_ = w == 0 ? mixed_widths : w;
      } else if (complete_width_ != w) {
        complete_width_ = mixed_widths;
      }
    }
  }
  return slot;
}

std::vector<float> WindowCosines::matrix(std::span<const std::uint64_t> keys,
                                         std::span<const std::vector<float>* const> units) {
  const std::vector<std::size_t> slot = remember(keys, units);
  const std::size_t n = units.size();
  if (slot.size() != n) return unit_cosine_matrix(units);
  std::vector<float> out(n * n, 0.0f);
  for (std::size_t a = 0; a < n; ++a) {
    const float* remembered = values_.data() + slot[a] * stride_;
    float* row = out.data() + a * n;
    for (std::size_t b = a + 1; b < n; ++b) row[b] = remembered[slot[b]];
  }
  return out;
}

bool WindowCosines::all_at_least(std::span<const std::uint64_t> keys,
                                 std::span<const std::vector<float>* const> units, float floor) {
  const std::vector<std::size_t> slot = remember(keys, units);
  const std::size_t n = units.size();
  if (slot.size() != n) {
    const std::vector<float> sims = unit_cosine_matrix(units);
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = a + 1; b < n; ++b) {
        if (!(sims[a * n + b] >= floor)) return false;
      }
    }
    return true;
  }
  // Every pair among the slots is remembered now, so a floor at least
  // `floor` on every slot answers without reading a value.
  if (std::all_of(slot.begin(), slot.end(), [&](std::size_t s) { return floor_[s] >= floor; })) {
    return true;
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (!(pair(slot[a], slot[b]) >= floor)) return false;
    }
  }
  return true;
}

}  // namespace speaker_diarization::clustering
