/*
 * Turns journal events into the bytes a journal stores and filters text and ids. An event passes
 * through encode_event, whose JSON event_digest hashes; build_record then takes that digest from
 * its caller and lays out the record around the fence from choose_fence. The functions share no
 * state and work on their arguments alone. build_record writes ids as they come, so they have to
 * pass valid_id beforehand.
 */
#include "meeting_context/format.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/utf8.h"

namespace meeting_context {

// Searches the same table the JSON form uses, so a record's heading and the event's JSON spell a
// source alike. A value outside the table gives an empty name.
std::string_view source_name(JournalSource source) {
  for (const auto& entry : json_enum(core::json::Tag<JournalSource>{})) {
    if (entry.value == source) return entry.name;
  }
  return {};
}

bool is_correcting(JournalSource source) {
  return source == JournalSource::transcript_correction ||
         source == JournalSource::speaker_revision;
}

std::string_view header_for(ContextKind kind) {
  return kind == ContextKind::general ? general_header : live_meeting_header;
}

Result<std::string> encode_event(const JournalEvent& event) {
  const auto valid = [](const std::optional<std::string>& text) {
    return !text.has_value() || core::utf8::is_valid(*text);
  };
  if (!core::utf8::is_valid(event.event_id) || !valid(event.content) || !valid(event.corrects_id) ||
      !valid(event.attachment_version)) {
    return error("could not encode meeting context event");
  }
  return core::json::write(event);
}

// The digest covers every field that is present, the timestamp included, so the same id sent with
// another timestamp hashes differently. Absent content and empty content differ too: the first
// leaves the key out, the second writes an empty string.
Result<core::crypto::Sha256Digest> event_digest(const JournalEvent& event) {
  BV_ASSIGN_OR_RETURN(const std::string encoded, encode_event(event));
  return core::crypto::sha256(encoded);
}

namespace {

// The count falls back to 0 at every other character, so only unbroken runs count: for a backtick,
// "a``b```" gives 3.
std::size_t longest_run(std::string_view body, char c) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char b : body) {
    run = b == c ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::string decimal(std::uint64_t n) {
  // The largest 64-bit value has 20 digits, so 24 characters hold any input and the conversion
  // cannot run out of room.
  std::array<char, 24> buf{};
  const auto converted = std::to_chars(buf.data(), buf.data() + buf.size(), n);
  return {buf.data(), converted.ptr};
}

std::string hex(const core::crypto::Sha256Digest& digest) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t b : digest) {
    // High half first: the byte 0xaf gives digits 10 and 15, "af".
    out += digits[b >> 4];
    out += digits[b & 0xf];
  }
  return out;
}

constexpr std::string_view no_content = "(no inline content)";

}  // namespace

// No run in the body is as long as the fence, so no line of the body can close it. With a run of 3
// backticks and no tildes, tildes win and the minimum gives "~~~"; with runs of 4 and 4, the tie
// keeps backticks and the fence has 5.
std::string choose_fence(std::string_view body) {
  const std::size_t backticks = longest_run(body, '`');
  const std::size_t tildes = longest_run(body, '~');
  const char c = backticks > tildes ? '~' : '`';
  const std::size_t own = c == '`' ? backticks : tildes;
  return fence_of(c, std::max<std::size_t>(own + 1, 3));
}

std::string build_record(const JournalEvent& event, const core::crypto::Sha256Digest& digest,
                         std::uint64_t record_number) {
  // The placeholder stands in for absent content only; empty content stays an empty body. A body
  // that happens to equal the placeholder looks the same in the record, but its digest differs.
  const std::string_view body = event.content.has_value() ? *event.content : no_content;
  const std::string fence = choose_fence(body);
  std::string out;
  out.reserve(body.size() + 256 + event.event_id.size());
  out += "## Record ";
  out += decimal(record_number);
  out += ": ";
  out += source_name(event.source);
  out += "\n<!-- brisvale:event id=";
  out += event.event_id;
  out += " timestamp=";
  out += decimal(event.timestamp);
  out += " sha256=";
  out += hex(digest);
  if (event.corrects_id.has_value()) {
    out += " corrects=";
    out += *event.corrects_id;
  }
  if (event.attachment_version.has_value()) {
    out += " attachment-version=";
    out += *event.attachment_version;
  }
  out += " -->\n";
  out += fence;
  out += "text\n";
  out += body;
  // The closing fence must start its own line. Bodies "a" and "a\n" therefore give the same fenced
  // text, and only the digest in the metadata line tells them apart.
  if (body.empty() || body.back() != '\n') out += '\n';
  out += fence;
  out += "\n\n";
  return out;
}

// The set has no space, ">" or line break, so a valid id cannot split the metadata line or end its
// comment. It has no ":" either, the separator of journal_key, so valid ids cannot run together
// into another pair's key.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

std::string fence_of(char c, std::size_t count) { return std::string(count, c); }

// Other characters are dropped, not replaced, and do not count towards the limit: "a.b c-1" with a
// limit of 4 gives "abc-". The dot goes too, though valid_id accepts it, and the result can be
// empty.
std::string identifier_filter(std::string_view text, std::size_t max) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= max) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out += c;
    }
  }
  return out;
}

std::string replace_controls(std::string_view text) {
  const std::string valid = core::utf8::to_valid(text);
  std::string out;
  out.reserve(valid.size());
  std::string_view rest = valid;
  while (!rest.empty()) {
    const core::utf8::Char ch = core::utf8::next_char(rest);
    const char32_t c = ch.code_point;
    // Tested on code points because U+0080 to U+009F take two bytes in UTF-8. Carriage return
    // counts as a control, so a CR LF pair becomes U+FFFD and a line feed.
    const bool control = (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7f && c <= 0x9f);
    if (control) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(rest.substr(0, ch.bytes));
    }
    rest.remove_prefix(ch.bytes);
  }
  return out;
}

// The limit counts code points kept, not bytes, and dropped characters are free: "a\nbc" with a
// limit of 2 gives "ab". Nothing replaces a dropped line break, so the text on both sides joins.
std::string single_line(std::string_view text, std::size_t max) {
  const std::string valid = core::utf8::to_valid(text);
  std::string out;
  std::size_t kept = 0;
  std::string_view rest = valid;
  while (!rest.empty() && kept < max) {
    const core::utf8::Char ch = core::utf8::next_char(rest);
    if (ch.code_point != 0 && ch.code_point != '\n' && ch.code_point != '\r') {
      out.append(rest.substr(0, ch.bytes));
      ++kept;
    }
    rest.remove_prefix(ch.bytes);
  }
  return out;
}

}  // namespace meeting_context
