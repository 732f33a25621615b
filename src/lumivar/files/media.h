// Streaming audio and video to the file viewer's media elements through the
// "lumivar-media" URI scheme. fs_media_url issues an unguessable token for one
// audio or video file; the page loads lumivar-media://localhost/<token> (or
// the same path on the loopback route of media_route.h, which hands requests
// here in that form), and respond() serves the file by byte range: one range
// per response, at most 4 MiB, 206 with Content-Type, Accept-Ranges,
// Content-Range and Content-Length; 200 for an empty file without a Range
// header; 416 with "bytes */<total>" for a range that can't be served; 500
// when reading fails; 404 for another scheme or host, an unknown token, a file
// that can't be opened, and a file that is no longer a regular audio or video
// file as it is served (its path now leads, through links, to a name without a
// media type, to a folder, pipe or device, or to bytes that begin no audio or
// video container).
//
// Tokens: 32 lowercase hex digits (a random version-4 UUID without hyphens),
// kept with the canonical path in one process-wide queue of at most 32, the
// oldest pushed out first; forget_all() empties it, which sign-out does. Every
// request opens the file anew, so a deleted file answers 404 and a replaced one
// serves its new content when that is audio or video too. The Content-Type is
// that of the file as opened.
//
// Threads: any, several requests at once. The queue's mutex is held only to
// search and copy a path or to add a token, never during file I/O.
// issue_token() and respond() read the disk and block (the command runs on the
// blocking pool, the scheme's requests on its own workers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/unique_fd.h"
#include "platform/desktop/desktop.h"

namespace lumivar::media {

// Tokens alive at most.
inline constexpr std::size_t token_limit = 32;
// Bytes one response carries at most.
inline constexpr std::uint64_t max_response_bytes = 4 * 1024 * 1024;

// The media type of an audio or video file by its ASCII-lowercased extension;
// none for anything else (a file whose whole name is ".mp4" included).
std::optional<std::string_view> media_type(const std::filesystem::path& path);

// fs_media_url's work: resolves the path and, for a regular audio or video
// file, issues a new token for it. Errors: resolve()'s, "'{}' is not a video or
// audio file." (the display of the resolved path).
Result<std::string> issue_token(std::string_view input);

// The response to one request of the scheme; never fails.
platform::desktop::SchemeResponse respond(const platform::desktop::SchemeRequest& request);

// What the loopback route (media_route.h) sends for one request: the status
// and headers, then either `head`'s own body or, when `file` is set, `length`
// bytes of the file from `start`, which the route reads in parts of at most
// max_response_bytes. The checks, ranges and types are respond()'s; the shape
// is HTTP's, which WebKitGTK's media player relies on: a request without a
// Range header gets 200 and the whole file (the player takes a 206 answer to
// it for the whole file and stops there), a range gets 206 and all of it.
struct Stream {
  platform::desktop::SchemeResponse head;
  std::shared_ptr<core::UniqueFd> file;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};
Stream stream(const platform::desktop::SchemeRequest& request);

// Up to `count` bytes of the open file `fd` from `offset` (fewer at its end).
// Errors: the system's description of the failure. Blocks.
Result<std::vector<std::uint8_t>> read_span(int fd, std::uint64_t offset, std::size_t count);

// A response with `code`, no headers and an empty body.
platform::desktop::SchemeResponse status(int code);

// Forgets every token: no earlier media URL works afterwards.
void forget_all();

// Calls forget_all() each time the user signs out ("auth:logged_out").
platform::desktop::ListenerId forget_at_sign_out(platform::desktop::Desktop& desktop);

}  // namespace lumivar::media
