// Our own reader for the PNG pictures most files hold: 8 bits per sample, not
// interlaced, grey, grey with alpha, RGB, RGBA or a palette, in sRGB. The
// compressed data is inflated by ISA-L on a thread of its own while the
// calling thread unfilters the rows already out straight into the RGBA result
// (several times faster than libpng with zlib on large photos). Every chunk's
// CRC and the stream's Adler-32 are checked; anything else it does not read
// exactly as libpng's simplified reader would (other depths, interlacing, a
// gamma other than sRGB's, a repeated or unknown critical chunk, a damaged
// file) is left to libpng. Blocking CPU work; any thread.
#pragma once
#include <optional>

#include "meeting_pi/documents/pixels.h"
#include "meeting_pi/documents/small_readers.h"

namespace meeting_pi::documents {

// The picture in RGBA, or nothing when this reader leaves the file to libpng
// (a picture over the size limits included, so libpng gives the refusal).
std::optional<Pixels> read_png_quick(Bytes bytes);

}  // namespace meeting_pi::documents
