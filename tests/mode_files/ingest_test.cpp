// Ingest of uploaded files and the re-parse sweep: each end status with its
// event, the interrupted-twice rule, one sweep at a time, and a conversion that
// outlives its session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "mode_files/commands/upload.h"
#include "mode_files/conversion.h"
#include "mode_files/indexer.h"
#include "mode_files/storage/connection.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace ingest_test {

namespace fs = std::filesystem;
namespace commands = mode_files::commands;
namespace indexer = mode_files::indexer;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using mode_files_test::store_int;
using ::testing::ElementsAre;

// A converter that waits until released, for work that must be caught midway.
class HeldConverter {
 public:
  // The replacement converter applies to the whole program and captures this object, so the object
  // has to stay alive while a conversion may still call it.
  HeldConverter() {
    mode_files::conversion::set_parse_to_text(
        [this](const fs::path&, std::string_view) -> Result<std::string> {
          std::unique_lock lock(mutex_);
          // Set under the lock and before waiting, so wait_entered() returns only once a
          // conversion is really inside the converter.
          entered_ = true;
          changed_.notify_all();
          // Waiting gives up the mutex, which lets release() take it. Because the condition is a
          // flag, a conversion that starts after release() passes straight through.
          changed_.wait(lock, [this] { return released_; });
          return std::string("converted text");
        });
  }
  // Releasing comes first, so a conversion is not left waiting when a failed assertion ends the
  // test early. The empty function then takes this converter out of use.
  ~HeldConverter() {
    release();
    mode_files::conversion::set_parse_to_text({});
  }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    // Returns at once if a conversion has already entered. The flag is not lowered again, so this
    // tells of the first entry and not of later ones.
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Both flags are guarded by mutex_ and only ever go from false to true, so one object serves a
  // single hold.
  bool entered_ = false;
  bool released_ = false;
};

class IngestTest : public ModeFilesTest {
 protected:
  // Puts a source file on disk and a matching "parsing" row in the store without starting a
  // conversion, so each test decides when and how it runs. The recorded size is a fixed 1,
  // whatever the bytes are.
  storage::ModeFile stored(const std::string& id, std::string_view bytes,
                           std::string mime = "text/plain", std::int64_t created_at = 1) {
    const fs::path path = files_.path() / (id + ".txt");
    test_support::write_file(path, bytes);
    storage::ModeFile row{.id = id,
                          .mode_id = "m",
                          .filename = id + ".txt",
                          .mime = std::move(mime),
                          .size_bytes = 1,
                          .local_path = path.string(),
                          .char_count = 0,
                          .status = "parsing",
                          .error_message = std::nullopt,
                          .created_at = created_at};
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(storage::insert_mode_file(row).has_value());
    return row;
  }
  std::vector<std::string> statuses_of(const std::string& id) {
    std::vector<std::string> out;
    for (const std::string& p : events_.payloads(indexer::status_event)) {
      // The closing quote is part of the search text, so an id does not match a longer id that
      // begins with it.
      if (p.find("\"fileId\":\"" + id + "\"") != std::string::npos) out.push_back(p);
    }
    return out;
  }
  test_support::TempDir files_{"bv-ingest"};
};

TEST_F(IngestTest, an_uploaded_text_goes_from_parsing_to_ready_with_its_character_count) {
  const fs::path source = files_.path() / "notes.txt";
  // Without the outer whitespace this is 13 bytes but 12 characters, as the accented letter takes
  // two bytes. The count of 12 expected below therefore shows that characters are counted.
  test_support::write_file(source, "  caf\xC3\xA9 au lait \n");
  const auto uploaded = commands::upload_mode_file_blocking(app_, "m", source.string());
  ASSERT_TRUE(uploaded.has_value()) << uploaded.error();
  // The returned row shows the state at upload. The conversion ends separately, so the store is
  // read only after its end event has arrived.
  EXPECT_EQ(uploaded->status, "parsing");
  ASSERT_TRUE(events_.wait_for_end(uploaded->id));
  // Exactly one event is expected: an upload does not announce "parsing", while the sweep does.
  EXPECT_THAT(
      statuses_of(uploaded->id),
      ElementsAre(R"({"fileId":")" + uploaded->id +
                  R"(","modeId":"m","status":"ready","charCount":12,"errorMessage":null})"));
  // These queries need no id, because the tables were emptied before the test and hold just the
  // uploaded row.
  EXPECT_EQ(store_int("SELECT parser_version FROM mode_files"), 4);
  EXPECT_EQ(store_int("SELECT char_count FROM mode_files"), 12);
  EXPECT_EQ(
      store_int("SELECT count(*) FROM mode_files WHERE converted_text = 'caf\xC3\xA9 au lait'"), 1);
}

