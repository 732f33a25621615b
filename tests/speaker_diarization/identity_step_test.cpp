// The identity step after each published segment, with the stand-in speaker
// model (loaded by the step itself), a real user database of people and the
// process's current meeting: naming once with the event, the link and the
// unstaging; prints at 5, 15 and 30 s of speech; confirmation and adaptation
// at the sixth print; staging of voices left unnamed; and what is lost when
// the handle, the model or the database is missing.
#include "speaker_diarization/identity_step.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "auth/support/log_capture.h"
#include "speaker_diarization/app_publisher.h"
#include "speaker_diarization/clustering.h"
#include "speaker_diarization/links.h"
#include "speaker_verification/cluster_voiceprints.h"
#include "speaker_verification/people_fixture.h"
#include "speaker_verification/standin_models.h"
#include "speaker_verification/voiceprint.h"

namespace diar_identity_step_test {

namespace fs = std::filesystem;
namespace sd = speaker_diarization;
namespace sv = speaker_verification;

// 5 s of a voice-like signal: a few harmonics of `pitch` under a slow
// envelope, with seeded noise.
std::vector<float> five_seconds(float pitch, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  // Exactly one full buffer, so one fill followed by one step can yield one print.
  std::vector<float> out(sd::identity::print_samples);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    // The envelope swings between 0.2 and 1.0 three times a second. With the harmonics at 1/h
    // strength, the voice part stays below about 0.63.
    const float envelope = 0.6f + 0.4f * std::sin(2.0f * 3.14159265f * 3.0f * t);
    float v = 0.0f;
    for (int h = 1; h <= 4; ++h) {
      v += std::sin(2.0f * 3.14159265f * pitch * static_cast<float>(h) * t) / static_cast<float>(h);
    }
    out[i] = 0.3f * envelope * v + noise(rng);
  }
  return out;
}

// A unit vector at `cosine` from the unit vector `to`.
std::vector<float> tilted(const std::vector<float>& to, float cosine) {
  std::vector<float> q(to.size(), 0.0f);
  // Starts from an arbitrary axis and removes the part that lies along `to`, which leaves a
  // perpendicular direction. `to` must have more than five elements and must not lie along this
  // axis, or the norm below would be zero.
  q[5] = 1.0f;
  float along = 0.0f;
  for (std::size_t i = 0; i < to.size(); ++i) along += q[i] * to[i];
  float norm = 0.0f;
  for (std::size_t i = 0; i < q.size(); ++i) {
    q[i] -= along * to[i];
    norm += q[i] * q[i];
  }
  norm = std::sqrt(norm);
  std::vector<float> out(to.size());
  // For a cosine of 0.95 the side part is sqrt(1 - 0.9025), about 0.312, and the two squared parts
  // add up to 1, so the result is a unit vector again.
  const float side = std::sqrt(1.0f - cosine * cosine);
  for (std::size_t i = 0; i < to.size(); ++i) out[i] = cosine * to[i] + side * q[i] / norm;
  return out;
}

// Everything one test needs around the identity step: a user database, a slot for its handle, a
// model directory and a clusterer with two clusters. It starts with the slot empty and no model
// installed, so a test opts in through open_slot and install_model, and leaving one out produces
// the failure case.
struct StepWorld {
  StepWorld() {
    // Pending links and the current meeting belong to the process, not to this object, so they are
    // reset here and again in the destructor to keep tests from affecting each other.
    sd::links::clear_pending();
    sd::set_current_meeting(std::string("c1"));
    people.db().exec(
        "INSERT INTO conversations(id, title, created_at, updated_at) VALUES ('c1', 't', 1, 1)");
    // The tests reach these two clusters as R1 and R2, in this order.
    clusterer.create_cluster(sv_test::unit_vector(0), 1, 0, 1000);
    clusterer.create_cluster(sv_test::unit_vector(40), 1, 2000, 3000);
  }
  ~StepWorld() {
    sd::set_current_meeting(std::nullopt);
    sd::links::clear_pending();
  }

