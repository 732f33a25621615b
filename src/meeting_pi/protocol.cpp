/*
 * Builds the JSON messages for the worker, turns them into lines, and cuts the worker's output
 * back into lines and typed results. Outgoing messages come from the command builders and pass
 * through encode_line, which enforces the size limit and adds the line feed. Incoming bytes go
 * through FrameReader, which keeps unread bytes between calls. The two reply parsers then check
 * shape and range and replace the detailed cause of a failure with one fixed message.
 */
#include "meeting_pi/protocol.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/json.h"
#include "core/utf8.h"

namespace meeting_pi {
namespace {

using nlohmann::json;

constexpr std::size_t id_limit = 128;
constexpr std::size_t answer_limit_bytes = 64'000;
constexpr std::size_t revision_limit_bytes = 128;
constexpr std::uint64_t context_chars_limit = 2'500'000;
constexpr std::size_t name_limit_chars = 100;
constexpr std::size_t error_cut_chars = 1'000;
constexpr std::size_t read_buffer_bytes = 8'192;

// Only kept characters count towards the limit, so dropped ones do not shorten the result: "a\nbc"
// cut to 2 by single_line_cut gives "ab". Whole characters are copied, so a multi-byte one is
// never split.
template <class Keep>
std::string filter_then_cut(std::string_view text, std::size_t count, Keep keep) {
  std::string out;
  std::size_t kept = 0;
  while (!text.empty() && kept < count) {
    const core::utf8::Char c = core::utf8::next_char(text);
    if (keep(c.code_point)) {
      out.append(text.substr(0, c.bytes));
      ++kept;
    }
    text.remove_prefix(c.bytes);
  }
  return out;
}

// Trims before cutting, so leading white space does not use up the 100 characters; a blank name
// becomes none.
std::optional<std::string> trimmed_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const std::string_view trimmed = core::utf8::trim_white_space(*name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(core::utf8::first_chars(trimmed, name_limit_chars));
}

// An absent value is sent as null, so the key is present in the message either way.
json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

}  // namespace

// Tabs and other control characters stay; display_cut removes those too.
std::string single_line_cut(std::string_view text, std::size_t count) {
  return filter_then_cut(text, count,
                         [](char32_t c) { return c != U'\0' && c != U'\r' && c != U'\n'; });
}

std::string display_cut(std::string_view text, std::size_t count) {
  return filter_then_cut(text, count, [](char32_t c) { return !core::utf8::is_control(c); });
}

std::string random_uuid() {
  auto bytes = core::crypto::random_bytes(16);
  std::vector<std::uint8_t> b = bytes ? *bytes : std::vector<std::uint8_t>(16, 0);
  // Sets the version and variant bits: the high half of byte 6 becomes 4 (0xAB gives 0x4B), and
  // the top two bits of byte 8 become 10 (0xFF gives 0xBF).
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string hex = core::encoding::hex_encode(b);
  // The 32 digits are split 8-4-4-4-12, so byte 6 opens the third group and byte 8 the fourth.
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20));
}

bool valid_protocol_id(std::string_view id) {
  if (id.empty() || id.size() > id_limit) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':' || c == '_';
  });
}

// A numeric id such as 7 is refused, not converted. The type is tested first because get_ref
// throws on a mismatch.
Result<std::string> protocol_id(const json& message) {
  if (message.is_object()) {
    const auto it = message.find("id");
    if (it != message.end() && it->is_string()) {
      const auto& id = it->get_ref<const std::string&>();
      if (valid_protocol_id(id)) return id;
    }
  }
  return error("Meeting Pi protocol id is invalid");
}

Result<std::string> encode_line(const json& message) {
  std::string text;
  try {
    // dump() without an indent writes no line breaks and escapes those inside strings, so the
    // message stays on one line. It throws when a string is not valid UTF-8, which becomes the
    // error below.
    text = message.dump();
  } catch (const json::exception&) {
    return error("Could not encode Meeting Pi message");
  }
  // Measured before the line feed is added, which matches how FrameReader applies its limit.
  if (text.size() > max_frame_bytes) return error("Meeting Pi message is too large");
  text.push_back('\n');
  return text;
}

