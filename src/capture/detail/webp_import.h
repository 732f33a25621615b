// Opaque pixels (R G B X or B G R X) into a WebP picture's YUV 4:2:0 planes,
// the same planes libwebp's own import gives (see yuv420.h), converted in bands
// of an even number of rows on a few threads: no 2x2 chroma block spans two
// bands.
#pragma once
#include <webp/encode.h>

#include <cstdint>

#include "platform/screen/screen.h"

namespace capture::webp_import {

// `picture` is freshly initialised; its size is set here. `bands` == 1 converts
// on the calling thread. False when libwebp cannot allocate the planes. Pixels
// still arriving are read as their rows come in (a band whose rows will not
// come is left unconverted).
bool import_opaque(WebPPicture& picture, const platform::screen::PixelView& pixels,
                   std::uint32_t bands);

// The same in steps: planes of `width` x `height` for a freshly initialised
// picture (false without memory for them), then `rows` (as wide as the
// picture) converted into its rows from `at` on; `at` even. Steps on different
// rows may run at once.
bool prepare(WebPPicture& picture, std::uint32_t width, std::uint32_t height);
void import_rows(WebPPicture& picture, const platform::screen::PixelView& rows, std::uint32_t at);

}  // namespace capture::webp_import