  void install_model() {
    const fs::path standin = sv_test::make_standin(dir, sv_test::Standin::embs);
    const fs::path models = dir.path() / "app" / "resources" / "models";
    fs::create_directories(models);
    fs::copy_file(standin, models / sv::embedding::model_file_name,
                  fs::copy_options::overwrite_existing);
  }
  sv::model::Locator locator() const {
    return {.working_dir = std::nullopt,
            .executable = dir.path() / "app" / "brisvale",
            .dev_build = false};
  }
  // The parts point back into this object, so it must outlive the publisher that receives them.
  // The cohort lambda spells out its reference return type; otherwise it would return a copy, and
  // the caller's reference would outlive it.
  sd::identity::StepParts parts() {
    return {.engine = &engine,
            .locator = [this] { return locator(); },
            .cohort = [this]() -> const std::optional<sv::scoring::Cohort>& { return cohort; }};
  }
  void open_slot() {
    // The handle is written under the slot's own mutex because the slot is shared with the
    // publisher.
    const std::lock_guard lock(slot->mutex);
    slot->handle = people.context();
  }
  // What the model makes of `samples`, through an extractor of the test's own.
  std::vector<float> print_of(const std::vector<float>& samples) {
    // Loads on first use into `reference`, not `engine`, so that preparing an enrolment does not
    // load the model the step is expected to load itself.
    if (!reference.is_loaded()) {
      const Status loaded = sv::model::initialize_if_needed(reference, locator());
      // The fatal ASSERT macros need a void function, so a failure is recorded here and the
      // function ends up returning an empty vector.
      EXPECT_TRUE(loaded.has_value()) << loaded.error();
    }
    auto print = reference.extract_from_samples(samples);
    EXPECT_TRUE(print.has_value()) << print.error();
    return print.has_value() ? sv::embedding::SpeakerEmbedding::l2_normalize(*print)
                             : std::vector<float>{};
  }
  void enrol(const std::string& id, const std::string& name, const std::vector<float>& print) {
    people.insert_person(id, name, sv::serialize_embedding(print), std::string(sv::current_model),
                         1);
  }
  void fill(const std::string& id, const std::vector<float>& samples) {
    // Replaces the buffer rather than appending to it. The cluster must exist, since the result of
    // find is used without a check.
    clusterer.find(id)->ident_audio = samples;
  }
  // Builds a new publisher each time, so whatever carries over from one step to the next lives in
  // the clusterer, the engine, the slot, the database or the process-wide state.
  void step() {
    sd::worker::AppPublisher publisher(slot, parts());
    publisher.after_segment(clusterer);
  }
  std::int64_t count(const std::string& sql) { return people.count(sql); }
  // Joins the clean_ms of the cluster's staged rows, so a plain "5000" also proves there is
  // exactly one row; two would read like "5000,15000". With no rows group_concat gives NULL, which
  // becomes "(none)".
  std::string staged_clean_ms(const std::string& cluster) {
    auto db = people.db();
    return user_db_test::query_text(
        db,
        "SELECT coalesce(group_concat(clean_ms), '(none)') FROM meeting_cluster_voiceprints WHERE "
        "conversation_id = 'c1' AND cluster_id = '" +
            cluster + "'");
  }
  // Events with other names are taken along and dropped, so a later call will not find them.
  std::vector<sv_test::SentEvent> identity_events() {
    std::vector<sv_test::SentEvent> out;
    for (auto& e : people.take_events()) {
      if (e.event == "diarization-identity") out.push_back(std::move(e));
    }
    return out;
  }

  sv_test::People people;
  test_support::TempDir dir;
  std::shared_ptr<sd::HandleSlot> slot = std::make_shared<sd::HandleSlot>();
  sv::embedding::SpeakerEmbedding engine;
  sv::embedding::SpeakerEmbedding reference;
  // Stays empty in these tests, and the expected log lines then show z equal to the rounded
  // similarity.
  std::optional<sv::scoring::Cohort> cohort;
  sd::clustering::OnlineClusterer clusterer;
  // The tests use this one recording for each voice, so who is recognised depends only on who is
  // enrolled and active.
  const std::vector<float> voice_a = five_seconds(140.0f, 1);
};

std::vector<std::string> identify_lines(std::size_t mark) {
  return log_test::messages_since(mark, "[Diarization] identify_");
}

