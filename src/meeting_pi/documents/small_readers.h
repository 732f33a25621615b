// Readers of four simple image formats that the common image libraries do not
// read: Windows icons (ICO and CUR, with BMP or PNG entries), DirectDraw
// surfaces (DDS: uncompressed RGB(A) and the BC1 to BC3 block formats), QOI and
// farbfeld. Each reads the sides from the header and checks them with
// check_image_size before it allocates pixels; any malformed or truncated input
// is an error, never a read past the bytes given. Pure; any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "core/result.h"
#include "meeting_pi/documents/pixels.h"

namespace meeting_pi::documents {

using Bytes = std::span<const std::uint8_t>;

// The largest image of the icon. Entries stored as PNG are handed to
// `decode_png`.
Result<Pixels> read_ico(Bytes bytes, const std::function<Result<Pixels>(Bytes)>& decode_png);
// The top mip level of the first surface.
Result<Pixels> read_dds(Bytes bytes);
Result<Pixels> read_qoi(Bytes bytes);
// 16-bit channels rounded to 8 bits.
Result<Pixels> read_farbfeld(Bytes bytes);

}  // namespace meeting_pi::documents
