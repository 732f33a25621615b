// The folder indexer on a real store: the worker count, the final status, the
// progress events of a run, the rows it writes, failed files, cancellation, a
// failure after "indexing", a folder removed mid-run, and a run replaced by a
// newer run for the same folder.
#include "mode_files/directory_indexer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "auth/support/log_capture.h"
#include "core/env.h"
#include "core/json.h"
#include "diag/diag.h"
#include "diag/recorder.h"
#include "mode_files/commands/folders.h"
#include "mode_files/folder_links.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace directory_indexer_test {

namespace fs = std::filesystem;
namespace di = mode_files::directory_indexer;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using mode_files_test::store_exec;
using mode_files_test::store_int;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(DirectoryIndexerWorkers, worker_count_is_two_fewer_than_processors_between_two_and_eight) {
  struct Case {
    std::optional<unsigned> processors;
    unsigned workers;
  };
  for (const Case c : {Case{std::nullopt, 4}, Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 2},
                       Case{4, 2}, Case{5, 3}, Case{6, 4}, Case{10, 8}, Case{11, 8}, Case{64, 8}}) {
    EXPECT_EQ(di::worker_count(c.processors), c.workers)
        << (c.processors ? std::to_string(*c.processors) : "unknown");
  }
}

TEST(DirectoryIndexerStatus, a_run_is_indexed_only_when_every_file_was_handled_without_failure) {
  struct Case {
    std::uint64_t processed, total, failed;
    std::string_view status;
  };
  for (const Case c : {Case{0, 0, 0, "indexed"}, Case{40, 40, 0, "indexed"},
                       Case{40, 40, 1, "indexed_with_errors"}, Case{3, 3, 3, "indexed_with_errors"},
                       Case{5, 50, 0, "indexed_with_errors"}, Case{0, 50, 0, "index_failed"}}) {
    EXPECT_EQ(di::final_status(c.processed, c.total, c.failed), c.status)
        << c.processed << "/" << c.total << " failed " << c.failed;
  }
}

TEST(DirectoryIndexerMeminfo, the_first_five_lines_give_trimmed_pairs) {
  const auto pairs = di::meminfo_pairs(
      "MemTotal:       24576000 kB\nMemFree:  100 kB\nno colon here\nBuffers: 7 kB\n"
      "Odd:key: a:b \nCached: 9 kB\n");
  using Pair = std::pair<std::string, std::string>;
  EXPECT_THAT(pairs, ElementsAre(Pair{"MemTotal", "24576000 kB"}, Pair{"MemFree", "100 kB"},
                                 Pair{"Buffers", "7 kB"}, Pair{"Odd", "key: a:b"}));
  EXPECT_TRUE(di::meminfo_pairs("").empty());
}

TEST(DirectoryIndexerRegistry, an_unregistered_folder_is_neither_indexing_nor_cancelled) {
  di::cancel_indexing("nobody");
  EXPECT_FALSE(di::is_indexing("nobody"));
  EXPECT_FALSE(di::is_cancelled("nobody"));
}

TEST(DirectoryIndexerRegistry, a_newer_run_cancels_the_older_and_only_the_owner_unregisters) {
  const di::RunToken first = di::register_run("reg-a");
  EXPECT_TRUE(di::is_indexing("reg-a"));
  const di::RunToken second = di::register_run("reg-a");
  EXPECT_TRUE(first.cancel->load());
  EXPECT_FALSE(second.cancel->load());
  EXPECT_FALSE(di::is_cancelled("reg-a"));
  EXPECT_FALSE(di::owns_entry(first));
  EXPECT_FALSE(di::drop_cancel_token(first));
  EXPECT_TRUE(di::is_indexing("reg-a"));
  di::cancel_indexing("reg-a");
  EXPECT_TRUE(second.cancel->load());
  EXPECT_TRUE(di::is_cancelled("reg-a"));
  EXPECT_TRUE(di::drop_cancel_token(second));
  EXPECT_FALSE(di::is_indexing("reg-a"));
}

struct IndexEvent {
  std::string file_id;
  std::string relative_path;
  std::optional<std::string> current_file;
  std::string status;
  std::int64_t char_count = 0;
  std::optional<std::string> error_message;
  std::uint64_t indexed = 0;
  std::uint64_t total = 0;
};