TEST(diarization_identity_step,
     a_voice_is_named_once_linked_and_unstaged_loading_the_model_itself) {
  StepWorld world;
  world.install_model();
  world.open_slot();
  world.enrol("ann", "Ann", world.print_of(world.voice_a));
  // Stages a print for R1 beforehand, so that the later "(none)" shows a row being removed and not
  // merely never written.
  sv::cluster_voiceprints::stage_cluster_voiceprint(world.people.context(), "c1", "R1",
                                                    sv_test::unit_vector(3), 5000);
  // Discards events caused by the setup, leaving only those of the step.
  world.people.take_events();
  world.fill("R1", world.voice_a);
  ASSERT_FALSE(world.engine.is_loaded());

  const std::size_t mark = log_test::mark();
  world.step();

  EXPECT_TRUE(world.engine.is_loaded());
  EXPECT_EQ(identify_lines(mark),
            std::vector<std::string>{"[Diarization] identify_match cluster=R1 stage=1 sim=1.000 "
                                     "z=1.00 enrolled=1 clean_ms=5000 took_ms=0 confirmed=false"});
  const std::vector<sv_test::SentEvent> events = world.identity_events();
  ASSERT_EQ(events.size(), 1u);
  const std::string& payload = events[0].payload;
  // The text checks fix the order of the keys. The similarity between them is parsed and compared
  // with a tolerance, because its last digits may vary.
  EXPECT_TRUE(payload.starts_with(R"({"cluster_id":"R1","high_confidence":true,"similarity":)"))
      << payload;
  EXPECT_TRUE(payload.ends_with(R"(,"speaker_id":"ann","speaker_name":"Ann"})")) << payload;
  EXPECT_NEAR(nlohmann::json::parse(payload)["similarity"].get<double>(), 1.0, 1e-5);

  EXPECT_EQ(world.count("SELECT count(*) FROM meeting_cluster_speakers WHERE conversation_id = "
                        "'c1' AND cluster_id = 'R1' AND speaker_id = 'ann'"),
            1);
  EXPECT_EQ(world.staged_clean_ms("R1"), "(none)");
  const sd::clustering::Cluster* r1 = world.clusterer.find("R1");
  ASSERT_TRUE(r1->identity.has_value());
  EXPECT_EQ(r1->identity->speaker_id, "ann");
  EXPECT_EQ(r1->identity->speaker_name, "Ann");
  EXPECT_TRUE(r1->identity->high_confidence);
  // The audio has been used up, while its print stays with the cluster and counts towards the
  // later stages.
  EXPECT_TRUE(r1->ident_audio.empty());
  EXPECT_EQ(r1->ident_prints.size(), 1u);
}

TEST(diarization_identity_step,
     a_named_voice_is_confirmed_and_adapts_the_person_at_thirty_seconds) {
  StepWorld world;
  world.install_model();
  world.open_slot();
  // Not a near-duplicate of the voice's print, so adaptation stores a prototype.
  world.enrol("ann", "Ann", tilted(world.print_of(world.voice_a), 0.95f));
  const std::size_t mark = log_test::mark();
  for (int print = 1; print <= 6; ++print) {
    world.fill("R1", world.voice_a);
    world.step();
    EXPECT_EQ(world.clusterer.find("R1")->ident_prints.size(), static_cast<std::size_t>(print));
  }
  // Prints two to five log nothing for a cluster that has a name. The sixth brings 6 * 5000 =
  // 30000 ms and matches the same person again, hence confirmed=true.
  EXPECT_EQ(identify_lines(mark),
            (std::vector<std::string>{
                "[Diarization] identify_match cluster=R1 stage=1 sim=0.950 z=0.95 enrolled=1 "
                "clean_ms=5000 took_ms=0 confirmed=false",
                "[Diarization] identify_match cluster=R1 stage=6 sim=0.950 z=0.95 enrolled=1 "
                "clean_ms=30000 took_ms=0 confirmed=true"}));
  // Two matches but one event: it goes out with the naming, not with the confirmation.
  EXPECT_EQ(world.identity_events().size(), 1u);
  // The adaptation shows up as a voiceprint for Ann that carries the full 30 s and the meeting it
  // came from.
  EXPECT_EQ(world.count("SELECT count(*) FROM speaker_voiceprints WHERE speaker_id = 'ann' AND "
                        "clean_ms = 30000 AND source_conversation = 'c1'"),
            1);

  // Six prints: the cluster collects no more, a full buffer is left alone.
  world.fill("R1", world.voice_a);
  const std::size_t after = log_test::mark();
  world.step();
  EXPECT_TRUE(identify_lines(after).empty());
  EXPECT_EQ(world.clusterer.find("R1")->ident_prints.size(), 6u);
}

