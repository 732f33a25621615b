/*
 * Reads JSON texts into the backend's reply records and compares the whole result, so each case
 * pins either the record's fields or the exact error text. The larger records are driven by tables
 * of named cases, with the name put in the trace so that a failure tells which text was read. The
 * last test also goes the other way: it reads a partial text and writes the record back, which
 * shows the key order and the defaults filled in. No state passes from one test to the next.
 */
#include "db/backend/types.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

namespace {

using namespace db::backend::types;

// The avatar may be absent or null, and both read as nullopt, while a missing display_name is an
// error. Unknown keys such as created_at are skipped and key order does not matter. A repeated key
// is refused instead of letting the later value win.
TEST(backend_user, reads_the_user_record) {
  struct Case {
    std::string name;
    std::string json;
    // Holds a record or an error, so one column can state both outcomes and the loop needs no
    // branch.
    Result<BackendUser> expected;
  };
  const Case cases[] = {
      {"whole",
       R"({"id":"u1","email":"a@b.test","display_name":"A","avatar_url":"https://i/a.png",)"
       R"("is_active":true})",
       BackendUser{"u1", "a@b.test", "A", "https://i/a.png", true}},
      {"avatar missing, unknown keys, another order",
       R"({"is_active":false,"created_at":"2025-01-01","display_name":"A","email":"e","id":"u"})",
       BackendUser{"u", "e", "A", std::nullopt, false}},
      {"avatar null",
       R"({"id":"u","email":"e","display_name":"A","avatar_url":null,"is_active":true})",
       BackendUser{"u", "e", "A", std::nullopt, true}},
      {"display_name missing", R"({"id":"u","email":"e","is_active":true})",
       error("missing field `display_name`")},
      {"id twice", R"({"id":"u","id":"v","email":"e","display_name":"A","is_active":true})",
       error("duplicate field `id`")},
      {"is_active as text", R"({"id":"u","email":"e","display_name":"A","is_active":"yes"})",
       error("invalid type: string \"yes\", expected a boolean")},
      {"not an object", "42", error("invalid type: integer `42`, expected struct BackendUser")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::json::read_text<BackendUser>(c.json), c.expected);
  }
}

// These records are read from objects only. "{}" has the right type and gets as far as the absent
// field, which the error names; "[]" is already refused for its type, unlike in the language
// records below.
TEST(backend_replies, small_records_name_themselves_in_errors) {
  EXPECT_EQ(core::json::read_text<AvatarUploadResponse>(R"({"avatar_url":"u","x":1})"),
            AvatarUploadResponse{"u"});
  EXPECT_EQ(core::json::read_text<AvatarUploadResponse>("{}"), error("missing field `avatar_url`"));
  EXPECT_EQ(core::json::read_text<AvatarUploadResponse>("[]"),
            error("invalid type: sequence, expected struct AvatarUploadResponse"));
  EXPECT_EQ(core::json::read_text<IntentResp>(R"({"intent":"question"})"), IntentResp{"question"});
  EXPECT_EQ(core::json::read_text<IntentResp>("null"),
            error("invalid type: null, expected struct IntentResp"));
}

// The language records can be read from an object or from an array, whose elements are taken in
// the order transcription_language, output_language, transcription_options, output_options.
// Trailing elements may be left out when their field has a default: ["en","de"] gives two empty
// lists, but ["en"] stops at length 1. The error speaks of 4 elements even though two are enough.
TEST(language_preferences, read_from_objects_and_arrays) {
  struct Case {
    std::string name;
    std::string json;
    Result<UserLanguagePreferences> expected;
  };
  const LanguageOption en{"en", "English", true};
  // The cases never send a recommended value for this option, neither as a key nor as a third
  // array element, so the false here is the default being checked.
  const LanguageOption de{"de", "Deutsch", false};
  const Case cases[] = {
      {"whole object",
       R"({"transcription_language":"en","output_language":"de",)"
       R"("transcription_options":[{"code":"en","label":"English","recommended":true}],)"
       R"("output_options":[{"code":"de","label":"Deutsch"}]})",
       UserLanguagePreferences{"en", "de", {en}, {de}}},
      {"lists missing", R"({"transcription_language":"en","output_language":"de","x":[]})",
       UserLanguagePreferences{"en", "de", {}, {}}},
      {"array of all four", R"(["en","de",[["en","English",true]],[["de","Deutsch"]]])",
       UserLanguagePreferences{"en", "de", {en}, {de}}},
      {"array of the first two", R"(["en","de"])", UserLanguagePreferences{"en", "de", {}, {}}},
      {"output_language missing", R"({"transcription_language":"en"})",
       error("missing field `output_language`")},
      {"array of one", R"(["en"])",
       error("invalid length 1, expected struct UserLanguagePreferences with 4 elements")},
      {"empty array", "[]",
       error("invalid length 0, expected struct UserLanguagePreferences with 4 elements")},
      {"a text", R"("en")",
       error("invalid type: string \"en\", expected struct UserLanguagePreferences")},
      {"key twice",
       R"({"transcription_language":"en","output_language":"de","output_language":"fr"})",
       error("duplicate field `output_language`")},
      {"option without label",
       R"({"transcription_language":"en","output_language":"de","output_options":[{"code":"x"}]})",
       error("missing field `label`")},
      {"option array of one",
       R"({"transcription_language":"en","output_language":"de","output_options":[["x"]]})",
       error("invalid length 1, expected struct LanguageOption with 3 elements")},
      {"option as a number",
       R"({"transcription_language":"en","output_language":"de","output_options":[3]})",
       error("invalid type: integer `3`, expected struct LanguageOption")},
      {"language as a number", R"({"transcription_language":1,"output_language":"de"})",
       error("invalid type: integer `1`, expected a string")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::json::read_text<UserLanguagePreferences>(c.json), c.expected);
  }
}

// The input has its keys in another order and leaves out transcription_options and recommended.
// The output still has a fixed order, with [] and false written out.
TEST(language_preferences, written_with_every_key) {
  const auto read = core::json::read_text<UserLanguagePreferences>(
      R"({"output_language":"de","transcription_language":"en",)"
      R"("output_options":[{"label":"Deutsch","code":"de"}]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(core::json::write(*read),
            R"({"transcription_language":"en","output_language":"de","transcription_options":[],)"
            R"("output_options":[{"code":"de","label":"Deutsch","recommended":false}]})");
}

}  // namespace
