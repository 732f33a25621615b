// Whether a file's first bytes are those of an audio or video container the
// media table names (ISO media and QuickTime, Matroska and WebM, Ogg, MPEG
// audio and ADTS frames, WAVE, FLAC, and an ID3 tag before any of them). The
// media route serves only such files, so a media file's path that now holds a
// text, a key or a document is refused whatever its name says. Pure; any
// thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumivar::files::detail {

// How many first bytes is_media_signature() looks at (fewer for a shorter file).
inline constexpr std::size_t media_signature_bytes = 12;

bool is_media_signature(std::span<const std::uint8_t> head);

}  // namespace lumivar::files::detail
