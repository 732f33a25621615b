// Naming a voice: the decision over scored people (gate with and without a
// cohort, the conflict of two close people, the runner-up by z) and the whole
// identification against a real user database of people.
#include "speaker_diarization/identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "auth/support/log_capture.h"
#include "speaker_verification/people_fixture.h"
#include "speaker_verification/voiceprint.h"

namespace diar_identity_test {

namespace identity = speaker_diarization::identity;
using identity::ScoredPerson;

// One row gives the input of decide and the outcome expected from it. Conflict and a named speaker
// exclude each other: the rows that expect a conflict expect no speaker.
struct DecideCase {
  const char* name;
  // Each entry lists id, name, cosine and z. The order matters, since one row checks that people
  // with equal z stay as they were read.
  std::vector<ScoredPerson> scored;
  bool cohort;
  std::optional<std::string> speaker;
  bool conflict;
  // Similarity and z belong to the top person by z, while best is the highest cosine of all scored
  // people. With Bob at 0.90 and z 4.0 and Ann at 0.80 and z 5.0, similarity is 0.80, z is 5.0 and
  // best is 0.90.
  float similarity;
  float z;
  float best;
};

// With a cohort a person passes at z 3.5 or more and cosine 0.70 or more; without one the cosine
// alone must reach 0.90. A conflict needs both leaders to pass. The top's cosine minus the
// runner-up's is then compared as a signed number: 0.83 - 0.80 = 0.03 conflicts, 0.83 - 0.77 =
// 0.06 does not, and 0.80 - 0.90 = -0.10 does, so taking the absolute difference would break that
// row.
TEST(diarization_identity, decisions_over_scored_people) {
  const std::vector<DecideCase> cases = {
      {"cohort: z 3.6 at cosine 0.72 passes",
       {{"a", "Ann", 0.72f, 3.6f}},
       true,
       "a",
       false,
       0.72f,
       3.6f,
       0.72f},
      {"cohort: z 3.4 fails whatever the cosine",
       {{"a", "Ann", 0.99f, 3.4f}},
       true,
       std::nullopt,
       false,
       0.99f,
       3.4f,
       0.99f},
      {"cohort: cosine below 0.70 fails",
       {{"a", "Ann", 0.69f, 9.0f}},
       true,
       std::nullopt,
       false,
       0.69f,
       9.0f,
       0.69f},
      {"cohort: the edges pass", {{"a", "Ann", 0.70f, 3.5f}}, true, "a", false, 0.70f, 3.5f, 0.70f},
      {"no cohort: 0.89 fails",
       {{"a", "Ann", 0.89f, 0.89f}},
       false,
       std::nullopt,
       false,
       0.89f,
       0.89f,
       0.89f},
      {"no cohort: 0.90 passes",
       {{"a", "Ann", 0.90f, 0.90f}},
       false,
       "a",
       false,
       0.90f,
       0.90f,
       0.90f},
      {"no cohort: z is not consulted",
       {{"a", "Ann", 0.95f, 0.0f}},
       false,
       "a",
       false,
       0.95f,
       0.0f,
       0.95f},
      {"0.83 and 0.80 both passing conflict",
       {{"a", "Ann", 0.83f, 5.0f}, {"b", "Bob", 0.80f, 4.0f}},
       true,
       std::nullopt,
       true,
       0.83f,
       5.0f,
       0.83f},
      {"0.83 and 0.77 do not",
       {{"a", "Ann", 0.83f, 5.0f}, {"b", "Bob", 0.77f, 4.0f}},
       true,
       "a",
       false,
       0.83f,
       5.0f,
       0.83f},
      {"a runner-up failing the gate is no conflict",
       {{"a", "Ann", 0.83f, 5.0f}, {"b", "Bob", 0.82f, 3.0f}},
       true,
       "a",
       false,
       0.83f,
       5.0f,
       0.83f},
      {"the runner-up is second by z, its higher cosine still conflicts",
       {{"b", "Bob", 0.90f, 4.0f}, {"a", "Ann", 0.80f, 5.0f}},
       true,
       std::nullopt,
       true,
       0.80f,
       5.0f,
       0.90f},
      {"the top by z is named over a higher cosine failing the gate",
       {{"b", "Bob", 0.75f, 3.4f}, {"a", "Ann", 0.72f, 6.0f}},
       true,
       "a",
       false,
       0.72f,
       6.0f,
       0.75f},
      {"best can belong to someone failing",
       {{"a", "Ann", 0.91f, 8.0f}, {"b", "Bob", 0.95f, 1.0f}},
       true,
       "a",
       false,
       0.91f,
       8.0f,
       0.95f},
      {"equal z keeps the reading order",
       {{"b", "Bob", 0.97f, 0.97f}, {"a", "Ann", 0.91f, 0.97f}},
       false,
       "b",
       false,
       0.97f,
       0.97f,
       0.97f},
      {"a top failing the gate never conflicts",
       {{"a", "Ann", 0.85f, 0.85f}, {"b", "Bob", 0.84f, 0.84f}},
       false,
       std::nullopt,
       false,
       0.85f,
       0.85f,
       0.85f},
      {"no cohort: two at 0.93 and 0.91 conflict",
       {{"a", "Ann", 0.93f, 0.93f}, {"b", "Bob", 0.91f, 0.91f}},
       false,
       std::nullopt,
       true,
       0.93f,
       0.93f,
       0.93f},
  };
  for (const DecideCase& c : cases) {
    // The count 4 differs from the one or two people in each row, so the check on enrolled proves
    // that the argument is handed through and not taken from the size of the list.
    const identity::IdentifyOutcome out = identity::decide(c.scored, 4, c.cohort);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(out.speaker.has_value() ? std::optional(out.speaker->first) : std::nullopt,
              c.speaker);
    if (out.speaker.has_value()) {
      EXPECT_EQ(out.speaker->second, *c.speaker == "a" ? "Ann" : "Bob");
    }
    EXPECT_EQ(out.conflict, c.conflict);
    // Exact float comparison works here because both sides start from the same literals; it would
    // fail if decide rounded or recomputed a score.
    EXPECT_EQ(out.similarity, c.similarity);
    EXPECT_EQ(out.z, c.z);
    EXPECT_EQ(out.best, c.best);
    // The flag is expected even in rows that name nobody or end in a conflict, so it must not be
    // read as "a speaker was found".
    EXPECT_TRUE(out.high_confidence);
    EXPECT_EQ(out.enrolled, 4u);
  }
}

// An empty list must not reach for a top person: scores are zero and high_confidence is false,
// unlike in the table above, yet the enrolled count is still reported.
TEST(diarization_identity, nobody_scored_is_a_plain_no_match) {
  const identity::IdentifyOutcome out = identity::decide({}, 2, true);
  EXPECT_FALSE(out.speaker.has_value());
  EXPECT_EQ(out.best, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
  EXPECT_FALSE(out.conflict);
  EXPECT_FALSE(out.high_confidence);
  EXPECT_EQ(out.enrolled, 2u);
}

// People written as an older version would: their stored mean is their only prototype.
void enrol(sv_test::People& people, const std::string& id, const std::string& name,
           const std::vector<float>& print, std::int64_t created_at,
           std::optional<std::string> model = std::string(speaker_verification::current_model)) {
  // The model is stored beside the print because identification skips a print made by another
  // model; the default argument keeps ordinary test people usable.
  people.insert_person(id, name, speaker_verification::serialize_embedding(print), model,
                       created_at);
}

// The database grows step by step: nobody, then one person just under the raw gate, then one just
// over it.
TEST(diarization_identity, people_of_the_database_are_scored_by_raw_cosine_without_a_cohort) {
  sv_test::People people;
  const std::vector<float> probe = sv_test::unit_vector(0);
  const std::optional<speaker_verification::scoring::Cohort> none;

  // An empty database is a successful answer without a speaker; the error branch is kept for
  // identification that could not run.
  auto empty = identity::identify(people.context(), probe, 1, none);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_FALSE(empty->speaker.has_value());
  EXPECT_EQ(empty->enrolled, 0u);

  enrol(people, "near", "Nia", sv_test::at_cosine(0, 0.89f), 1);
  auto below = identity::identify(people.context(), probe, 1, none);
  ASSERT_TRUE(below.has_value()) << below.error();
  EXPECT_FALSE(below->speaker.has_value());
  // A tolerance is needed because the cosine is computed from a constructed vector that was stored
  // and read back.
  EXPECT_NEAR(below->best, 0.89f, 1e-6);
  EXPECT_EQ(below->enrolled, 1u);

  // Nia at 0.89 is only 0.015 behind Mo at 0.905, but she fails the 0.90 gate, so the closeness
  // makes no conflict.
  enrol(people, "match", "Mo", sv_test::at_cosine(0, 0.905f), 2);
  auto matched = identity::identify(people.context(), probe, 3, none);
  ASSERT_TRUE(matched.has_value()) << matched.error();
  ASSERT_TRUE(matched->speaker.has_value());
  EXPECT_EQ(matched->speaker->first, "match");
  EXPECT_EQ(matched->speaker->second, "Mo");
  EXPECT_FALSE(matched->conflict);
  // Enrolled counts the people who could be scored, including Nia, who did not pass.
  EXPECT_EQ(matched->enrolled, 2u);
}

// The stale print equals the probe and would win with cosine 1. A best of 0.5 therefore proves
// that it was left out of the scoring and not merely refused a name.
TEST(diarization_identity, a_person_without_usable_prototypes_is_skipped_and_not_enrolled) {
  sv_test::People people;
  enrol(people, "stale", "Old", sv_test::unit_vector(0), 1, std::string("older_model"));
  enrol(people, "ok", "Ok", sv_test::at_cosine(0, 0.5f), 2);
  const std::size_t mark = log_test::mark();
  auto out = identity::identify(people.context(), sv_test::unit_vector(0), 1, std::nullopt);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->enrolled, 1u);
  EXPECT_NEAR(out->best, 0.5f, 1e-6);
  // Comparing the whole list also proves that the usable person caused no such line.
  EXPECT_EQ(log_test::messages_since(mark, "[Speaker Verification] person="),
            std::vector<std::string>{"[Speaker Verification] person=stale has no usable voiceprint "
                                     "(stale or undecodable); skipped until re-named"});
}

// A missing user must stay distinguishable from a voice that matched nobody, so an error with a
// text is expected and not an empty outcome.
TEST(diarization_identity, without_a_signed_in_user_identification_is_an_error) {
  sv_test::People people;
  people.fake().sign_out();
  auto out = identity::identify(people.context(), sv_test::unit_vector(0), 1, std::nullopt);
  ASSERT_FALSE(out.has_value());
  EXPECT_FALSE(out.error().empty());
}

// A cohort stage of reference voices spread around axes 100..159, far from
// the people of these tests, so the scores become large z values.
speaker_verification::scoring::Cohort spread_cohort(std::int64_t key, std::size_t n) {
  speaker_verification::scoring::Stage stage{.key = key, .vectors = {}};
  for (std::size_t i = 0; i < n; ++i) {
    // Each voice gets its own axis and its own second argument, so no two are alike: with n = 60
    // the latter runs from 0.30 at i = 0 to 0.89 at i = 59.
    stage.vectors.push_back(sv_test::unit_vector(100 + i, 0.3f + 0.01f * static_cast<float>(i)));
  }
  return {.stages = {stage}};
}

// The same person at cosine 0.75 is identified twice, first with a filled cohort stage and then
// with an empty one, so only the cohort can explain the different result.
TEST(diarization_identity, with_a_cohort_the_gate_reads_z_and_an_empty_stage_falls_back) {
  sv_test::People people;
  enrol(people, "ann", "Ann", sv_test::at_cosine(0, 0.75f), 1);
  const std::vector<float> probe = sv_test::unit_vector(0);

  const std::optional<speaker_verification::scoring::Cohort> cohort = spread_cohort(1, 60);
  auto scored = identity::identify(people.context(), probe, 1, cohort);
  ASSERT_TRUE(scored.has_value()) << scored.error();
  // The expected z comes from the scoring function itself, given the print directly. Exact
  // equality then shows that storing the print and reading it back leaves the score unchanged.
  const auto expected =
      speaker_verification::scoring::score_person(probe, {sv_test::at_cosine(0, 0.75f)}, 1, cohort);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(scored->z, expected->first);
  EXPECT_GT(scored->z, identity::cohort_min_z);
  ASSERT_TRUE(scored->speaker.has_value()) << "0.75 passes the cohort gate by z, not by 0.90";

  // A stage without vectors leaves the raw cosine, and 0.75 fails the raw gate.
  const std::optional<speaker_verification::scoring::Cohort> hollow =
      speaker_verification::scoring::Cohort{.stages = {{.key = 1, .vectors = {}}}};
  auto raw = identity::identify(people.context(), probe, 1, hollow);
  ASSERT_TRUE(raw.has_value()) << raw.error();
  EXPECT_FALSE(raw->speaker.has_value());
  // In the fallback the cosine itself is reported as z.
  EXPECT_NEAR(raw->z, 0.75f, 1e-6);
}

}  // namespace diar_identity_test
