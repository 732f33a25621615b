/*
 * Adds, replaces and enrols voiceprints for people in a test database, then reads the rows back to
 * see what was stored. Each person has a mean voiceprint and a count in the speakers table beside
 * separate prototype rows, and the tests check that the two sides agree after additions, evictions
 * and injected write faults. A fake clock gives the rows distinct times, which decide what counts
 * as oldest. The returned action and count tell whether a voiceprint was stored, merely refreshed
 * the person or replaced stale rows.
 */
#include "speaker_verification/prints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "speaker_verification/people_fixture.h"
#include "speaker_verification/persistence.h"

namespace speaker_verification::prints {
namespace {

// Counts the person's rows of every model, so it can exceed the count that add_prototype returns,
// which leaves out rows of another model.
std::int64_t prototype_count(sv_test::People& people, const std::string& id) {
  return people.count("SELECT COUNT(*) FROM speaker_voiceprints WHERE speaker_id = '" + id + "'");
}

// The person's stored mean and count agree with their prototype rows.
void expect_consistent(sv_test::People& people, const std::string& id) {
  auto c = people.db();
  const auto protos = prototypes_of(c, SpeakerRow{.id = id});
  auto s = c.prepare("SELECT embedding, embedding_count FROM speakers WHERE id = ?1");
  ASSERT_TRUE(s.has_value());
  ASSERT_TRUE(s->bind_text(1, id).has_value());
  ASSERT_EQ(*s->step(), platform::sqlite::Step::row);
  const auto mean = commands::persistence::deserialize_embedding(s->column_text(0));
  ASSERT_TRUE(mean.has_value());
  // Without prototypes there is nothing to compare the mean with, so the helper passes once the
  // mean can be read. A test that expects rows has to check their number itself.
  if (protos.empty()) return;
  EXPECT_EQ(s->column_int64(1), static_cast<std::int64_t>(protos.size()));
  std::vector<float> sum(192, 0.0f);
  for (const auto& p : protos) {
    for (std::size_t i = 0; i < 192; ++i) sum[i] += p.embedding[i];
  }
  float n = 0;
  for (float x : sum) n += x * x;
  // The stored mean is the sum of the prototypes scaled to unit length; dividing by their number
  // first would give the same direction. Prototypes along two different axes, for example, give 1
  // / sqrt(2), about 0.707, on each.
  for (std::size_t i = 0; i < 192; ++i) EXPECT_NEAR((*mean)[i], sum[i] / std::sqrt(n), 1e-6);
}

TEST(Prototypes, RefusedVoiceprints) {
  sv_test::People people;
  std::vector<float> nan = sv_test::unit_vector(0);
  nan[5] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> short_one(191, 0.1f);
  // Nobody is stored yet and "x" names no one, but the error is about the voiceprint: it is
  // checked before the person is looked up.
  EXPECT_EQ(add_prototype(people.context(), "x", short_one, 1, std::nullopt).error(),
            "unusable voiceprint");
  EXPECT_EQ(replace_prototypes(people.context(), "x", nan, 1).error(), "unusable voiceprint");
  EXPECT_EQ(enrol_or_update(people.context(), "A", short_one, 1, std::nullopt, false).error(),
            "voiceprint has 191 dimensions, expected 192");
  EXPECT_EQ(enrol_or_update(people.context(), "A", nan, 1, std::nullopt, false).error(),
            "voiceprint has 192 dimensions, expected 192");
  people.insert_person("gone", "Gone", serialize_embedding(sv_test::unit_vector(1)), std::nullopt,
                       1, 0);
  // A stored row is not enough to be found: this person was inserted with a last argument of 0,
  // and a usable voiceprint is still turned away.
  EXPECT_EQ(
      add_prototype(people.context(), "gone", sv_test::unit_vector(2), 1, std::nullopt).error(),
      "person not found");
}

TEST(Prototypes, EnrolCreatesThenTheNearDuplicateBoundary) {
  sv_test::People people;
  auto created = enrol_or_update(people.context(), "Alice Smith", sv_test::unit_vector(0), 4000,
                                 "meeting-1", false);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(created->second, PrintAction::Created);
  const std::string id = created->first;
  // Reading the events also uses them up: the next check lists two updates and no longer this
  // save.
  EXPECT_EQ(people.event_names(), std::vector<std::string>{"speaker-save"});
  // Exactly 0.97 is a near duplicate: nothing stored, times refreshed.
  people.fake().clock().advance(std::chrono::seconds(5));
  auto same = add_prototype(people.context(), id, sv_test::at_cosine(0, 0.97f), 5000, std::nullopt);
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_EQ(same->first, PrintAction::RefreshedRedundant);
  EXPECT_EQ(same->second, 1u);
  // The clock moved five seconds since enrolment, so this holds only if the refresh wrote the
  // time. The query needs no WHERE because one person exists so far.
  EXPECT_EQ(people.count("SELECT updated_at FROM speakers"), people.fake().clock().unix_millis());
  auto other =
      add_prototype(people.context(), id, sv_test::at_cosine(0, 0.96f), 5000, std::nullopt);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->first, PrintAction::Appended);
  EXPECT_EQ(other->second, 2u);
  // One update comes from the refresh and one from the append, so listeners hear of a near
  // duplicate too, though no prototype was added.
  EXPECT_EQ(people.event_names(), (std::vector<std::string>{"speaker-update", "speaker-update"}));
  expect_consistent(people, id);