class DirectoryIndexerTest : public ModeFilesTest {
 protected:
  // A folder row for mode "m" with `n` files "f000.md"... of `bytes` each on disk.
  void make_folder(std::size_t n, std::string_view bytes = "# hello\n") {
    fs::create_directories(folder_);
    ASSERT_TRUE(storage::insert_mode_directory({.id = dir_id_,
                                                .mode_id = "m",
                                                .dir_path = folder_.string(),
                                                .file_count = static_cast<std::int64_t>(n),
                                                .status = "connected",
                                                .error_message = std::nullopt,
                                                .created_at = 1})
                    .has_value());
    std::vector<storage::DirectoryFile> rows;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string name = fmt::format("f{:03}.md", i);
      test_support::write_file(folder_ / name, bytes);
      rows.push_back({.id = fmt::format("file-{:03}", i),
                      .directory_id = dir_id_,
                      .mode_id = "m",
                      .relative_path = name,
                      .filename = name,
                      .extension = "md",
                      .size_bytes = 1,
                      .modified_at_ms = 0,
                      .content_hash = ""});
    }
    if (!rows.empty()) {
      ASSERT_TRUE(storage::insert_directory_files(rows).has_value());
    }
  }

  di::Hooks recording_hooks() {
    di::Hooks hooks;
    hooks.start_watcher = [this](const std::string& id, const std::string& path) {
      std::lock_guard lock(mutex_);
      watchers_.push_back(id + "@" + path);
    };
    hooks.invalidate_mode = [this](const mode_files::app_handle::AppHandle&, std::string_view m) {
      std::lock_guard lock(mutex_);
      invalidated_.emplace_back(m);
    };
    return hooks;
  }

  Status run(const di::Hooks& hooks) {
    const di::RunToken token = di::register_run(dir_id_);
    Status done = di::run_directory_pipeline(app_, token, hooks);
    (void)di::drop_cancel_token(token);
    return done;
  }

  std::vector<IndexEvent> index_events() const {
    std::vector<IndexEvent> out;
    const std::vector<std::string> payloads = events_.payloads(di::status_event);
    for (std::size_t i = events_from_; i < payloads.size(); ++i) {
      const std::string& payload = payloads[i];
      auto read = core::json::read_text<di::DirectoryIndexEvent>(payload);
      EXPECT_TRUE(read.has_value()) << payload;
      if (!read) continue;
      EXPECT_EQ(read->directory_id, dir_id_);
      out.push_back(IndexEvent{.file_id = read->file_id,
                               .relative_path = read->relative_path,
                               .current_file = read->current_file,
                               .status = read->status,
                               .char_count = read->char_count,
                               .error_message = read->error_message,
                               .indexed = read->progress.indexed,
                               .total = read->progress.total});
    }
    return out;
  }

  std::string folder_status() const {
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    auto q = lock.get()->prepare("SELECT status FROM mode_directories WHERE id = ?1");
    EXPECT_TRUE(q.has_value());
    EXPECT_TRUE(q->bind_text(1, dir_id_).has_value());
    auto step = q->step();
    if (!step || *step != platform::sqlite::Step::row) return "<none>";
    return q->column_text(0);
  }

  test_support::TempDir root_{"bv-indexer"};
  fs::path folder_ = root_.path() / "project";
  std::string dir_id_ = "dir-1";
  std::size_t events_from_ = 0;
  std::mutex mutex_;
  std::vector<std::string> watchers_;
  std::vector<std::string> invalidated_;
};

TEST_F(DirectoryIndexerTest, progress_events_come_at_start_every_twentieth_file_the_last_and_end) {
  struct Case {
    std::size_t files;
    std::vector<std::uint64_t> file_events;
  };
  for (const Case& c : {Case{0, {}}, Case{1, {1}}, Case{40, {20, 40}}, Case{41, {20, 40, 41}}}) {
    SCOPED_TRACE(c.files);
    mode_files_test::clear_mode_file_tables();
    events_from_ = events_.payloads(di::status_event).size();
    dir_id_ = fmt::format("dir-{}", c.files);
    make_folder(c.files);
    ASSERT_TRUE(run(recording_hooks()).has_value());

    const std::vector<IndexEvent> events = index_events();
    std::vector<std::uint64_t> seen_files;
    for (const IndexEvent& e : events) {
      if (e.status == "ready") seen_files.push_back(e.indexed);
    }
    EXPECT_EQ(seen_files, c.file_events);
    ASSERT_FALSE(events.empty());
    const IndexEvent& end = events.back();
    EXPECT_EQ(end.status, "indexed");
    EXPECT_EQ(end.file_id, "");
    EXPECT_EQ(end.current_file, std::nullopt);
    EXPECT_EQ(end.indexed, c.files);
    EXPECT_EQ(end.total, c.files);
    if (c.files == 0) {
      EXPECT_EQ(events.size(), 1U);  // no start event for an empty list
      // Every key, in order, with nulls written out.
      EXPECT_EQ(events_.payloads(di::status_event).back(),
                R"({"directoryId":"dir-0","fileId":"","modeId":"m","relativePath":"",)"
                R"("currentFile":null,"status":"indexed","charCount":0,"errorMessage":null,)"
                R"("progress":{"indexed":0,"total":0}})");
    } else {
      const IndexEvent& start = events.front();
      EXPECT_EQ(start.status, "indexing");
      EXPECT_EQ(start.file_id, "file-000");
      EXPECT_EQ(start.relative_path, "");
      EXPECT_EQ(start.indexed, 0U);
      EXPECT_EQ(start.total, c.files);
      EXPECT_EQ(events.size(), c.file_events.size() + 2);
    }
    EXPECT_EQ(folder_status(), "indexed");
  }
}

