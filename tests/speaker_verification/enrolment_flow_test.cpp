/*
 * Drives the speaker commands end to end against a test database: enrolling, verifying,
 * confirming, renaming, merging and clearing people, and claiming voices staged for a meeting.
 * Clips pass through a real embedding engine with a generated model, and results are checked in
 * the returned values, the table rows and the emitted events. A name clash parks the enrolment as
 * pending until finalize_enrollment decides it, so the steps within a test build on each other and
 * their order matters. Pending state lives outside the fixture, which clears it before and after
 * each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "db/user_db/conversations/write.h"
#include "speaker_verification/audio_fixture.h"
#include "speaker_verification/cluster_voiceprints.h"
#include "speaker_verification/commands.h"
#include "speaker_verification/enrollment.h"
#include "speaker_verification/people_fixture.h"
#include "speaker_verification/persistence.h"
#include "speaker_verification/standin_models.h"

namespace speaker_verification::commands {
namespace {

class SpeakerFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)enrollment::take_pending();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an engine
    // that did not load.
    ASSERT_TRUE(
        engine_.init(sv_test::make_standin(dir_, sv_test::Standin::embs).string()).has_value());
    engines_.embedding = &engine_;
    engines_.buffer = &buffer_;
  }
  void TearDown() override { (void)enrollment::take_pending(); }

  std::string clip(std::size_t samples, std::uint32_t seed) {
    return sv_test::base64(sv_test::wav16(sv_test::voice_like(samples, seed)));
  }

  test_support::TempDir dir_;
  sv_test::People people_;
  // Declared before engine_ and buffer_, which are constructed from it. People has a clock of its
  // own, so moving one does not move the other.
  core::clock::ManualClock clock_;
  embedding::SpeakerEmbedding engine_{clock_};
  audio_buffer::RollingBuffer buffer_{clock_};
  Engines engines_;
};

TEST_F(SpeakerFlow, EnrolVerifyClashSeparateAndMerge) {
  const Context& ctx = people_.context();
  const std::string sam_clip = clip(96000, 1);
  auto enrolled = enroll_speaker_sync(ctx, engines_, "  Sam  ", sam_clip);
  ASSERT_TRUE(enrolled.has_value()) << enrolled.error();
  ASSERT_EQ(enrolled->kind, OutcomeKind::enrolled);
  EXPECT_EQ(enrolled->speaker.name, "Sam");
  EXPECT_EQ(enrolled->speaker.embedding_count, 1);
  EXPECT_EQ(people_.event_names(), (std::vector<std::string>{"speaker-save", "speaker-update"}));
  const std::string sam_id = enrolled->speaker.id;
  // The enrolment voice is the new person's first prototype row.
  EXPECT_EQ(
      people_.count("SELECT COUNT(*) FROM speaker_voiceprints WHERE speaker_id = '" + sam_id + "'"),
      1);

  auto verified = verify_speaker_sync(ctx, engines_, sam_clip);
  ASSERT_TRUE(verified.has_value()) << verified.error();
  EXPECT_TRUE(verified->matched);
  ASSERT_TRUE(verified->speaker.has_value());
  EXPECT_EQ(verified->speaker->id, sam_id);
  EXPECT_GT(verified->confidence, 0.99f);
  EXPECT_FALSE(verified->needs_confirmation);
  EXPECT_FALSE(verified->needs_enrollment);

  // Takes the suffix (2) in lower case, so the later "separate" decision has to skip it without
  // regard to case and arrive at "Sam (3)".
  ASSERT_EQ(enroll_speaker_sync(ctx, engines_, "sam (2)", clip(96000, 2))->kind,
            OutcomeKind::enrolled);
  auto clash = enroll_speaker_sync(ctx, engines_, "Sam", clip(96000, 3));
  ASSERT_TRUE(clash.has_value()) << clash.error();
  ASSERT_EQ(clash->kind, OutcomeKind::name_exists);
  // The name alone causes the clash, as this clip has another seed. "sam (2)" is a different name
  // and must not be offered as a candidate.
  ASSERT_EQ(clash->candidates.size(), 1u);
  EXPECT_EQ(clash->candidates[0].id, sam_id);
  const std::string clash_json = core::json::write(*clash);
  EXPECT_TRUE(clash_json.starts_with(R"({"outcome":"name_exists","candidates":[{"id":")"))
      << clash_json;
  EXPECT_EQ(clash_json.find("\"speaker\""), std::string::npos);

  auto separate = enrollment::finalize_enrollment(ctx, "separate", std::nullopt);
  ASSERT_TRUE(separate.has_value()) << separate.error();
  EXPECT_EQ(separate->kind, OutcomeKind::enrolled);
  EXPECT_EQ(separate->speaker.name, "Sam (3)");
  // The first decision used up the pending enrolment, so repeating it cannot add a second person.
  EXPECT_EQ(enrollment::finalize_enrollment(ctx, "separate", std::nullopt).error(),
            "no pending enrollment to finalize");

  ASSERT_EQ(enroll_speaker_sync(ctx, engines_, "SAM", clip(96000, 4))->kind,
            OutcomeKind::name_exists);
  // A merge without a candidate fails and still uses up the pending enrolment, as the next call
  // shows even with a valid id. The clip therefore has to be enrolled again before the merge that
  // succeeds.
  EXPECT_EQ(enrollment::finalize_enrollment(ctx, "merge", std::nullopt).error(),
            "merge decision requires candidate_id");
  EXPECT_EQ(enrollment::finalize_enrollment(ctx, "merge", sam_id).error(),
            "no pending enrollment to finalize");
  ASSERT_EQ(enroll_speaker_sync(ctx, engines_, "SAM", clip(96000, 4))->kind,
            OutcomeKind::name_exists);
  auto merged = enrollment::finalize_enrollment(ctx, "merge", sam_id);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->kind, OutcomeKind::merged);
  EXPECT_EQ(merged->speaker.id, sam_id);
  // The existing person's spelling wins over the "SAM" typed for the new clip.
  EXPECT_EQ(merged->speaker.name, "Sam");
  // The stand-in model may find the two clips near duplicates: the count is
  // whatever the prototype rows say.
  EXPECT_EQ(merged->speaker.embedding_count,
            people_.count("SELECT COUNT(*) FROM speaker_voiceprints WHERE speaker_id = '" + sam_id +
                          "'"));

  ASSERT_EQ(enroll_speaker_sync(ctx, engines_, "Sam", clip(96000, 5))->kind,
            OutcomeKind::name_exists);
  // Decisions are matched by exact case, so "Merge" is unknown. It too discards the pending
  // enrolment, which the check below confirms.
  EXPECT_EQ(enrollment::finalize_enrollment(ctx, "Merge", sam_id).error(),
            "unknown enrollment decision 'Merge'");
  EXPECT_FALSE(enrollment::take_pending().has_value());

  auto list = get_speakers_sync(ctx);
  ASSERT_TRUE(list.has_value());
  // Sam, sam (2) and Sam (3): the merge and the refused decisions added nobody.
  EXPECT_EQ(list->total, 3u);
}

TEST_F(SpeakerFlow, EnrolmentRefusals) {
  const Context& ctx = people_.context();
  EXPECT_EQ(enroll_speaker_sync(ctx, engines_, "   ", clip(96000, 1)).error(),
            "enrollment name is empty");
  // The name is refused before a row is written.
  EXPECT_EQ(people_.count("SELECT COUNT(*) FROM speakers"), 0);
  EXPECT_EQ(enroll_speaker_sync(ctx, engines_, "Ann", clip(64000, 1)).error(),
            "Failed to extract embedding: Audio too short. Minimum 5 seconds required, got 64000 "
            "samples (4.0s)");
  const std::string missing = (dir_.path() / "missing.wav").string();
  EXPECT_EQ(enroll_speaker_from_file_sync(ctx, engines_, missing, "Ann").error(),
            "could not read " + missing + ": No such file or directory");
  // /dev/zero opens without error but has no end, so the file type must be checked before reading;
  // a plain read to the end would not finish.
  EXPECT_EQ(enroll_speaker_from_file_sync(ctx, engines_, "/dev/zero", "Ann").error(),
            "could not read /dev/zero: not a regular file");
  const auto wav = sv_test::wav16(sv_test::voice_like(96000, 7));
  test_support::write_file(dir_.path() / "ann.wav", std::string(wav.begin(), wav.end()));
  auto from_file =
      enroll_speaker_from_file_sync(ctx, engines_, (dir_.path() / "ann.wav").string(), "Ann");
  ASSERT_TRUE(from_file.has_value()) << from_file.error();
  EXPECT_EQ(from_file->kind, OutcomeKind::enrolled);
  // Every other format the participants page offers adds a person too.
  for (const char* format : sv_test::encoded_formats) {
    // Each format gets its own name, since a repeated one would give name_exists instead of
    // enrolled. The voice is the same throughout, which shows that a known voice under a new name
    // still adds a person.
    const std::string name = std::string("Ann ") + format;
    const auto path = sv_test::encode_as(dir_.path() / "ann.wav", format);
    auto added = enroll_speaker_from_file_sync(ctx, engines_, path.string(), name);
    ASSERT_TRUE(added.has_value()) << format << ": " << added.error();
    EXPECT_EQ(added->kind, OutcomeKind::enrolled) << format;
    EXPECT_EQ(added->speaker.name, name);
  }
  test_support::write_file(dir_.path() / "notes.m4a", "not audio");
  EXPECT_TRUE(enroll_speaker_from_file_sync(ctx, engines_, (dir_.path() / "notes.m4a").string(),
                                            "Notes")
                  .error()
                  .starts_with("could not decode "));
}

TEST_F(SpeakerFlow, BufferedVerificationAndEnrolmentFromTheBuffer) {
  const Context& ctx = people_.context();
  EXPECT_EQ(enroll_speaker_from_buffer_sync(ctx, engines_, "Bea").error(),
            "no buffered audio available for enrollment");
  const std::string two_seconds = clip(32000, 6);
  // Each clip is 32,000 samples, or 2 s. The total goes 2.0, then 4.0, both under the 5 s an
  // embedding needs, so there is no result yet; the third clip brings it to 6 s. The clock moves
  // along with the audio.
  for (const float expected : {2.0f, 4.0f}) {
    auto status = verify_speaker_buffered_sync(ctx, engines_, two_seconds);
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_FALSE(status->result.has_value());
    EXPECT_FLOAT_EQ(status->accumulated_seconds, expected);
    clock_.advance(std::chrono::seconds(2));
  }
  EXPECT_EQ(core::json::write(BufferedStatus{.result = std::nullopt, .accumulated_seconds = 4.0f}),
            R"({"status":"buffering","accumulated_seconds":4.0})");
  auto done = verify_speaker_buffered_sync(ctx, engines_, two_seconds);
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_TRUE(done->result.has_value());
  // Nobody is enrolled in this test, so the finished check matches no one and asks for enrolment
  // with confidence 0.
  EXPECT_EQ(core::json::write(*done),
            R"({"status":"done","matched":false,"speaker":null,"confidence":0.0,)"
            R"("needs_enrollment":true,"needs_confirmation":false})");
  // A finished verification leaves its audio in the buffer, so the person just heard can be
  // enrolled without speaking again.
  auto from_buffer = enroll_speaker_from_buffer_sync(ctx, engines_, "Bea");
  ASSERT_TRUE(from_buffer.has_value()) << from_buffer.error();
  EXPECT_EQ(from_buffer->kind, OutcomeKind::enrolled);
  // Enrolling emptied the buffer. With audio still there, the repeated name would have led to
  // name_exists instead.
  EXPECT_EQ(enroll_speaker_from_buffer_sync(ctx, engines_, "Bea").error(),
            "no buffered audio available for enrollment");
}

TEST_F(SpeakerFlow, ConfirmRenameMergeAndClear) {
  const Context& ctx = people_.context();
  const std::string a = enroll_speaker_sync(ctx, engines_, "Al", clip(96000, 1))->speaker.id;
  const std::string b = enroll_speaker_sync(ctx, engines_, "Bo", clip(96000, 9))->speaker.id;
  (void)people_.take_events();
  EXPECT_EQ(confirm_speaker_sync(ctx, engines_, "nobody", clip(96000, 1)).error(),
            "Speaker not found");
  // Both clocks move: the engine's and the one behind the database context. updated_at is compared
  // with the latter, and the step keeps a time left over from enrolment from passing the check.
  clock_.advance(std::chrono::seconds(1));
  people_.fake().clock().advance(std::chrono::seconds(1));
  auto confirmed = confirm_speaker_sync(ctx, engines_, a, clip(96000, 1));
  ASSERT_TRUE(confirmed.has_value()) << confirmed.error();
  EXPECT_EQ(confirmed->updated_at, people_.fake().clock().unix_millis());
  // Enrolling emits speaker-save as well; confirming a known person emits the update alone.
  EXPECT_EQ(people_.event_names(), std::vector<std::string>{"speaker-update"});

  EXPECT_EQ(update_speaker_name_sync(ctx, a, "  ").error(), "Participant name cannot be empty");
  EXPECT_EQ(update_speaker_name_sync(ctx, "nobody", "X").error(), "Participant not found");
  auto renamed = update_speaker_name_sync(ctx, a, "  Alan ");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->name, "Alan");

  // The merge moves the source's meeting links to the target.
  {
    // The block closes this connection before the merge runs its own statements.
    auto c = people_.db();
    ASSERT_TRUE(c.exec("INSERT INTO conversations (id, title, created_at, updated_at) VALUES "
                       "('m1', 't', 1, 1)")
                    .has_value());
    ASSERT_TRUE(c.exec("INSERT INTO meeting_speakers (conversation_id, speaker_id, verified_at) "
                       "VALUES ('m1', '" +
                       b + "', 1)")
                    .has_value());
    ASSERT_TRUE(c.exec("INSERT INTO meeting_cluster_speakers VALUES ('m1', 'R2', '" + b + "', 1)")
                    .has_value());
  }
  EXPECT_EQ(merge_speakers_sync(ctx, a, a).error(), "cannot merge a speaker into itself");
  EXPECT_EQ(merge_speakers_sync(ctx, "x", a).error(), "source speaker not found");
  // The source comes first and the target second: b disappears, a stays, and both of b's meeting
  // rows must now carry a's id.
  auto merged = merge_speakers_sync(ctx, b, a);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->id, a);
  EXPECT_EQ(
      people_.count("SELECT COUNT(*) FROM meeting_cluster_speakers WHERE speaker_id = '" + a + "'"),
      1);
  EXPECT_EQ(people_.count("SELECT COUNT(*) FROM meeting_speakers WHERE speaker_id = '" + a + "'"),
            1);
  EXPECT_EQ(get_speakers_sync(ctx)->total, 1u);

  (void)people_.take_events();
  auto cleared = clear_speakers_sync(ctx);
  ASSERT_TRUE(cleared.has_value());
  // The return value counts people, not voiceprints, and the event carries the same number as
  // text. The voiceprint rows go as well.
  EXPECT_EQ(*cleared, 1);
  EXPECT_EQ(people_.count("SELECT COUNT(*) FROM speaker_voiceprints"), 0);
  const auto events = people_.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "speakers-cleared");
  EXPECT_EQ(events[0].payload, "1");
}

TEST_F(SpeakerFlow, StagedClusterIsClaimedOnce) {
  const Context& ctx = people_.context();
  {
    auto c = people_.db();
    ASSERT_TRUE(c.exec("INSERT INTO conversations (id, title, created_at, updated_at) VALUES "
                       "('m1', 't', 1, 1)")
                    .has_value());
  }
  namespace cv = cluster_voiceprints;
  // R1 is staged, R2 follows 5 ms later, and R1 is staged again after another 5 ms. The second R1
  // replaces the first, so its clean_ms is 6000 and it moves behind R2 in a list ordered by
  // staging time. The clock steps keep the times distinct.
  cv::stage_cluster_voiceprint(ctx, "m1", "R1", sv_test::unit_vector(4), 3000);
  people_.fake().clock().advance(std::chrono::milliseconds(5));
  cv::stage_cluster_voiceprint(ctx, "m1", "R2", sv_test::unit_vector(8), 4000);
  people_.fake().clock().advance(std::chrono::milliseconds(5));
  cv::stage_cluster_voiceprint(ctx, "m1", "R1", sv_test::unit_vector(4), 6000);
  auto listed = cv::list_staged_clusters(ctx, "m1");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(core::json::write(*listed),
            R"([{"cluster_id":"R2","clean_ms":4000},{"cluster_id":"R1","clean_ms":6000}])");
  EXPECT_TRUE(cv::list_staged_clusters(ctx, "other")->empty());

  EXPECT_EQ(cv::claim_cluster_speaker(ctx, "m1", "R1", " ", false).error(), "a name is required");
  // The limit is 64 characters: 65 are refused and 64 accepted below. Neither refusal uses up the
  // staged voiceprint, or that claim would fail.
  EXPECT_EQ(cv::claim_cluster_speaker(ctx, "m1", "R1", std::string(65, 'n'), false).error(),
            "name is too long");
  auto claimed = cv::claim_cluster_speaker(ctx, "m1", "R1", std::string(64, 'n'), false);
  ASSERT_TRUE(claimed.has_value()) << claimed.error();
  EXPECT_EQ(people_.count("SELECT COUNT(*) FROM meeting_cluster_speakers WHERE cluster_id = 'R1'"),
            1);
  // The claim removed R1's staged row, so a second name cannot be attached to the same voice.
  EXPECT_EQ(cv::claim_cluster_speaker(ctx, "m1", "R1", "Ned", false).error(),
            "no staged voiceprint for that speaker");
  {
    auto c = people_.db();
    // No WHERE clause is needed, as R2 is the one row left. Vectors from different models cannot
    // be compared, so the claim must name both models and refuse.
    ASSERT_TRUE(
        c.exec("UPDATE meeting_cluster_voiceprints SET embedding_model = 'ecapa'").has_value());
  }
  EXPECT_EQ(cv::claim_cluster_speaker(ctx, "m1", "R2", "Ned", false).error(),
            "staged voiceprint is from ecapa, not the current model titanet_large_embs_v2");
  // The refused claim left R2 staged, and the listing does not filter by model.
  EXPECT_EQ(cv::list_staged_clusters(ctx, "m1")->size(), 1u);
  // Deleting the card takes its staged voiceprints with it.
  {
    auto c = people_.db();
    ASSERT_TRUE(db::user_db::conversations::delete_conversation(c, "m1").has_value());
  }
  EXPECT_TRUE(cv::list_staged_clusters(ctx, "m1")->empty());
}

}  // namespace
}  // namespace speaker_verification::commands