  // The name key finds her; as a new person the caller's spelling gets a number.
  auto again = enrol_or_update(people.context(), "alice  SMITH", sv_test::unit_vector(9), 1,
                               std::nullopt, false);
  EXPECT_EQ(again->first, id);
  auto second = enrol_or_update(people.context(), "alice  SMITH", sv_test::unit_vector(20), 1,
                                std::nullopt, true);
  ASSERT_TRUE(second.has_value());
  auto c = people.db();
  EXPECT_EQ(
      user_db_test::query_text(c, "SELECT name FROM speakers WHERE id = '" + second->first + "'"),
      "alice  SMITH 2");
  // Numbers are shared by all spellings with the same name key. "alice  SMITH 2" has taken 2, so
  // this spelling goes on with 3.
  auto third = enrol_or_update(people.context(), "Alice Smith", sv_test::unit_vector(40), 1,
                               std::nullopt, true);
  EXPECT_EQ(
      user_db_test::query_text(c, "SELECT name FROM speakers WHERE id = '" + third->first + "'"),
      "Alice Smith 3");
}

TEST(Prototypes, ThirteenthPrototypeEvictsTheMostRedundantOldestFirst) {
  sv_test::People people;
  auto created =
      enrol_or_update(people.context(), "P", sv_test::unit_vector(0), 1, std::nullopt, false);
  const std::string id = created->first;
  // Prototypes 1..11 on their own axes; then two copies tilted alike, the most redundant pair.
  for (std::size_t k = 1; k <= 10; ++k) {
    // With the enrolled one on axis 0 this makes eleven prototypes. They lie on separate axes, so
    // none is a near duplicate of another or a likely choice for eviction.
    ASSERT_TRUE(add_prototype(people.context(), id, sv_test::unit_vector(k * 10), 1, std::nullopt)
                    .has_value());
    people.fake().clock().advance(std::chrono::milliseconds(1));
  }
  const auto twin_a = sv_test::unit_vector(150, 0.2f);
  // The tilt has to keep the pair just below the 0.97 limit. At or above it the second twin would
  // only refresh the person, and the thirteenth prototype would never be stored.
  const auto twin_b = sv_test::unit_vector(150, 0.5f);  // cosine ≈ 0.965 with twin_a
  ASSERT_EQ(add_prototype(people.context(), id, twin_a, 1, std::nullopt)->second, 12u);
  // Gives the twins different times; with equal ones, neither would be the older.
  people.fake().clock().advance(std::chrono::milliseconds(1));
  auto thirteenth = add_prototype(people.context(), id, twin_b, 1, std::nullopt);
  ASSERT_TRUE(thirteenth.has_value()) << thirteenth.error();
  EXPECT_EQ(thirteenth->first, PrintAction::Appended);
  // The new row goes in before one is evicted, so the action is Appended although the count stays
  // at the limit of 12.
  EXPECT_EQ(thirteenth->second, 12u);
  EXPECT_EQ(prototype_count(people, id), 12);
  // The older twin went.
  auto c = people.db();
  const auto left = prototypes_of(c, SpeakerRow{.id = id});
  bool a_left = false, b_left = false;
  for (const auto& p : left) {
    // Compares the floats exactly, so the embeddings must also come back from the database
    // unchanged.
    a_left = a_left || p.embedding == twin_a;
    b_left = b_left || p.embedding == twin_b;
  }
  EXPECT_FALSE(a_left);
  EXPECT_TRUE(b_left);

  expect_consistent(people, id);
}

TEST(Prototypes, LegacyMeanIsWrittenOutOnTheFirstAddition) {
  sv_test::People people;
  // This person has a mean but no prototype rows and no model name.
  people.insert_person("old", "Old", serialize_embedding(sv_test::unit_vector(3)), std::nullopt, 1);
  auto added = add_prototype(people.context(), "old", sv_test::unit_vector(60), 5000, std::nullopt);
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(added->first, PrintAction::Appended);
  EXPECT_EQ(added->second, 2u);
  // The row made from the old mean is known by its clean_ms of 0, as the new voiceprint brings
  // 5000. Without that row the recomputed mean would hold the new voiceprint alone and lose the
  // old one.
  EXPECT_EQ(people.count("SELECT COUNT(*) FROM speaker_voiceprints WHERE clean_ms = 0"), 1);
  expect_consistent(people, "old");
}

TEST(Prototypes, StaleModelRowsAreReplacedByNameButKeptByAdd) {
  sv_test::People people;
  people.insert_person("s", "Sam", serialize_embedding(sv_test::unit_vector(3)),
                       std::string("ecapa"), 1);
  {
    auto c = people.db();
    // The row carries the model name ecapa, like the person, so it is not compared with new
    // voiceprints.
    ASSERT_TRUE(c.exec("INSERT INTO speaker_voiceprints VALUES ('v','s','ecapa','x',1,NULL,1)")
                    .has_value());
  }
  auto added = add_prototype(people.context(), "s", sv_test::unit_vector(4), 1, std::nullopt);
  EXPECT_EQ(added->first, PrintAction::Appended);
  // Only the new prototype counts, though the table keeps both rows. The person's ecapa mean is
  // not written out as a prototype either, unlike a mean without a model name; that would have
  // made 2.
  EXPECT_EQ(added->second, 1u);
  EXPECT_EQ(prototype_count(people, "s"), 2);
  // A second person with only stale rows: enrolling by name clears them.
  people.insert_person("t", "Tia", serialize_embedding(sv_test::unit_vector(5)),
                       std::string("ecapa"), 2);
  {
    auto c = people.db();
    ASSERT_TRUE(c.exec("INSERT INTO speaker_voiceprints VALUES ('w','t','ecapa','x',1,NULL,1)")
                    .has_value());
  }
  auto replaced =
      enrol_or_update(people.context(), "tia", sv_test::unit_vector(6), 1, std::nullopt, false);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->second, PrintAction::ReplacedStale);
  EXPECT_EQ(prototype_count(people, "t"), 1);
}