TEST_F(DirectoryIndexerTest, a_stored_file_is_ready_with_its_size_and_manifest) {
  make_folder(2, "0123456789");
  ASSERT_TRUE(run(recording_hooks()).has_value());
  const auto row = storage::get_file("file-001");
  ASSERT_TRUE(row.has_value() && row->has_value());
  EXPECT_EQ((*row)->status, "ready");
  EXPECT_EQ((*row)->char_count, 10);
  EXPECT_EQ((*row)->local_path, (folder_ / "f001.md").string());
  EXPECT_EQ((*row)->error_message, std::nullopt);
  const auto files = storage::list_directory_files(dir_id_);
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 2U);
  EXPECT_EQ((*files)[1].size_bytes, 10);
  EXPECT_GT((*files)[1].modified_at_ms, 1'600'000'000'000);
  EXPECT_EQ((*files)[1].content_hash.size(), 64U);
  EXPECT_EQ((*files)[0].content_hash, (*files)[1].content_hash);

  const std::vector<IndexEvent> events = index_events();
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[1].status, "ready");
  EXPECT_EQ(events[1].char_count, 10);
  EXPECT_EQ(events[1].indexed, 2U);
  EXPECT_EQ(events[1].current_file, events[1].relative_path);
  // The end invalidates the mode and starts the watcher on the stored path.
  EXPECT_THAT(invalidated_, ElementsAre("m"));
  EXPECT_THAT(watchers_, ElementsAre(dir_id_ + "@" + folder_.string()));
}

TEST_F(DirectoryIndexerTest, files_that_cannot_be_read_fail_and_the_folder_ends_with_errors) {
  make_folder(3);
  fs::remove(folder_ / "f001.md");
  fs::remove(folder_ / "f002.md");
  fs::create_directory(folder_ / "f002.md");  // not a regular file any more
  ASSERT_TRUE(run(recording_hooks()).has_value());

  EXPECT_EQ(folder_status(), "indexed_with_errors");
  const auto missing = storage::get_file("file-001");
  ASSERT_TRUE(missing.has_value() && missing->has_value());
  EXPECT_EQ((*missing)->status, "failed");
  EXPECT_EQ((*missing)->char_count, 0);
  EXPECT_THAT((*missing)->error_message.value_or(""),
              StartsWith("stat \"" + (folder_ / "f001.md").string() + "\": No such file"));
  const auto odd = storage::get_file("file-002");
  ASSERT_TRUE(odd.has_value() && odd->has_value());
  EXPECT_EQ((*odd)->status, "failed");
  EXPECT_THAT((*odd)->error_message.value_or(""), HasSubstr("not a regular file"));
  EXPECT_EQ((*storage::get_file("file-000"))->status, "ready");

  const std::vector<IndexEvent> events = index_events();
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[1].indexed, 3U);  // the last file's event, whichever it was
  EXPECT_EQ(events.back().status, "indexed_with_errors");
  EXPECT_EQ(events.back().indexed, 3U);
}

