/*
 * Checks prompt, image and event id input by size and form, and derives a transcript file name
 * from a meeting id. The checks return a Status with a fixed message at the first rule that is
 * broken, so the order of the rules decides which message the caller sees. Lengths are counted in
 * characters or in bytes depending on the field, and char_count supplies the former.
 */
#include "meeting_pi/prompt_input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "core/utf8.h"

namespace meeting_pi {
namespace {

// Compared with the summed string lengths. Base64 spends 4 characters on 3 bytes, so this admits
// about 4.5 MiB of decoded data.
constexpr std::size_t images_limit_bytes = 6'291'456;

// The cast matters: isxdigit is undefined for a negative char, which bytes from 0x80 up can be.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Groups of 8-4-4-4-12 digits put the dashes at 8, 13, 18 and 23. The version and variant digits
// are not checked.
bool hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

// Strips one white-space character at a time, which may take several bytes; empty text counts as
// blank.
bool blank(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = core::utf8::white_space_at(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, of which only C3
    // counts.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so C2 A0, the no-break space, is not a
    // control character.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

Status validate_images(const std::vector<std::string>& images) {
  if (images.size() > 4) return error("Meeting Pi has too many images");
  std::size_t total = 0;
  for (const std::string& image : images) {
    // Compares by subtraction before adding, so the sum cannot wrap round and slip under the
    // limit.
    if (image.size() > SIZE_MAX - total) return error("Meeting Pi images are too large");
    total += image.size();
  }
  if (total > images_limit_bytes) return error("Meeting Pi images are invalid or too large");
  for (const std::string& image : images) {
    if (image.empty()) return error("Meeting Pi images are invalid or too large");
  }
  return {};
}

bool parses_as_uuid(std::string_view text) {
  if (text.size() == 32) {
    for (const char c : text) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  // Braces need the hyphenated form inside: 36 characters plus 2. Braces round 32 plain digits are
  // refused.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return hyphenated_uuid(text.substr(1, 36));
  }
  if (text.starts_with("urn:uuid:")) return hyphenated_uuid(text.substr(9));
  return hyphenated_uuid(text);
}

Status validate_prompt_input(const PromptInput& input, bool live_meeting) {
  if (!parses_as_uuid(input.request_id)) return error("Meeting Pi request id is invalid");
  if (blank(input.prompt) || char_count(input.prompt) > 32'000) {
    return error("Meeting Pi prompt is invalid");
  }
  // A null pointer and an empty optional both mean that the field was not given, and its check is
  // skipped.
  if (input.action != nullptr && input.action->has_value()) {
    const std::string& action = **input.action;
    static constexpr std::array<std::string_view, 4> live = {"recap", "assist", "followup",
                                                             "what-to-say"};
    // Outside a live meeting only "assist" is accepted, so "recap" fails there. The match is
    // exact, including case.
    const bool known =
        live_meeting ? std::ranges::find(live, action) != live.end() : action == "assist";
    if (!known) return error("Meeting Pi action is invalid");
  }
  if (input.user_instruction != nullptr && input.user_instruction->has_value() &&
      char_count(**input.user_instruction) > 2'000) {
    return error("Meeting Pi user instruction is invalid");
  }
  if (input.output_language != nullptr && input.output_language->has_value()) {
    const std::string& language = **input.output_language;
    // This length is in bytes, unlike the prompt's and the instruction's.
    if (language.empty() || language.size() > 32 || has_control_character(language)) {
      return error("Meeting Pi output language is invalid");
    }
  }
  return {};
}

Status validate_owned_event_ids(const std::vector<std::string>& ids) {
  if (ids.size() > 4'096) return error("Meeting Pi owned event ids are invalid");
  for (const std::string& id : ids) {
    const std::size_t chars = char_count(id);
    if (chars == 0 || chars > 256 || has_control_character(id)) {
      return error("Meeting Pi owned event ids are invalid");
    }
  }
  return {};
}

std::optional<std::string> transcript_file_name(std::string_view meeting_id) {
  std::string name;
  for (const char c : meeting_id) {
    // The 96 counts kept characters, not those read, so the full name has at most 96 + 14 = 110
    // bytes.
    if (name.size() == 96) break;
    // Dropping dots and slashes keeps the result a single path component: "a/../b" becomes "ab".
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_') name += c;
  }
  if (name.empty()) return std::nullopt;
  return name + "-transcript.md";
}

}  // namespace meeting_pi