TEST(Prototypes, AFaultAtAnyWriteLeavesThePersonConsistent) {
  sv_test::People people;
  auto created =
      enrol_or_update(people.context(), "F", sv_test::unit_vector(0), 1, std::nullopt, false);
  const std::string id = created->first;
  for (std::size_t k = 1; k <= 11; ++k) {
    // Eleven additions after the enrolment fill the person to the limit of 12, so the next one has
    // to evict as well.
    ASSERT_TRUE(add_prototype(people.context(), id, sv_test::unit_vector(k * 12), 1, std::nullopt)
                    .has_value());
  }
  // Adding a 13th runs: insert, evict, update the mean. Fail each write in turn.
  for (int fail_at = 1; fail_at <= 4; ++fail_at) {
    SCOPED_TRACE(fail_at);
    auto before = people.count("SELECT COUNT(*) FROM speaker_voiceprints");
    int writes = 0;
    // The hook counts the writes of this round and fails the chosen one. It holds references to
    // locals of the loop body, so it must be removed before the round ends.
    set_write_fault([&]() -> Status {
      if (++writes == fail_at) return error("injected");
      return {};
    });
    auto added = add_prototype(people.context(), id,
                               sv_test::unit_vector(170, 0.1f * static_cast<float>(fail_at)), 1,
                               std::nullopt);
    set_write_fault(nullptr);
    // A round may also succeed, when its numbered write is never reached, and may then change the
    // row count. Only a failed addition must leave that count alone; the consistency check and the
    // limit apply to both.
    if (!added.has_value()) {
      EXPECT_EQ(people.count("SELECT COUNT(*) FROM speaker_voiceprints"), before);
    }
    expect_consistent(people, id);
    EXPECT_LE(prototype_count(people, id), 12);
  }
}

}  // namespace
}  // namespace speaker_verification::prints
