// Opaque pixels (R G B X or B G R X) into the Y, U and V planes of a lossy WebP
// picture (YUV 4:2:0), with the very arithmetic of libwebp's own import: luma
// per pixel, and chroma from each 2x2 block averaged in a gamma-linear light
// (libwebp's tables, rebuilt here) then converted; a last odd column or row
// counts twice. libwebp converts four-byte pixels one at a time through a
// temporary picture; this writes straight into the caller's planes, with the
// luma and the way back from linear light in AVX2 vectors where the processor
// has them (the table looked up by permutes: gathers are slow on many
// processors) and the linear sums in plain code. The same bytes in about 60 %
// of the time.
#pragma once
#include <cstdint>

#include "platform/screen/screen.h"

namespace capture::yuv420 {

// Where the converted rows go: `y` gets one byte per pixel, `u` and `v` one per
// 2x2 block (the width and height rounded up to even, halved).
struct Planes {
  std::uint8_t* y = nullptr;
  int y_stride = 0;
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
  int uv_stride = 0;
};

// Which instructions convert() may use: the best the processor has (AVX2 where
// present), or none (so both paths can be checked).
enum class Vectors { best, plain };

// `pixels` (row after row, no padding) converted into `planes`, from their
// first row on. Any thread; calls writing different rows may run at once.
void convert(const platform::screen::PixelView& pixels, const Planes& planes,
             Vectors vectors = Vectors::best);

}  // namespace capture::yuv420
