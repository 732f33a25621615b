// The checks of the prompt and sync commands' inputs.
#include "meeting_pi/prompt_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result is times * unit.size() bytes long, which lets a case hold the number of characters
// and the number of bytes apart.
std::string prompt_input_repeat(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(meeting_pi_prompt_input, images) {
  using meeting_pi::validate_images;
  const std::string too_many = "Meeting Pi has too many images";
  const std::string invalid = "Meeting Pi images are invalid or too large";
  struct Case {
    std::vector<std::string> images;
    std::string failure;
  };
  // The size limit is on the sum of all images: 6,291,455 + 1 = 6,291,456 bytes passes and
  // 6,291,457 does not, though each image alone is below that. No images at all is valid, but an
  // empty image is not. Too many images has a message of its own.
  const std::vector<Case> cases = {
      {{}, ""},
      {{"a", "b", "c", "d"}, ""},
      {{"a", "b", "c", "d", "e"}, too_many},
      {{std::string(6'291'455, 'i'), "j"}, ""},
      {{std::string(6'291'455, 'i'), "jk"}, invalid},
      {{"a", ""}, invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.images.size());
    Status got = validate_images(c.images);
    // An empty string stands for success, so one comparison checks both the outcome and the
    // message.
    EXPECT_EQ(got ? std::string() : got.error(), c.failure);
  }
}

TEST(meeting_pi_prompt_input, prompt_fields) {
  const std::string uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  // The optionals keep a field that was not given apart from an empty one. The difference matters
  // for language, which may be missing but not empty; an empty instruction is accepted.
  struct Case {
    std::string name;
    std::string request_id;
    std::string prompt;
    std::optional<std::string> action;
    std::optional<std::string> instruction;
    std::optional<std::string> language;
    bool live;
    std::string failure;
  };
  const std::string none;
  // Fields are measured in different units. The prompt counts characters, so 32,000 two-byte ones
  // (64,000 bytes) pass and 32,001 letters do not. The language counts bytes, so 11 characters of
  // three bytes each make 33 and are refused. A prompt of blanks is refused even when one of them
  // is U+3000, outside ASCII.
  const std::vector<Case> cases = {
      {"plain", uuid, "hi", {}, {}, {}, true, none},
      {"id without hyphens", "6ba7b8109dad11d180b400c04fd430c8", "hi", {}, {}, {}, true, none},
      {"id in braces", "{" + uuid + "}", "hi", {}, {}, {}, true, none},
      {"id as urn", "urn:uuid:" + uuid, "hi", {}, {}, {}, true, none},
      {"id abc", "abc", "hi", {}, {}, {}, true, "Meeting Pi request id is invalid"},
      {"id short", uuid.substr(1), "hi", {}, {}, {}, true, "Meeting Pi request id is invalid"},
      {"prompt of spaces",
       uuid,
       " \t\xE3\x80\x80 ",
       {},
       {},
       {},
       true,
       "Meeting Pi prompt is invalid"},
      {"32,000 multi-byte characters",
       uuid,
       prompt_input_repeat("\xC3\xA9", 32'000),
       {},
       {},
       {},
       true,
       none},
      {"32,001 characters",
       uuid,
       std::string(32'001, 'p'),
       {},
       {},
       {},
       true,
       "Meeting Pi prompt is invalid"},
      {"recap in a general chat",
       uuid,
       "hi",
       "recap",
       {},
       {},
       false,
       "Meeting Pi action is invalid"},
      {"assist in a general chat", uuid, "hi", "assist", {}, {}, false, none},
      {"what-to-say live", uuid, "hi", "what-to-say", {}, {}, true, none},
      {"Assist live", uuid, "hi", "Assist", {}, {}, true, "Meeting Pi action is invalid"},
      {"instruction 2,000", uuid, "hi", {}, std::string(2'000, 'i'), {}, true, none},
      {"instruction 2,001",
       uuid,
       "hi",
       {},
       std::string(2'001, 'i'),
       {},
       true,
       "Meeting Pi user instruction is invalid"},
      {"instruction empty", uuid, "hi", {}, std::string(), {}, true, none},
      {"language 32 bytes", uuid, "hi", {}, {}, std::string(32, 'l'), true, none},
      {"language 33 bytes",
       uuid,
       "hi",
       {},
       {},
       std::string(33, 'l'),
       true,
       "Meeting Pi output language is invalid"},
      {"language of 11 three-byte characters",
       uuid,
       "hi",
       {},
       {},
       prompt_input_repeat("\xE8\xAA\x9E", 11),
       true,
       "Meeting Pi output language is invalid"},
      {"language empty",
       uuid,
       "hi",
       {},
       {},
       std::string(),
       true,
       "Meeting Pi output language is invalid"},
      {"language with a tab",
       uuid,
       "hi",
       {},
       {},
       std::string("e\tn"),
       true,
       "Meeting Pi output language is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointers lead into c, which outlives input. They are non-null even when the optional
    // they point to is empty.
    const meeting_pi::PromptInput input{.request_id = c.request_id,
                                        .prompt = c.prompt,
                                        .action = &c.action,
                                        .user_instruction = &c.instruction,
                                        .output_language = &c.language};
    Status got = meeting_pi::validate_prompt_input(input, c.live);
    EXPECT_EQ(got ? std::string() : got.error(), c.failure);
  }
}

TEST(meeting_pi_prompt_input, owned_event_ids_and_transcript_name) {
  using meeting_pi::validate_owned_event_ids;
  // The same id 4,096 times over: duplicates are accepted, and the limit is on the number of
  // entries.
  const std::vector<std::string> full(4'096, "e1");
  EXPECT_TRUE(validate_owned_event_ids(full).has_value());
  std::vector<std::string> over = full;
  over.push_back("e2");
  const std::string invalid = "Meeting Pi owned event ids are invalid";
  // One case for each rule: 4,097 entries, an empty id, an id of 257 characters and an id with a
  // line feed.
  for (const std::vector<std::string>& ids :
       {over, std::vector<std::string>{""}, std::vector<std::string>{std::string(257, 'x')},
        std::vector<std::string>{"a\nb"}}) {
    EXPECT_EQ(validate_owned_event_ids(ids).error(), invalid);
  }
  // 256 two-byte characters take 512 bytes and still pass, so the length of an id is counted in
  // characters.
  EXPECT_TRUE(validate_owned_event_ids({prompt_input_repeat("\xC3\xA9", 256)}).has_value());
  // Characters that are not allowed are removed, not replaced, so the dot and the space leave no
  // gap. When nothing remains, as in the next case, there is no name at all instead of a bare
  // suffix.
  EXPECT_EQ(meeting_pi::transcript_file_name("a.b c"), "abc-transcript.md");
  EXPECT_EQ(meeting_pi::transcript_file_name("..//\xC3\xA9"), std::nullopt);
  // The cut to 96 applies to the id before the suffix is added, so the longest result here has 110
  // characters.
  EXPECT_EQ(meeting_pi::transcript_file_name(std::string(100, 'm')),
            std::string(96, 'm') + "-transcript.md");
}

}  // namespace