TEST(DirectoryIndexerPrepare, the_file_opened_is_the_one_checked_and_it_lies_in_the_folder) {
  test_support::TempDir dir("bv-prepare");
  const fs::path folder = dir.path() / "project";
  test_support::write_file(dir.path() / "outside.md", "secret outside\n");
  fs::create_directories(folder / "sub");
  test_support::write_file(folder / "sub/inside.md", "# inside\n");
  fs::create_symlink(dir.path() / "outside.md", folder / "escape.md");
  fs::create_symlink(folder / "sub/inside.md", folder / "alias.md");
  fs::create_directory_symlink(dir.path(), folder / "up");
  ASSERT_EQ(::mkfifo((folder / "pipe.md").c_str(), 0600), 0);
  const auto row = [](std::string relative) {
    return storage::DirectoryFile{.id = "f", .relative_path = std::move(relative)};
  };
  const auto quoted = [&](std::string_view relative) {
    return "stat \"" + (folder / relative).string() + "\": ";
  };
  struct Case {
    std::string relative;
    std::optional<std::string> failure;  // none: prepared
  };
  const std::vector<Case> cases = {
      {"sub/inside.md", std::nullopt},
      // A link inside the folder is followed, as the listing's metadata read does.
      {"alias.md", std::nullopt},
      {"escape.md", quoted("escape.md") + "the file lies outside the connected folder"},
      {"up/outside.md", quoted("up/outside.md") + "the file lies outside the connected folder"},
      {"../outside.md", quoted("../outside.md") + "the file lies outside the connected folder"},
      // Refused without waiting for a writer.
      {"pipe.md", quoted("pipe.md") + "not a regular file"},
      {"gone.md", quoted("gone.md") + "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const Result<di::PreparedFile> got = di::prepare_file(folder, row(c.relative));
    if (!c.failure) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->size_bytes, 9U);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.failure);
    }
  }
}

TEST_F(DirectoryIndexerTest, a_failing_store_reports_the_file_failed_and_the_run_goes_on) {
  make_folder(2);
  ASSERT_TRUE(store_exec("CREATE TRIGGER test_refuse_ready BEFORE UPDATE OF status ON mode_files "
                         "WHEN NEW.id = 'file-000' AND NEW.status = 'ready' "
                         "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;")
                  .has_value());
  const std::size_t mark = log_test::mark();
  ASSERT_TRUE(run(recording_hooks()).has_value());
  EXPECT_EQ(folder_status(), "indexed_with_errors");
  EXPECT_EQ((*storage::get_file("file-001"))->status, "ready");
  EXPECT_THAT(log_test::messages_since(mark, "[DirectoryIndexer] failed f000.md: "),
              ElementsAre(HasSubstr("update status: ")));
}

TEST_F(DirectoryIndexerTest, cancelling_before_the_first_file_is_handled_fails_the_index) {
  make_folder(3);
  app_.emit = [this](std::string_view event, std::string payload) {
    if (payload.find("\"indexing\"") != std::string::npos) di::cancel_indexing(dir_id_);
    return events_.record(event, std::move(payload));
  };
  ASSERT_TRUE(run(recording_hooks()).has_value());
  EXPECT_EQ(folder_status(), "index_failed");
  const std::vector<IndexEvent> events = index_events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events.back().status, "index_failed");
  EXPECT_EQ(events.back().indexed, 0U);
  EXPECT_EQ(events.back().total, 3U);
  // A result that arrives after the cancellation writes no row.
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_files"), 0);
}

// A gate a test opens for prepare calls waiting on it, and a count of waiters.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_for_waiter() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

class Latch {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

TEST_F(DirectoryIndexerTest, cancelling_after_five_of_fifty_ends_with_errors_at_five) {
  make_folder(50);
  // Files from the sixth on wait until five are handled, then cancellation comes.
  Gate rest;
  di::Hooks hooks = recording_hooks();
  hooks.prepare = [&rest](const fs::path& folder, const storage::DirectoryFile& file) {
    if (file.relative_path >= "f005.md") rest.wait();
    return di::prepare_file(folder, file);
  };
  hooks.after_handled = [this, &rest](std::uint64_t processed) {
    if (processed != 5) return;
    di::cancel_indexing(dir_id_);
    rest.open();
  };
  const std::size_t mark = log_test::mark();
  ASSERT_TRUE(run(hooks).has_value());
  EXPECT_EQ(folder_status(), "indexed_with_errors");
  const std::vector<IndexEvent> events = index_events();
  ASSERT_EQ(events.size(), 2U);  // start and end: no file event below 20
  EXPECT_EQ(events.back().indexed, 5U);
  EXPECT_EQ(events.back().total, 50U);
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_files"), 5);
  EXPECT_THAT(log_test::messages_since(mark, "[DirectoryIndexer] cancellation"),
              ElementsAre("[DirectoryIndexer] cancellation requested, stopping after 5/50 files"));
}

TEST_F(DirectoryIndexerTest, a_run_that_fails_after_indexing_marks_the_folder_failed) {
  make_folder(2);
  ASSERT_TRUE(store_exec("CREATE TRIGGER test_refuse_indexed BEFORE UPDATE OF status ON "
                         "mode_directories WHEN NEW.status = 'indexed' "
                         "BEGIN SELECT RAISE(ABORT, 'status write refused'); END;")
                  .has_value());
  const Status done = run(recording_hooks());
  ASSERT_FALSE(done.has_value());
  EXPECT_THAT(done.error(), HasSubstr("status write refused"));
  EXPECT_EQ(folder_status(), "index_failed");
  EXPECT_THAT(*(*storage::get_directory(dir_id_))->error_message,
              HasSubstr("status write refused"));
  const std::vector<IndexEvent> events = index_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().status, "index_failed");
  EXPECT_THAT(events.back().error_message.value_or(""), HasSubstr("status write refused"));
  EXPECT_TRUE(watchers_.empty());
}