TEST(diarization_identity_step, an_unnamed_voice_is_staged_at_five_fifteen_and_thirty_seconds) {
  StepWorld world;
  world.install_model();
  world.open_slot();
  struct Expect {
    const char* staged;
    std::vector<std::string> lines;
  };
  const auto no_match = [](int stage, int clean_ms) {
    return fmt::format(
        "[Diarization] identify_no_match cluster=R1 stage={} best=0.000 z=0.00 conflict=false "
        "enrolled=0 clean_ms={} took_ms=0 -> stays anonymous",
        stage, clean_ms);
  };
  // One row per print, with the staged length and the log lines expected after it. Prints 2, 4 and
  // 5 are collected silently and leave the staged row as it was; at prints 3 and 6 the longer
  // print replaces it, since a second row would show up in the joined text.
  const std::vector<Expect> per_print = {
      {"5000", {no_match(1, 5000)}},
      {"5000", {}},
      {"15000", {no_match(3, 15000)}},
      {"15000", {}},
      {"15000", {}},
      {"30000", {no_match(6, 30000)}},
  };
  for (std::size_t i = 0; i < per_print.size(); ++i) {
    SCOPED_TRACE(i + 1);
    world.fill("R1", world.voice_a);
    const std::size_t mark = log_test::mark();
    world.step();
    EXPECT_EQ(identify_lines(mark), per_print[i].lines);
    EXPECT_EQ(world.staged_clean_ms("R1"), per_print[i].staged);
  }
  EXPECT_TRUE(world.identity_events().empty());
}

// Names R1 after Ann at the first print, runs `between`, then brings R1 to six prints.
void named_then_six(StepWorld& world, const std::function<void()>& between) {
  // Changes made by `between` land after the first naming and before the sixth print, the next one
  // that is compared with people again. The helper's fatal check only returns from the helper
  // itself.
  world.install_model();
  world.open_slot();
  world.enrol("ann", "Ann", world.print_of(world.voice_a));
  world.fill("R1", world.voice_a);
  world.step();
  ASSERT_TRUE(world.clusterer.find("R1")->identity.has_value());
  between();
  for (int print = 2; print <= 6; ++print) {
    world.fill("R1", world.voice_a);
    world.step();
  }
}

TEST(diarization_identity_step, another_person_at_thirty_seconds_leaves_the_first_name) {
  StepWorld world;
  std::size_t mark = 0;
  named_then_six(world, [&] {
    // Ann's row stays but is no longer active, and Bob gets the same print, so the sixth print can
    // match only him; the log accordingly counts one enrolled person.
    world.people.db().exec("UPDATE speakers SET is_active = 0 WHERE id = 'ann'");
    world.enrol("bob", "Bob", world.print_of(world.voice_a));
    // Marked after the change, so the line from the first naming is not among those compared.
    mark = log_test::mark();
  });
  // Even a similarity of 1.000 is not a confirmation here, because the match is not the person the
  // cluster is named after.
  EXPECT_EQ(identify_lines(mark),
            (std::vector<std::string>{
                "[Diarization] identify_match cluster=R1 stage=6 sim=1.000 z=1.00 enrolled=1 "
                "clean_ms=30000 took_ms=0 confirmed=false",
                "[Diarization] identify_disagrees cluster=R1 stage=6 -> keeps first name"}));
  EXPECT_EQ(world.clusterer.find("R1")->identity->speaker_id, "ann");
  // The one event is Ann's from the first print; the disagreement sends none.
  EXPECT_EQ(world.identity_events().size(), 1u);
  // Neither person is adapted, and nothing is staged either, since the print did match someone.
  EXPECT_EQ(world.count("SELECT count(*) FROM speaker_voiceprints WHERE clean_ms = 30000"), 0);
  EXPECT_EQ(world.staged_clean_ms("R1"), "(none)");
}

TEST(diarization_identity_step, no_match_at_thirty_seconds_keeps_the_name_and_stages_the_print) {
  StepWorld world;
  named_then_six(
      world, [&] { world.people.db().exec("UPDATE speakers SET is_active = 0 WHERE id = 'ann'"); });
  EXPECT_EQ(world.clusterer.find("R1")->identity->speaker_id, "ann");
  // With nobody active to match, the 30 s print is staged although the cluster still carries its
  // name.
  EXPECT_EQ(world.staged_clean_ms("R1"), "30000");
}

TEST(diarization_identity_step,
     without_a_meeting_a_voice_is_named_but_nothing_is_linked_or_staged) {
  StepWorld world;
  // Undoes the meeting set by the constructor.
  sd::set_current_meeting(std::nullopt);
  world.install_model();
  world.open_slot();
  world.enrol("ann", "Ann", world.print_of(world.voice_a));
  world.fill("R1", world.voice_a);
  world.step();
  EXPECT_EQ(world.clusterer.find("R1")->identity->speaker_id, "ann");
  EXPECT_EQ(world.identity_events().size(), 1u);
  EXPECT_EQ(world.count("SELECT count(*) FROM meeting_cluster_speakers"), 0);
  // The link is not kept for later either: without a meeting there is nothing to attach it to.
  EXPECT_FALSE(sd::links::has_pending());

  // With Ann inactive nobody can match, which sends R2 down the staging path.
  world.people.db().exec("UPDATE speakers SET is_active = 0 WHERE id = 'ann'");
  world.fill("R2", world.voice_a);
  const std::size_t mark = log_test::mark();
  world.step();
  EXPECT_EQ(
      log_test::messages_since(mark, "[Diarization] stage_skipped"),
      std::vector<std::string>{"[Diarization] stage_skipped cluster=R2 reason=no_current_meeting"});
  EXPECT_EQ(world.count("SELECT count(*) FROM meeting_cluster_voiceprints"), 0);
}

