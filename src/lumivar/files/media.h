// Streaming audio and video to the file viewer's media elements through the
// "lumivar-media" URI scheme. fs_media_url issues an unguessable token for one
// audio or video file; the page loads lumivar-media://localhost/<token>, and
// respond() serves the file by byte range: one range per response, at most
// 4 MiB, 206 with Content-Type, Accept-Ranges, Content-Range and
// Content-Length; 200 for an empty file without a Range header; 416 with
// "bytes */<total>" for a range that can't be served; 404 for an unknown token
// or a file that can't be opened; 500 when reading fails.
//
// Tokens: 32 lowercase hex digits (a random version-4 UUID without hyphens),
// kept with the canonical path in one process-wide queue of at most 32, the
// oldest pushed out first; forget_all() empties it, which sign-out does. Every
// request opens the file anew, so a deleted file answers 404 and a replaced one
// serves its new content.
//
// Threads: any, several requests at once. The queue's mutex is held only to
// search and copy a path or to add a token, never during file I/O.
// issue_token() and respond() read the disk and block (the command runs on the
// blocking pool, the scheme's requests on its own workers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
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

// A response with `code`, no headers and an empty body.
platform::desktop::SchemeResponse status(int code);

// Forgets every token: no earlier media URL works afterwards.
void forget_all();

// Calls forget_all() each time the user signs out ("auth:logged_out").
platform::desktop::ListenerId forget_at_sign_out(platform::desktop::Desktop& desktop);

}  // namespace lumivar::media