TEST_F(DirectoryIndexerTest, a_folder_row_missing_at_the_start_fails_with_directory_not_found) {
  make_folder(1);
  ASSERT_TRUE(store_exec("DELETE FROM mode_directories").has_value());
  const Status done = run(recording_hooks());
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "directory not found");
  const std::vector<IndexEvent> events = index_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().status, "index_failed");
  EXPECT_EQ(events.back().error_message, "directory not found");
}

TEST_F(DirectoryIndexerTest, diagnostics_record_the_run_its_files_and_the_machine) {
  make_folder(2);
  const fs::path file = diag::default_folder(core::env::system_env()) /
                        ("index-" + std::to_string(::getpid()) + ".log");
  std::error_code ec;
  const auto before = fs::exists(file, ec) ? fs::file_size(file, ec) : 0;
  diag::set_enabled(true);
  const Status done = run(recording_hooks());
  diag::set_enabled(false);
  ASSERT_TRUE(done.has_value()) << done.error();
  std::ifstream in(file);
  in.seekg(static_cast<std::streamoff>(before));
  std::vector<std::string> phases;
  std::string line;
  while (std::getline(in, line)) {
    auto record = core::json::parse(line);
    ASSERT_TRUE(record.has_value()) << line;
    const nlohmann::json& j = record->root().raw();
    const std::string phase = j.at("phase").get<std::string>();
    const std::string event = j.at("event").get<std::string>();
    phases.push_back(phase);
    if (phase == "system_info") {
      EXPECT_TRUE(j.contains("MemTotal")) << line;
    } else if (phase == "pipeline_start") {
      EXPECT_EQ(event, "2 files");
    } else if (phase == "pipeline_end") {
      EXPECT_EQ(event, "2/2 indexed");
    }
    if (phase == "run_directory_pipeline") {
      EXPECT_EQ(j.at("directory_id").get<std::string>(), dir_id_);
    }
  }
  EXPECT_THAT(phases, ElementsAre("system_info", "pipeline_start", "prepare_file", "prepare_file",
                                  "pipeline_end", "run_directory_pipeline"));
}

TEST_F(DirectoryIndexerTest, a_folder_removed_during_the_run_ends_without_a_watcher) {
  make_folder(1);
  di::Hooks hooks = recording_hooks();
  hooks.after_handled = [](std::uint64_t) {
    ASSERT_TRUE(store_exec("DELETE FROM mode_directories").has_value());
  };
  ASSERT_TRUE(run(hooks).has_value());
  const std::vector<IndexEvent> events = index_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().status, "indexed");
  EXPECT_TRUE(watchers_.empty());
}