// The error text is reduced to one line of at most 1,000 characters; the id is passed on
// unchecked.
json host_error(std::string_view id, std::string_view error_text) {
  return json{{"id", std::string(id)},
              {"type", "host_error"},
              {"error", single_line_cut(error_text, error_cut_chars)}};
}

// The values are copied as they are, except the two names, which are trimmed and cut here; the
// limits on the other fields must be checked beforehand.
json prompt_command(const PromptFields& f) {
  return json{{"id", f.request_id},
              {"type", "prompt"},
              {"prompt", f.prompt},
              {"action", optional_text(f.action)},
              {"userInstruction", optional_text(f.user_instruction)},
              {"outputLanguage", optional_text(f.output_language)},
              {"imagesBase64", f.images_base64},
              {"userName", optional_text(trimmed_name(f.user_name))},
              {"accountName", optional_text(trimmed_name(f.account_name))}};
}

// Each call draws a new id, so sending the same fields twice gives two distinct requests.
json sync_command(const SyncFields& f) {
  return json{{"id", random_uuid()},
              {"type", "sync"},
              {"fromOffset", f.from_offset},
              {"replace", f.replace},
              {"ownedEventIds", f.owned_event_ids},
              {"workspaceRoot", optional_text(f.workspace_root)},
              {"transcriptPath", optional_text(f.transcript_path)},
              {"projectRoot", optional_text(f.project_root)},
              {"setupAllowed", f.setup_allowed}};
}

json control_command(std::string_view type) {
  return json{{"id", random_uuid()}, {"type", std::string(type)}};
}

Result<std::string> parse_prompt_result(const json& reply) {
  if (reply.is_string()) {
    const auto& text = reply.get_ref<const std::string&>();
    // The limit is in bytes, and 64,000 still passes. Blank text is refused, but an accepted
    // answer keeps its surrounding white space.
    if (text.size() <= answer_limit_bytes && !core::utf8::is_blank(text)) return text;
  }
  return error("Meeting Pi returned an invalid answer");
}

Result<MeetingPiSyncResult> parse_sync_result(const json& reply) {
  // The strict record reader: the four keys only (or an array of the four
  // values in order), each of its own type; "setupWanted" may be left out.
  Result<MeetingPiSyncResult> read =
      core::json::read<MeetingPiSyncResult>(core::json::Value(reply));
  if (!read) return error("Meeting Pi returned an invalid sync result");
  // Both limits are inclusive: a context of exactly 2,500,000 characters passes.
  if (read->revision.size() > revision_limit_bytes || read->context_chars > context_chars_limit) {
    return error("Meeting Pi returned an out-of-range sync result");
  }
  return read;
}

FrameReader::FrameReader(ReadSome read_some, std::size_t limit)
    : read_some_(std::move(read_some)), limit_(limit), buffer_(read_buffer_bytes) {}

// Bytes from begin_ to end_ are read but not yet returned. If one read brings "ab\ncd", this call
// returns "ab" and leaves begin_ at 3 and end_ at 5; the next call starts with "cd" before it
// reads again.
Result<std::optional<std::string>> FrameReader::next() {
  std::string line;
  for (;;) {
    // Refills only when everything has been consumed, since a read overwrites the buffer from its
    // start.
    if (begin_ == end_) {
      auto got = read_some_(buffer_.data(), buffer_.size());
      if (!got) return error("Could not read Meeting Pi output");
      // A started line holds at least one byte here, so an empty one means that the stream ended
      // between lines.
      if (*got == 0) {
        if (line.empty()) return std::optional<std::string>();
        return error("Meeting Pi returned an incomplete frame");
      }
      begin_ = 0;
      end_ = *got;
    }
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(start, '\n', available);
    // Takes the line feed along when there is one, otherwise the rest of the buffer, and the loop
    // goes on reading.
    const std::size_t take =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : available;
    // The limit counts the line feed: a line of exactly `limit` bytes passes.
    if (line.size() + take > limit_ + 1) return error("Meeting Pi frame is too large");
    // The size was checked first, so a stream without line feeds cannot grow the line beyond the
    // limit.
    line.append(start, take);
    begin_ += take;
    if (lf) {
      line.pop_back();
      // Removes a single CR: "a\r\r\n" gives "a\r". A bare line feed gives an empty string, which
      // is distinct from the empty optional at the end of the stream.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return std::optional<std::string>(std::move(line));
    }
  }
}

}  // namespace meeting_pi
