/*
 * Pins the exact JSON text of the speaker records and replies, the choice of a free name, and the
 * commands' answers when no model can be found. The JSON is compared as whole strings, so a
 * changed key order, number format or default value fails a test.
 */
#include "speaker_verification/records.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "speaker_verification/commands.h"
#include "speaker_verification/enrollment.h"
#include "speaker_verification/matching.h"
#include "speaker_verification/model.h"
#include "support/files.h"

namespace speaker_verification::commands {
namespace {

TEST(SpeakerRecords, KeysInDeclaredOrderShortestFloatsAndNulls) {
  // The float 0.1f is written as 0.1, the shortest text that reads back as the same float, and 1.0
  // keeps its decimal point. JSON has no infinity, so that becomes null, as does the absent time,
  // whose key stays.
  const Speaker speaker{.id = "i",
                        .name = "N",
                        .embedding = {0.1f, std::numeric_limits<float>::infinity(), 1.0f},
                        .embedding_count = 2,
                        .created_at = 3,
                        .updated_at = 4,
                        .last_seen_at = std::nullopt,
                        .is_active = true};
  EXPECT_EQ(core::json::write(speaker),
            R"({"id":"i","name":"N","embedding":[0.1,null,1.0],"embedding_count":2,)"
            R"("created_at":3,"updated_at":4,"last_seen_at":null,"is_active":true})");
  const VerificationResult result{.matched = true,
                                  .speaker = std::nullopt,
                                  .confidence = std::numeric_limits<float>::quiet_NaN(),
                                  .needs_enrollment = false,
                                  .needs_confirmation = true};
  EXPECT_EQ(core::json::write(result),
            R"({"matched":true,"speaker":null,"confidence":null,"needs_enrollment":false,)"
            R"("needs_confirmation":true})");
  // The empty candidates list is left out of the reply altogether, while the unset speaker fields
  // appear with their defaults.
  EnrollOutcome merged{.kind = OutcomeKind::merged,
                       .speaker = SpeakerInfo{.id = "i", .name = "N", .last_seen_at = 7},
                       .candidates = {}};
  EXPECT_EQ(core::json::write(merged),
            R"({"outcome":"merged","speaker":{"id":"i","name":"N","embedding_count":0,)"
            R"("created_at":0,"updated_at":0,"last_seen_at":7,"is_active":true,)"
            R"("needs_reenrollment":false}})");
  EXPECT_EQ(core::json::write(SpeakersListResponse{}), R"({"speakers":[],"total":0})");
}

TEST(SpeakerRecords, NoMatchReply) {
  // With no stored speakers the confidence is a real 0.0, not null, and the reply asks for
  // enrolment.
  EXPECT_EQ(core::json::write(matching::verify_embedding(std::vector<float>(192, 0.1f), {})),
            R"({"matched":false,"speaker":null,"confidence":0.0,"needs_enrollment":true,)"
            R"("needs_confirmation":false})");
}

TEST(NextAvailableName, Table) {
  auto info = [](std::string name, bool active = true) {
    // The initialisers run in order, so the id copies the name before it is moved from.
    return SpeakerInfo{.id = name, .name = std::move(name), .is_active = active};
  };
  // Case is ignored: "alice" takes the plain name and "Alice (2)" the first number, which leaves
  // 3.
  EXPECT_EQ(enrollment::next_available_name("Alice", {info("alice"), info("Alice (2)")}),
            "Alice (3)");
  // An inactive speaker does not hold on to a name.
  EXPECT_EQ(enrollment::next_available_name("Bob", {info("Bob", false)}), "Bob");
  std::vector<SpeakerInfo> crowded = {info("Eve")};
  for (int i = 2; i <= 9999; ++i) crowded.push_back(info("eve (" + std::to_string(i) + ")"));
  const std::string fallback = enrollment::next_available_name("Eve", crowded);
  EXPECT_TRUE(fallback.starts_with("Eve (")) << fallback;
  // With 2 to 9999 taken, the number gives way to a 36 character text, the length of a written
  // UUID: 6 + 36 = 42 characters in all.
  EXPECT_EQ(fallback.size(), std::string("Eve ()").size() + 36);
}

TEST(MissingModel, CommandsAnswerTheLookupText) {
  test_support::TempDir dir;
  embedding::SpeakerEmbedding engine;
  Engines engines{
      .embedding = &engine,
      .buffer = &audio_buffer::process_buffer(),
      .locator = model::Locator{
          .working_dir = std::nullopt, .executable = dir.path() / "brisvale", .dev_build = false}};
  const std::string lookup = model::get_model_path(engines.locator).error();
  EXPECT_EQ(init_speaker_verification_sync(engines).error(), lookup);
  const Context unused;
  // "AAAA" decodes to three zero bytes, which are no WAV file, so getting the lookup text shows
  // that the missing model is reported ahead of the bad audio.
  EXPECT_EQ(verify_speaker_sync(unused, engines, "AAAA").error(), lookup);
  EXPECT_EQ(enroll_speaker_sync(unused, engines, "Ann", "AAAA").error(), lookup);
  EXPECT_FALSE(engine.is_loaded());
}

}  // namespace
}  // namespace speaker_verification::commands