TEST(diarization_identity_step, without_a_handle_each_call_loses_only_the_first_full_buffer) {
  StepWorld world;
  world.install_model();
  world.fill("R1", world.voice_a);
  world.fill("R2", world.voice_a);
  // No open_slot call has been made, so the step finds no handle: it gives up R1's audio and ends
  // before reaching R2.
  world.step();
  EXPECT_TRUE(world.clusterer.find("R1")->ident_audio.empty());
  EXPECT_EQ(world.clusterer.find("R2")->ident_audio.size(), sd::identity::print_samples);
  world.step();
  EXPECT_TRUE(world.clusterer.find("R2")->ident_audio.empty());
  // The audio was lost before a print was made, so neither cluster moved forward, and both start
  // at stage 1 below.
  EXPECT_EQ(world.clusterer.find("R1")->ident_prints.size(), 0u);
  EXPECT_EQ(world.clusterer.find("R2")->ident_prints.size(), 0u);

  // With a handle, one call handles every full buffer, in cluster order.
  world.fill("R1", world.voice_a);
  world.fill("R2", world.voice_a);
  world.open_slot();
  const std::size_t mark = log_test::mark();
  world.step();
  const std::vector<std::string> lines = identify_lines(mark);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[Diarization] identify_no_match cluster=R1 stage=1 "));
  EXPECT_TRUE(lines[1].starts_with("[Diarization] identify_no_match cluster=R2 stage=1 "));
}

TEST(diarization_identity_step, a_missing_model_loses_the_audio_and_is_looked_up_again_next_time) {
  StepWorld world;
  world.open_slot();
  world.fill("R1", world.voice_a);
  world.fill("R2", world.voice_a);
  const std::size_t mark = log_test::mark();
  world.step();
  // Asks the same lookup for its error, so the expected log line does not have to repeat the
  // message.
  const auto missing = sv::model::get_model_path(world.locator());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(identify_lines(mark),
            std::vector<std::string>{"[Diarization] identify_embed_failed cluster=R1 err=" +
                                     missing.error()});
  EXPECT_TRUE(world.clusterer.find("R1")->ident_audio.empty());
  EXPECT_EQ(world.clusterer.find("R1")->ident_prints.size(), 0u);
  // A missing model ends the call at the first full buffer, so R2 keeps its audio for the next
  // one.
  EXPECT_EQ(world.clusterer.find("R2")->ident_audio.size(), sd::identity::print_samples);

  // The failed lookup is not remembered: once the file is there, the next step loads it and turns
  // R2's waiting audio into a print.
  world.install_model();
  world.step();
  EXPECT_EQ(world.clusterer.find("R2")->ident_prints.size(), 1u);
  EXPECT_EQ(world.staged_clean_ms("R2"), "5000");
}

TEST(diarization_identity_step, a_database_failure_keeps_the_print_counted_and_moves_on) {
  StepWorld world;
  world.install_model();
  world.open_slot();
  world.fill("R1", world.voice_a);
  world.fill("R2", world.voice_a);
  // Signing out comes after the setup, which needs the database itself. The slot still holds its
  // handle and the model still loads, so only the database work fails.
  world.people.fake().sign_out();
  const std::size_t mark = log_test::mark();
  world.step();
  const std::vector<std::string> lines = identify_lines(mark);
  // Unlike a missing handle or model, a database failure does not end the call, and both clusters
  // are tried.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[Diarization] identify_failed cluster=R1 err=")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("[Diarization] identify_failed cluster=R2 err=")) << lines[1];
  // The print is made before the database is needed, so it counts although no identity could be
  // looked up.
  EXPECT_EQ(world.clusterer.find("R1")->ident_prints.size(), 1u);
  EXPECT_EQ(world.clusterer.find("R2")->ident_prints.size(), 1u);
  // The count below reads the same database, so it must be available again first.
  world.people.fake().sign_in("u1", "key-1");
  EXPECT_EQ(world.count("SELECT count(*) FROM meeting_cluster_voiceprints"), 0);
}

}  // namespace diar_identity_step_test