TEST_F(IngestTest, each_way_a_conversion_ends_is_written_and_announced) {
  struct Case {
    std::string id;
    std::string bytes;
    std::string mime;
    bool remove_source;
    std::string status;
    std::string message;
  };
  // A file without text ends as "attached", while an unsupported type or a missing source ends as
  // "failed". The messages lack the "parser: " prefix that the default conversion puts before
  // them.
  const Case cases[] = {
      {"empty", "", "text/plain", false, "attached", "file produced no text content"},
      {"blank", " \n\t ", "text/markdown", false, "attached", "file produced no text content"},
      {"sheet", "a,b", "text/csv", false, "failed",
       "unsupported mime 'text/csv' (expected pdf/txt/md/docx/xlsx/pptx/csv)"},
      {"gone", "x", "text/plain", true, "failed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const storage::ModeFile row = stored(c.id, c.bytes, c.mime);
    // Removed after the row is inserted, so the pipeline finds the row but not its source.
    if (c.remove_source) fs::remove(row.local_path);
    const std::string message =
        c.remove_source ? "source file missing on disk: \"" + row.local_path + "\"" : c.message;
    // The pipeline runs on the calling thread, so the row and the event can be checked right after
    // it returns, without waiting.
    const Status ran = indexer::run_pipeline(app_, c.id);
    // "attached" counts as a successful run, even though the row still carries a message saying
    // why there is no text.
    EXPECT_EQ(ran.has_value(), c.status == "attached");
    const auto after = storage::get_file(c.id).value();
    EXPECT_EQ(after->status, c.status);
    EXPECT_EQ(after->error_message, std::optional<std::string>(message));
    EXPECT_EQ(after->char_count, 0);
    EXPECT_THAT(statuses_of(c.id), ElementsAre(::testing::HasSubstr("\"status\":\"" + c.status +
                                                                    "\",\"charCount\":0")));
  }
  // An unknown id is an error without an event, as there is no row whose status could change.
  EXPECT_EQ(indexer::run_pipeline(app_, "ghost").error(), "file row not found: ghost");
  EXPECT_TRUE(statuses_of("ghost").empty());
}

TEST_F(IngestTest, the_converters_own_prefix_is_removed_however_often_it_repeats) {
  mode_files::conversion::set_parse_to_text(
      [](const fs::path&, std::string_view) -> Result<std::string> {
        return error("parser: parser: damaged archive");
      });
  stored("odd", "x");
  EXPECT_EQ(indexer::run_pipeline(app_, "odd").error(), "damaged archive");
  // The converter is shared by the whole program, so without this reset later tests would get the
  // failing one.
  mode_files::conversion::set_parse_to_text({});
}

TEST_F(IngestTest, the_sweep_converts_outdated_files_again_and_gives_up_on_twice_interrupted_ones) {
  // Setting a status also stamps the current parser version. "outdated" never had its status set,
  // so it is due for conversion. "interrupted" is current yet still "parsing", as if its repeated
  // conversion had stopped midway, and "finished" needs nothing.
  stored("outdated", "old text", "text/plain", 1);
  stored("interrupted", "x", "text/plain", 2);
  ASSERT_TRUE(storage::update_file_status("interrupted", "parsing", 0, std::nullopt).has_value());
  stored("finished", "x", "text/plain", 3);
  ASSERT_TRUE(storage::update_file_status("finished", "ready", 1, std::nullopt).has_value());

  // Only "outdated" counts as converted. The fallback of 99 turns a failed sweep into a plain
  // mismatch.
  EXPECT_EQ(indexer::run_reindex_sweep(app_).value_or(99), 1U);
  const auto outdated = statuses_of("outdated");
  ASSERT_EQ(outdated.size(), 2U);
  EXPECT_THAT(outdated[0], ::testing::HasSubstr("\"status\":\"parsing\""));
  // "old text" has 8 characters.
  EXPECT_THAT(outdated[1], ::testing::HasSubstr("\"status\":\"ready\",\"charCount\":8"));
  // The interrupted row is marked failed in the store without an event.
  EXPECT_TRUE(statuses_of("interrupted").empty());
  const auto interrupted = storage::get_file("interrupted").value();
  EXPECT_EQ(interrupted->status, "failed");
  EXPECT_EQ(interrupted->error_message, std::optional<std::string>(indexer::interrupted_message));
  // All three rows now carry the current version and none is left in "parsing", so the second
  // sweep finds nothing to do.
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files WHERE parser_version = 4"), 3);
  EXPECT_EQ(indexer::run_reindex_sweep(app_).value_or(99), 0U);
}

TEST_F(IngestTest, a_sweep_request_while_one_runs_starts_nothing) {
  stored("slow", "x");
  {
    // The inner block ends this object's life before the second half, so the later sweep runs with
    // the default converter instead of this one.
    HeldConverter held;
    indexer::reindex_outdated_files(app_);
    // With the first sweep held inside a conversion, the second request is certain to overlap it.
    held.wait_entered();
    EXPECT_TRUE(indexer::reindex_running().load());
    indexer::reindex_outdated_files(app_);
    held.release();
    ASSERT_TRUE(events_.wait_for_end("slow"));
  }
  EXPECT_EQ(statuses_of("slow").size(), 2U);  // one "parsing", one "ready"
  // The flag falls once the sweep's task ends; a later request runs again.
  while (indexer::reindex_running().load()) std::this_thread::yield();
  ASSERT_TRUE(storage::update_file_status("slow", "parsing", 0, std::nullopt).has_value());
  // The status update above stamped the current parser version. Without setting it back, the row
  // would look interrupted and be marked failed instead of converted.
  ASSERT_TRUE(mode_files_test::store_exec("UPDATE mode_files SET parser_version = 0").has_value());
  indexer::reindex_outdated_files(app_);
  ASSERT_TRUE(events_.wait_for(indexer::status_event, {"\"slow\"", "ready"}));
  while (indexer::reindex_running().load()) std::this_thread::yield();
  // Each of the two sweeps that ran sent "parsing" and "ready", and the log keeps the events of
  // both.
  EXPECT_EQ(statuses_of("slow").size(), 4U);
}

TEST_F(IngestTest, a_conversion_that_outlives_its_session_writes_nothing_for_the_next_user) {
  const storage::ModeFile row = stored("alices", "x");
  HeldConverter held;
  indexer::ingest_file(app_, row.id);
  held.wait_entered();
  // Alice's store is closed while her conversion is still held. Bob has to be signed in before
  // open_store(), which opens the store of whoever is signed in at that moment.
  rag::commands::reset_rag_state();
  host().sign_in("bob", mode_files_test::bob_key);
  mode_files_test::open_store(host().host());
  // With the same id present, a late write by alice's conversion would find a row to change and so
  // show up in the checks below.
  ASSERT_TRUE(storage::insert_mode_file(row).has_value());  // bob's own row, same id

  held.release();
  // The late conversion still announces an end status. Waiting for it makes sure that its attempt
  // to write is over before bob's row is read.
  ASSERT_TRUE(events_.wait_for_end(row.id));
  const auto bobs = storage::get_file(row.id).value();
  EXPECT_EQ(bobs->status, "parsing");
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files WHERE converted_text IS NOT NULL"), 0);
  EXPECT_TRUE(
      events_.wait_for(indexer::status_event, {std::string(storage::session_changed_text)}));
}

}  // namespace ingest_test
