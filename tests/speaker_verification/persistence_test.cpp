/*
 * Checks how voiceprints are turned into text and how people rows are loaded, updated, deleted and
 * imported. Each database test owns a People fixture with its own signed-in user, writes rows
 * directly with SQL, calls the function under test and then reads back both the rows and the
 * recorded events. Loading the list also triggers the one-time import from the older shared
 * database, so what lies on disk before the first load matters. The import test needs the sqlite3
 * command-line tool.
 */
#include "speaker_verification/persistence.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "speaker_verification/audio_fixture.h"
#include "speaker_verification/people_fixture.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification::commands::persistence {
namespace {

namespace fs = std::filesystem;

// Makes valid text for a voiceprint of any length, so that a case can be wrong in its length
// alone.
std::string print_of(std::size_t floats) {
  return serialize_embedding(std::vector<float>(floats, 0.25f));
}

TEST(Voiceprint, TextFormRoundTripsAndRefusesBadText) {
  const std::vector<float> v = sv_test::unit_vector(3, 0.5f);
  const std::string text = serialize_embedding(v);
  // 192 floats are 768 bytes, and base64 turns every 3 bytes into 4 characters: 256 * 4 = 1024,
  // with no padding.
  EXPECT_EQ(text.size(), 1024u);
  EXPECT_EQ(*deserialize_embedding(text), v);
  EXPECT_TRUE(deserialize_embedding("").value().empty());
  // Four characters decode to 3 bytes, which is valid base64 but not a whole number of 4-byte
  // floats. Empty text, by contrast, is a valid empty vector.
  EXPECT_EQ(deserialize_embedding("AAAA").error(), "Invalid embedding data");
  // One float is 4 bytes, encoded as 8 characters ending in two '='. Without them 6 remain, and
  // the decoder refuses missing padding, so the error comes from the decoding step and not from
  // the length check.
  std::string unpadded = serialize_embedding(std::vector<float>(1, 1.0f));
  while (unpadded.back() == '=') unpadded.pop_back();
  EXPECT_TRUE(deserialize_embedding(unpadded).error().starts_with("Failed to decode embedding: "));
}

TEST(Voiceprint, NameKey) {
  EXPECT_EQ(normalize_name("  Anna\t\n  SMITH  "), "anna smith");
  EXPECT_EQ(normalize_name(" \t "), "");
  // Case folding and the handling of spaces go beyond ASCII: É becomes é, and the no-break space
  // counts as a space.
  EXPECT_EQ(normalize_name("ÉLODIE\u00A0Dupont"), "élodie dupont");
}

TEST(KnownPeople, UsabilityOfStoredVoiceprints) {
  sv_test::People people;
  struct Case {
    std::string id;
    std::string embedding;
    std::optional<std::string> model;
    bool usable;
  };
  // A missing model name counts as usable, but an empty one does not: NULL and "" are different
  // answers here. The length must be exactly 192, so one float fewer or more is refused.
  const std::vector<Case> cases = {
      {"null-model", print_of(192), std::nullopt, true},
      {"current", print_of(192), std::string(current_model), true},
      {"empty-model", print_of(192), std::string(""), false},
      {"other-model", print_of(192), std::string("ecapa"), false},
      {"191", print_of(191), std::nullopt, false},
      {"193", print_of(193), std::nullopt, false},
      {"empty", "", std::nullopt, false},
      {"not-multiple-of-4", "AAAA", std::nullopt, false},
  };
  std::int64_t t = 1000;
  for (const auto& c : cases) people.insert_person(c.id, c.id, c.embedding, c.model, t++);
  people.insert_person("inactive", "inactive", print_of(192), std::nullopt, t++, 0);
  // Shares its creation time with the first case, 1000, so neither of two people made at the same
  // moment may be dropped.
  people.insert_person("same-time", "same-time", print_of(192), std::nullopt, 1000);

  auto infos = load_speaker_infos_from_db_sync(people.context());
  ASSERT_TRUE(infos.has_value()) << infos.error();
  // Unusable people stay in this list, marked as needing a new enrollment, so all eight cases and
  // same-time make nine. The second loader leaves them out and returns three.
  ASSERT_EQ(infos->size(), cases.size() + 1);  // the inactive row is in no list
  for (const auto& info : *infos) {
    for (const auto& c : cases) {
      if (c.id == info.id) {
        EXPECT_EQ(info.needs_reenrollment, !c.usable) << c.id;
      }
    }
  }
  auto usable = load_speakers_from_db_sync(people.context());
  ASSERT_TRUE(usable.has_value()) << usable.error();
  std::vector<std::string> ids;
  for (const auto& s : *usable) ids.push_back(s.id);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "same-time"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "null-model"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "current"), ids.end());
}

TEST(KnownPeople, UpdateOfAMissingIdIsReportedAndSilent) {
  sv_test::People people;
  Speaker ghost{
      .id = "ghost", .name = "G", .embedding = sv_test::unit_vector(1), .embedding_count = 1};
  auto updated = update_speaker_in_db(people.context(), ghost);
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error(), "Speaker not found");
  // A failed update sends no event, so listeners are not told of a change that never happened.
  EXPECT_TRUE(people.take_events().empty());

  // The row starts with a different model name. The update stores the current one along with the
  // new voiceprint, which is why the event says that no new enrollment is needed.
  people.insert_person("p1", "Pat", print_of(192), std::string("old"), 5);
  Speaker pat{.id = "p1",
              .name = "Pat",
              .embedding = sv_test::unit_vector(2),
              .embedding_count = 2,
              .created_at = 5,
              .updated_at = 9,
              .last_seen_at = 9};
  ASSERT_TRUE(update_speaker_in_db(people.context(), pat).has_value());
  // Taking the events also empties the record, so later checks see just what came after.
  const auto events = people.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "speaker-update");
  EXPECT_EQ(events[0].payload,
            R"({"id":"p1","name":"Pat","embedding_count":2,"created_at":5,"updated_at":9,)"
            R"("last_seen_at":9,"is_active":true,"needs_reenrollment":false})");
  auto c = people.db();
  EXPECT_EQ(user_db_test::query_text(c, "SELECT embedding_model FROM speakers WHERE id='p1'"),
            current_model);
}

