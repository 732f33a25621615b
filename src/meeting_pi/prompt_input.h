// The checks of the prompt and sync commands' inputs, and the transcript file
// name a sync hands the worker. Pure computation.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace meeting_pi {

// At most 4 images, none empty, together at most 6 MiB.
Status validate_images(const std::vector<std::string>& images);

struct PromptInput {
  std::string_view request_id;
  std::string_view prompt;
  const std::optional<std::string>* action = nullptr;
  const std::optional<std::string>* user_instruction = nullptr;
  const std::optional<std::string>* output_language = nullptr;
};
// The request id is a UUID; the prompt is non-blank and at most 32,000
// characters; the action fits the journal's kind; the instruction has at most
// 2,000 characters; the language 1 to 32 bytes without control characters.
Status validate_prompt_input(const PromptInput& input, bool live_meeting);

// Whether `text` reads as a UUID: 32 hexadecimal digits, plain or in the
// hyphenated form, the latter also in braces or after "urn:uuid:".
bool parses_as_uuid(std::string_view text);

// At most 4,096 ids, each 1 to 256 characters without control characters;
// else "Meeting Pi owned event ids are invalid".
Status validate_owned_event_ids(const std::vector<std::string>& ids);

// "<name>-transcript.md": the meeting id's ASCII letters, digits, "-" and "_"
// (first 96), or none when nothing is left.
std::optional<std::string> transcript_file_name(std::string_view meeting_id);

// Whether the text holds a control character (U+0000..U+001F, U+007F..U+009F).
bool has_control_character(std::string_view text);
// Unicode scalar values in valid UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace meeting_pi
