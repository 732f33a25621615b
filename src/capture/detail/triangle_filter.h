// The triangle (bilinear) filter that shrinks screenshots: fixed-point taps and
// two separable passes, once written plainly and once with SSE2 or AVX2
// vectors (two taps per multiply-add of 16-bit pixels and weights, exact in 32
// bits), which give the same bytes. The screenshot uses shrink_into(); shrink_plain() is the
// straightforward computation the vector passes are checked against.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/screen/screen.h"

namespace capture::triangle_filter {

using platform::screen::Image;
using platform::screen::PixelView;

// Weights are in 1/16384ths.
inline constexpr int weight_bits = 14;

// The filter of a shrink from `in` to `out` samples: for each output sample, the
// first input sample it reads and `per_output` weights summing to exactly
// 1 << weight_bits (unused ones zero, so every sample reads the same number of
// inputs). The triangle spans one output sample's width on either side of its
// centre, so every input sample counts; samples at its ends whose weight is
// zero are left out of the window, which is only as wide as the widest run of
// weighted samples (the same sums with less work).
struct Taps {
  std::uint32_t per_output = 0;
  std::vector<std::uint32_t> start;
  std::vector<std::int32_t> weights;  // per_output per output sample
};

Taps triangle_taps(std::uint32_t in, std::uint32_t out);

// Which vector instructions shrink() may use: the best the processor has
// (AVX2 where present), or SSE2 alone (so both paths can be checked).
enum class Vectors { best, sse2 };

// `image` (8-bit RGBA, valid) shrunk to `width` x `height`, neither larger than
// the image's and neither zero: down first, then across the rows that are left.
// Every byte of a pixel is filtered alike, so lent pixels come out in their own
// order (B G R X stays B G R X).
Image shrink(const Image& image, std::uint32_t width, std::uint32_t height,
             Vectors vectors = Vectors::best);
Image shrink(const PixelView& image, std::uint32_t width, std::uint32_t height,
             Vectors vectors = Vectors::best);

// Output rows handed over as soon as they are final, a few at a time, on the
// thread that made them: `rows` holds rows [first, end) packed, valid only
// during the call; `first` is even.
using RowsDone =
    std::function<void(const std::uint8_t* rows, std::uint32_t first, std::uint32_t end)>;

// The same shrink handed to `rows_done` a strip at a time and never kept
// whole (no output image is allocated). Pixels still arriving are read as
// their rows come in; once no more will come, the strips still waiting for
// them are never handed over.
void shrink_into(const PixelView& image, std::uint32_t width, std::uint32_t height,
                 const RowsDone& rows_done, Vectors vectors = Vectors::best);
// The plain computation reads every row at once: all must be in place.
Image shrink_plain(const Image& image, std::uint32_t width, std::uint32_t height);
Image shrink_plain(const PixelView& image, std::uint32_t width, std::uint32_t height);

}  // namespace capture::triangle_filter