TEST_F(DirectoryIndexerTest, a_run_replaced_midway_leaves_the_folder_to_the_newer_run) {
  make_folder(4);
  Gate first_gate;
  Gate second_gate;
  Latch first_done;
  Latch second_done;
  auto gated = [](Gate& gate) {
    return [&gate](const fs::path& folder, const storage::DirectoryFile& file) {
      gate.wait();
      return di::prepare_file(folder, file);
    };
  };
  di::Hooks first = recording_hooks();
  first.prepare = gated(first_gate);
  first.finished = [&] { first_done.set(); };
  di::Hooks second = recording_hooks();
  second.prepare = gated(second_gate);
  second.finished = [&] { second_done.set(); };

  di::start_indexing(app_, dir_id_, first);
  ASSERT_TRUE(first_gate.wait_for_waiter());
  di::start_indexing(app_, dir_id_, second);
  ASSERT_TRUE(second_gate.wait_for_waiter());

  // The older run ends first: the newer one stays registered and cancellable.
  first_gate.open();
  ASSERT_TRUE(first_done.wait());
  EXPECT_TRUE(di::is_indexing(dir_id_));
  EXPECT_FALSE(di::is_cancelled(dir_id_));
  EXPECT_EQ(folder_status(), "indexing");

  second_gate.open();
  ASSERT_TRUE(second_done.wait());
  EXPECT_FALSE(di::is_indexing(dir_id_));
  EXPECT_EQ(folder_status(), "indexed");
  std::vector<std::string> ends;
  for (const IndexEvent& e : index_events()) {
    if (e.file_id.empty()) ends.push_back(e.status);
  }
  EXPECT_THAT(ends, ElementsAre("indexed"));
  EXPECT_THAT(watchers_, ElementsAre(dir_id_ + "@" + folder_.string()));
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_files WHERE status = 'ready'"), 4);
}

TEST_F(DirectoryIndexerTest, a_folder_disconnected_mid_run_leaves_no_rows_and_no_watcher) {
  make_folder(30);
  mode_files::folder_links::Links links;
  links.cancel_indexing = di::cancel_indexing;
  links.stop_watcher = [](std::string_view) {};
  links.invalidate_mode = [](const mode_files::app_handle::AppHandle&, std::string_view) {};
  mode_files::folder_links::install(std::move(links));
  Gate later;
  Latch done;
  di::Hooks hooks = recording_hooks();
  hooks.prepare = [&later](const fs::path& folder, const storage::DirectoryFile& file) {
    if (file.relative_path >= "f010.md") later.wait();
    return di::prepare_file(folder, file);
  };
  hooks.after_handled = [&later](std::uint64_t processed) {
    if (processed == 10) later.open();
  };
  hooks.finished = [&] { done.set(); };
  di::start_indexing(app_, dir_id_, hooks);
  ASSERT_TRUE(later.wait_for_waiter());
  ASSERT_TRUE(mode_files::commands::disconnect_mode_directory_blocking(app_, dir_id_).has_value());
  later.open();
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_files"), 0);
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM directory_files"), 0);
  EXPECT_TRUE(watchers_.empty());
  EXPECT_FALSE(di::is_indexing(dir_id_));
}

TEST_F(DirectoryIndexerTest, a_run_stops_when_the_store_changes_under_it) {
  make_folder(30);
  Gate later;
  Latch done;
  di::Hooks hooks = recording_hooks();
  hooks.prepare = [&later](const fs::path& folder, const storage::DirectoryFile& file) {
    if (file.relative_path >= "f005.md") later.wait();
    return di::prepare_file(folder, file);
  };
  hooks.after_handled = [&later](std::uint64_t processed) {
    if (processed != 5) return;
    rag::commands::reset_rag_state();  // as a sign-out does
    later.open();
  };
  hooks.finished = [&] { done.set(); };
  const std::size_t mark = log_test::mark();
  di::start_indexing(app_, dir_id_, hooks);
  ASSERT_TRUE(done.wait());
  EXPECT_THAT(log_test::messages_since(mark, "[DirectoryIndexer] cancellation"),
              ElementsAre("[DirectoryIndexer] cancellation requested, stopping after 5/30 files"));
  EXPECT_TRUE(watchers_.empty());
  mode_files_test::open_store(host().host());
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM mode_files"), 5);
}

TEST_F(DirectoryIndexerTest, a_run_prepares_on_as_many_workers_as_the_processors_allow) {
  make_folder(3);
  struct Case {
    std::optional<unsigned> processors;
    std::string_view line;
  };
  for (const Case& c : {Case{1, "[DirectoryIndexer] using 2 prepare worker(s)"},
                        Case{5, "[DirectoryIndexer] using 3 prepare worker(s)"},
                        Case{std::nullopt, "[DirectoryIndexer] using 4 prepare worker(s)"}}) {
    di::Hooks hooks = recording_hooks();
    hooks.processors = [&c] { return c.processors; };
    const std::size_t mark = log_test::mark();
    ASSERT_TRUE(run(hooks).has_value());
    EXPECT_THAT(log_test::messages_since(mark, "[DirectoryIndexer] using"), ElementsAre(c.line));
  }
  EXPECT_EQ(folder_status(), "indexed");
}

}  // namespace directory_indexer_test