TEST(KnownPeople, DeleteTakesTheVoiceprintsInOneTransaction) {
  sv_test::People people;
  people.insert_person("p1", "Pat", print_of(192), std::nullopt, 5);
  {
    // The inner block closes this connection before the delete runs. Voiceprint v2 belongs to
    // another person and must survive, which leaves a count of 1.
    auto c = people.db();
    ASSERT_TRUE(
        c.exec("INSERT INTO speaker_voiceprints VALUES ('v1','p1','m','x',1,NULL,1)").has_value());
    ASSERT_TRUE(c.exec("INSERT INTO speaker_voiceprints VALUES ('v2','other','m','x',1,NULL,1)")
                    .has_value());
  }
  auto deleted = delete_speaker_from_db(people.context(), "p1");
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_EQ(people.count("SELECT COUNT(*) FROM speakers"), 0);
  EXPECT_EQ(people.count("SELECT COUNT(*) FROM speaker_voiceprints"), 1);
  auto events = people.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "speaker-delete");
  // The payload is JSON, so a bare id appears as a quoted string.
  EXPECT_EQ(events[0].payload, "\"p1\"");
  // An id that matches nobody still answers true with the event.
  EXPECT_TRUE(delete_speaker_from_db(people.context(), "nobody").value());
  EXPECT_EQ(people.event_names(), std::vector<std::string>{"speaker-delete"});
}

TEST(KnownPeople, LegacyImportFromTheSharedDatabase) {
  sv_test::People people;
  const fs::path config = people.fake().dir() / "config" / "io.brisvale.brisvale";
  const fs::path legacy = config / "brisvale.db";
  fs::create_directories(config);
  sv_test::run_ok(fmt::format(
      "sqlite3 {} \"CREATE TABLE speakers (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, "
      "embedding TEXT NOT NULL, embedding_count INTEGER DEFAULT 1, created_at INTEGER, "
      "updated_at INTEGER, last_seen_at INTEGER, is_active INTEGER DEFAULT 1); "
      "INSERT INTO speakers VALUES ('a','Ann','{}',1,10,11,NULL,1); "
      "INSERT INTO speakers VALUES ('b','Bob','{}',2,12,13,14,1); "
      "INSERT INTO speakers VALUES ('bad','Bad','x',1,NULL,13,14,1); "
      "INSERT INTO speakers VALUES ('dup','Dup','x',1,1,1,NULL,1);\"",
      sv_test::quote(legacy), print_of(192), print_of(192)));
  // Must be inserted before the first load, because that load performs the import. The row already
  // present then wins over the legacy one with the same id.
  people.insert_person("dup", "Existing", print_of(192), std::nullopt, 1);
  const auto before = fs::last_write_time(legacy);

  auto infos = load_speaker_infos_from_db_sync(people.context());
  ASSERT_TRUE(infos.has_value()) << infos.error();
  EXPECT_EQ(infos->size(), 3u);  // Existing, Ann, Bob: the bad row skipped, dup ignored
  // The marker lies in the user's own profile folder, so the import is remembered per user.
  const fs::path marker = config / "profiles" / "u1" / ".speakers_seeded_v2";
  EXPECT_EQ(test_support::read_file(marker), "1");
  EXPECT_EQ(fs::last_write_time(legacy), before);  // opened read-only
  auto c = people.db();
  EXPECT_EQ(user_db_test::query_text(c, "SELECT name FROM speakers WHERE id='dup'"), "Existing");
  // Imported people get no model name, and the loaders accept that as usable: Ann, Bob and
  // Existing make 3.
  EXPECT_EQ(
      user_db_test::query_int(c, "SELECT COUNT(*) FROM speakers WHERE embedding_model IS NULL"), 3);
  // With the marker in place nothing is copied again, even rows added later.
  sv_test::run_ok(
      fmt::format("sqlite3 {} \"INSERT INTO speakers VALUES ('c','Cy','x',1,1,1,NULL,1)\"",
                  sv_test::quote(legacy)));
  EXPECT_EQ(load_speaker_infos_from_db_sync(people.context())->size(), 3u);
}

TEST(KnownPeople, LegacyFileWithoutPeopleOrMissing) {
  sv_test::People people;
  const fs::path config = people.fake().dir() / "config" / "io.brisvale.brisvale";
  const fs::path marker = config / "profiles" / "u1" / ".speakers_seeded_v2";
  ASSERT_TRUE(load_speaker_infos_from_db_sync(people.context()).has_value());
  EXPECT_FALSE(fs::exists(marker));  // no legacy file: no marker, checked again next time
  sv_test::run_ok(
      fmt::format("sqlite3 {} \"CREATE TABLE other (x)\"", sv_test::quote(config / "brisvale.db")));
  ASSERT_TRUE(load_speaker_infos_from_db_sync(people.context()).has_value());
  // A legacy file without a speakers table counts as done: the load succeeds and the marker is
  // written, unlike the case where the file is absent.
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace speaker_verification::commands::persistence
