/*
 * Indexes the files of a connected folder: worker threads check and fingerprint them, while the
 * run's own thread writes the results to the database in batches and sends progress events. A
 * registry keyed by directory id holds the newest run's cancel flag and serial; registering
 * another run cancels the older one, which then may no longer write the folder's status.
 * start_indexing registers the run, takes a storage job ticket and spawns the work on the blocking
 * pool. A run that gets through its files records a final status, invalidates the mode's source
 * snapshot and starts the folder's watcher.
 */
#include "mode_files/directory_indexer.h"

#include <fmt/format.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/blocking_pool.h"
#include "core/debug_text.h"
#include "core/file_stream.h"
#include "core/opened_file.h"
#include "core/opened_path.h"
#include "core/runtime.h"
#include "core/utf8.h"
#include "diag/diag.h"
#include "logging/logging.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/directory_indexer_channel.h"
#include "mode_files/directory_watcher/watcher.h"
#include "mode_files/monorepo_monitor/fingerprint.h"
#include "mode_files/source_snapshot.h"
#include "mode_files/storage/connection.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"

namespace mode_files::directory_indexer {
namespace fs = std::filesystem;
namespace {

// The flag is shared with the run's RunToken, so raising it here reaches the running threads. The
// serial tells two runs of the same folder apart.
struct Entry {
  std::shared_ptr<std::atomic<bool>> cancel;
  std::uint64_t serial = 0;
};

// At most one entry exists per directory id, and it belongs to the run registered last. Serials
// start at 1, so a token still carrying 0 matches no entry.
struct Registry {
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> entries;  // guarded by mutex
  std::uint64_t next_serial = 1;                      // guarded by mutex
};

// Never destroyed, so a run still active while the process exits can lock the mutex.
Registry& registry() {
  static auto* const instance = new Registry();
  return *instance;
}

// The job is taken by value so that the coroutine owns it after the caller has returned.
boost::asio::awaitable<void> run_on_pool(std::function<void()> job) {
  (void)co_await core::async::run_blocking(std::move(job));
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

void log_system_info() {
  if (!diag::enabled()) return;
  core::InFile in("/proc/meminfo");
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  const auto pairs = meminfo_pairs(text.str());
  std::vector<diag::KeyValue> items;
  items.reserve(pairs.size());
  for (const auto& [key, value] : pairs) items.push_back({key, value});
  diag::log_kv("system_info", items);
}

// Times before 1970 become 0. Otherwise seconds and nanoseconds are combined: 5 s and 250,000,000
// ns give 5250.
std::int64_t modified_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// The run itself, apart from the bookkeeping that every path out shares.
class Run {
 public:
  // Only references are kept, so the app handle, token and hooks must outlive the Run.
  Run(const app_handle::AppHandle& app, const RunToken& token, const Hooks& hooks)
      : app_(app), token_(token), hooks_(hooks) {}

  Status execute();
  // True from the moment "indexing" is stored until a final status replaces it or a newer run
  // takes over. run_directory_pipeline reads it to decide whether a failure has to be written to
  // the folder's row.
  bool wrote_indexing() const { return wrote_indexing_; }
  // The folder's mode, or the listed files' when the folder row was not read.
  std::string mode_id() const {
    if (mode_id_.empty() && !files_.empty()) return files_.front().mode_id;
    return mode_id_;
  }
  std::uint64_t processed() const { return processed_; }
  std::uint64_t total() const { return files_.size(); }

 private:
  // One file's write: its index, and the reason it failed or the size stored.
  struct Written {
    std::size_t index = 0;
    std::optional<std::string> failure;
    std::uint64_t size = 0;
  };
  using Channel = detail::ResultChannel<Result<PreparedFile>>;

  // The acquire load pairs with the release stores in register_run, cancel_indexing and
  // write_batches.
  bool cancelled() const { return token_.cancel->load(std::memory_order_acquire); }
  Written write(Result<storage::Guard>& guard, std::size_t index, Result<PreparedFile> result);
  void report(const Written& written);
  void write_batches(Channel& channel);
  void log_cancelled() const;
  void prepare_all(unsigned workers);
  void finish(std::string_view status);

  const app_handle::AppHandle& app_;
  const RunToken& token_;
  const Hooks& hooks_;
  // files_ and folder_ are filled before the workers start and not changed while they run, so the
  // workers read them without a lock. The counters below are touched only by the thread that
  // executes the run.
  std::vector<storage::DirectoryFile> files_;
  fs::path folder_;
  std::string mode_id_;
  std::uint64_t processed_ = 0;
  std::uint64_t failed_ = 0;
  bool wrote_indexing_ = false;
};

// Turns one prepared result into database rows and returns the outcome for report. The caller must
// already hold the connection, or pass the error that kept it from getting it. A failed
// preparation is still recorded as a failed row when the connection is available; a missing
// connection or a failed store becomes the file's failure reason. Nothing is counted or announced
// here, because the surrounding transaction may yet fail to commit.
Run::Written Run::write(Result<storage::Guard>& guard, std::size_t index,
                        Result<PreparedFile> result) {
  const storage::DirectoryFile& file = files_[index];
  Written out{.index = index, .failure = std::nullopt, .size = 0};
  if (!result.has_value()) {
    out.failure = std::move(result).error();
    if (guard.has_value()) {
      record_failed_file_on(*guard, folder_, file, *out.failure);
    } else {
      logging::write("[DirectoryIndexer] failed-file row insert failed: {}", guard.error());
    }
  } else if (!guard.has_value()) {
    out.failure = guard.error();
  } else if (Status stored = store_prepared_on(*guard, folder_, file, *result);
             !stored.has_value()) {
    out.failure = stored.error();
  } else {
    out.size = result->size_bytes;
  }
  return out;
}

// Runs after the connection has been released, so neither the event nor the after_handled hook
// makes other database users wait. Failed files count as processed too.
void Run::report(const Written& written) {
  const storage::DirectoryFile& file = files_[written.index];
  ++processed_;
  if (written.failure.has_value()) {
    ++failed_;
    logging::write("[DirectoryIndexer] failed {}: {}", file.relative_path, *written.failure);
  } else {
    logging::write("[DirectoryIndexer] recorded {} ({} bytes)", file.relative_path, written.size);
  }
  // Limits the events to every twentieth file and the last one: 45 files give events at 20, 40 and
  // 45.
  if (processed_ % 20 == 0 || processed_ == files_.size()) {
    // On success char_count carries the file's size in bytes, since indexing converts no text; on
    // failure it is 0.
    emit(app_,
         {.directory_id = token_.directory_id,
          .file_id = file.id,
          .mode_id = file.mode_id,
          .relative_path = file.relative_path,
          .current_file = file.relative_path,
          .status = written.failure.has_value() ? "failed" : "ready",
          .char_count = written.failure.has_value() ? 0 : static_cast<std::int64_t>(written.size),
          .error_message = written.failure,
          .progress = {.indexed = processed_, .total = files_.size()}});
  }
  if (hooks_.after_handled) hooks_.after_handled(processed_);
}

void Run::log_cancelled() const {
  logging::write("[DirectoryIndexer] cancellation requested, stopping after {}/{} files",
                 processed_, files_.size());
}

// The writer: the results that are ready are written in one transaction under
// one hold of the shared connection (one commit instead of three per file), and
// reported once it is committed. A batch ends when no result is waiting, after
// kBatchFiles files or after kBatchTime, so other users of the connection wait
// briefly.
void Run::write_batches(Channel& channel) {
  constexpr std::size_t kBatchFiles = 256;
  constexpr auto kBatchTime = std::chrono::milliseconds(50);
  for (;;) {
    // The wait for the first result happens before the connection is locked, so slow preparation
    // does not keep the database from others.
    std::optional<std::pair<std::size_t, Result<PreparedFile>>> message = channel.receive();
    if (!message.has_value()) {
      // The preparers may see the cancellation first and close the channel
      // before another file is ready: the stop is logged all the same.
      if (cancelled() && processed_ < files_.size()) log_cancelled();
      return;
    }
    std::vector<Written> batch;
    bool stop = false;
    {
      Result<storage::Guard> guard = storage::lock_conn();
      if (!guard.has_value() && guard.error() == storage::session_changed_text) {
        // Signed out or another user: nothing of this run may be written any
        // more, so it stops as if cancelled.
        logging::write("[DirectoryIndexer] store changed during the run of {}",
                       token_.directory_id);
        // The inner loop tests this flag before its first write, so the result already received is
        // dropped and the writer leaves by the same path as for a cancellation.
        token_.cancel->store(true, std::memory_order_release);
      }
      // Declared after the guard so that it is destroyed first, while the connection is still
      // held. If begin fails, the error is logged and the rows are written without a transaction.
      std::optional<platform::sqlite::Transaction> transaction;
      if (guard.has_value()) {
        Result<platform::sqlite::Transaction> begun =
            guard->get()->begin(platform::sqlite::TransactionKind::immediate);
        if (begun.has_value()) {
          transaction.emplace(std::move(*begun));
        } else {
          logging::write("[DirectoryIndexer] begin file rows: {}", begun.error());
        }
      }
      // The clock starts once the connection is held, so time spent waiting for the lock does not
      // shorten the batch.
      const auto until = std::chrono::steady_clock::now() + kBatchTime;
      for (;;) {
        // Tested before each write, the first included. Files already in the batch are still
        // committed and reported before the writer stops.
        if (cancelled()) {
          stop = true;
          break;
        }
        batch.push_back(write(guard, message->first, std::move(message->second)));
        // The limits are tested after a write, so even a batch whose time is already up makes
        // progress by one file.
        if (batch.size() >= kBatchFiles || std::chrono::steady_clock::now() >= until) break;
        // This receive does not wait. With nothing ready the batch is committed, and the outer
        // loop goes back to waiting without the lock.
        message = channel.try_receive();
        if (!message.has_value()) break;
      }
      if (transaction.has_value()) {
        if (Status committed = transaction->commit(); !committed.has_value()) {
          const std::string reason = fmt::format("commit file rows: {}", committed.error());
          // Files that seemed stored take the commit's error, so report counts them as failed
          // instead of announcing them as ready. Files that had failed earlier keep their own
          // reason.
          for (Written& written : batch) {
            if (!written.failure.has_value()) written.failure = reason;
          }
        }
      }
    }
    for (const Written& written : batch) report(written);
    if (stop) {
      log_cancelled();
      return;
    }
  }
}

// Starts the workers, runs the writer on the calling thread and returns only when all workers have
// ended. The workers never touch the connection; their results reach the writer through the
// channel, so a prepare hook must allow calls from several threads at once.
void Run::prepare_all(unsigned workers) {
  const auto prepare = hooks_.prepare ? hooks_.prepare : prepare_file;
  Channel channel(2 * static_cast<std::size_t>(workers));
  // Each fetch_add hands out a different index, so no file is prepared twice. Relaxed order is
  // enough because the counter publishes no other data; files_ was complete before the threads
  // started.
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) {
    // The sender is counted before its thread exists, so the writer cannot find the channel
    // without senders while a worker is still starting. A thread that fails to start gives its
    // count back in the handler, and the run continues with the others.
    channel.add_sender();
    try {
      threads.emplace_back([&] {
        while (!cancelled()) {
          const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
          if (i >= files_.size()) break;
          // A refused send ends the worker, since nobody will take further results.
          if (!channel.send(i, prepare(folder_, files_[i]))) break;
        }
        channel.drop_sender();
      });
    } catch (const std::system_error& e) {
      channel.drop_sender();
      logging::write("[DirectoryIndexer] prepare worker {} did not start: {}", w, e.what());
    }
  }
  if (threads.empty()) {
    // No worker could start: prepare on this thread instead, so the run still ends.
    for (std::size_t i = 0; i < files_.size() && !cancelled(); ++i) {
      Written written;
      {
        Result<storage::Guard> guard = storage::lock_conn();
        written = write(guard, i, prepare(folder_, files_[i]));
      }
      report(written);
    }
    return;
  }
  write_batches(channel);
  // The writer may have stopped early, so the channel is closed before the join; a worker still
  // trying to send would otherwise have no reader to release it. The join must finish before the
  // channel and the counter, which the workers use by reference, go away.
  channel.close();
  threads.clear();  // joins
}

// Carries out the run in order: list the files, store "indexing", read the folder, prepare and
// write the files, then store the final status. An error before "indexing" is stored leaves the
// folder's status as it was; a later one is turned into "index_failed" by run_directory_pipeline.
Status Run::execute() {
  diag::Timer timer("run_directory_pipeline");
  timer.push("directory_id", token_.directory_id);
  BV_ASSIGN_OR_RETURN(files_, storage::list_directory_files(token_.directory_id));
  const std::uint64_t total = files_.size();
  log_system_info();
  if (diag::enabled()) {
    (void)diag::log_inner("pipeline_start", fmt::format("{} files", total), {});
  }
  logging::write("[DirectoryIndexer] indexing {} file(s) in directory {}", total,
                 token_.directory_id);
  BV_TRY(storage::update_directory_status(token_.directory_id, "indexing", std::nullopt));
  // Set only after the status write has succeeded, so a failed write does not lead to an attempt
  // to mark the folder failed.
  wrote_indexing_ = true;
  // An empty folder sends no start event, because the event takes its file and mode ids from the
  // first file. The closing event is still sent.
  if (total >= 1) {
    emit(app_, {.directory_id = token_.directory_id,
                .file_id = files_.front().id,
                .mode_id = files_.front().mode_id,
                .relative_path = "",
                .current_file = std::nullopt,
                .status = "indexing",
                .char_count = 0,
                .error_message = std::nullopt,
                .progress = {.indexed = 0, .total = total}});
  }
  BV_ASSIGN_OR_RETURN(const std::optional<storage::ModeDirectory> folder,
                      storage::get_directory(token_.directory_id));
  if (!folder.has_value()) return error("directory not found");
  folder_ = folder->dir_path;
  mode_id_ = folder->mode_id;
  // A failure here is only logged and the run goes on.
  if (Status normal = storage::set_synchronous_normal(); !normal.has_value()) {
    logging::write("[DirectoryIndexer] set_synchronous_normal failed: {}", normal.error());
  }
  const unsigned workers =
      worker_count(hooks_.processors ? hooks_.processors() : system_processors());
  logging::write("[DirectoryIndexer] using {} prepare worker(s)", workers);
  prepare_all(workers);

  // Asked after the workers have joined. A run stopped through cancel_indexing still owns its
  // entry, so it goes on to store a status for the part it processed; only a replaced run leaves
  // here.
  if (!owns_entry(token_)) {
    // A newer run replaced this one; the folder's status is its to write.
    logging::write("[DirectoryIndexer] run for {} was replaced after {}/{} files",
                   token_.directory_id, processed_, total);
    wrote_indexing_ = false;
    return {};
  }
  const std::string_view status = final_status(processed_, total, failed_);
  BV_TRY(storage::update_directory_status(token_.directory_id, status, std::nullopt));
  wrote_indexing_ = false;
  finish(status);
  return {};
}

// The registry entry is dropped first, so is_indexing no longer reports this run when the hooks,
// the event and the watcher follow. The snapshot is invalidated before the event, so a listener
// that reloads on hearing it does not race with the invalidation.
void Run::finish(std::string_view status) {
  const std::uint64_t total = files_.size();
  (void)drop_cancel_token(token_);
  if (hooks_.invalidate_mode) {
    hooks_.invalidate_mode(app_, mode_id_);
  } else {
    source_snapshot::invalidate_mode(app_, mode_id_);
  }
  emit(app_, {.directory_id = token_.directory_id,
              .file_id = "",
              .mode_id = mode_id_,
              .relative_path = "",
              .current_file = std::nullopt,
              .status = std::string(status),
              .char_count = 0,
              .error_message = std::nullopt,
              .progress = {.indexed = processed_, .total = total}});
  if (Status checkpoint = storage::wal_checkpoint(); !checkpoint.has_value()) {
    logging::write("[DirectoryIndexer] WAL checkpoint failed: {}", checkpoint.error());
  }
  diag::log("pipeline_end", fmt::format("{}/{} indexed", processed_, total));
  logging::write("[DirectoryIndexer] directory {}: {}/{} indexed", token_.directory_id, processed_,
                 total);
  // The folder is read again because it may have been removed during the run; in that case no
  // watcher is started.
  const Result<std::optional<storage::ModeDirectory>> again =
      storage::get_directory(token_.directory_id);
  if (!again.has_value() || !again->has_value()) return;
  const std::string path = (*again)->dir_path;
  logging::write("[DirectoryIndexer] starting watcher for {}", path);
  if (hooks_.start_watcher) {
    hooks_.start_watcher(token_.directory_id, path);
  } else {
    directory_watcher::start_watcher(token_.directory_id, path, false);
  }
}

// A failed run must not leave "indexing" behind: the status becomes
// "index_failed" with the reason, and the windows hear the end of the run.
void mark_failed(const app_handle::AppHandle& app, const RunToken& token, const Run& run,
                 const std::string& message) {
  // A replaced run stays silent so that it cannot overwrite the newer run's status. This needs the
  // registry entry, so it has to happen before run_registered drops the token. If the status write
  // fails, the event is sent all the same.
  if (!owns_entry(token)) return;
  if (Status marked = storage::update_directory_status(token.directory_id, "index_failed", message);
      !marked.has_value()) {
    logging::write("[DirectoryIndexer] marking {} index_failed failed: {}", token.directory_id,
                   marked.error());
  }
  emit(app, {.directory_id = token.directory_id,
             .file_id = "",
             .mode_id = run.mode_id(),
             .relative_path = "",
             .current_file = std::nullopt,
             .status = "index_failed",
             .char_count = 0,
             .error_message = message,
             .progress = {.indexed = run.processed(), .total = run.total()}});
}

// Dropping the token after the pipeline covers the failure paths; after a successful run finish
// has already done it, and the second call finds no entry with this serial. A failed run also
// invalidates the mode's snapshot, since some of its rows may have been written.
void run_registered(const app_handle::AppHandle& app, const RunToken& token, const Hooks& hooks) {
  Status done = run_directory_pipeline(app, token, hooks);
  (void)drop_cancel_token(token);
  if (done.has_value()) return;
  logging::write("[DirectoryIndexer] index_directory {} failed: {}", token.directory_id,
                 done.error());
  const Result<std::optional<storage::ModeDirectory>> folder =
      storage::get_directory(token.directory_id);
  if (!folder.has_value() || !folder->has_value()) return;
  if (hooks.invalidate_mode) {
    hooks.invalidate_mode(app, (*folder)->mode_id);
  } else {
    source_snapshot::invalidate_mode(app, (*folder)->mode_id);
  }
}

}  // namespace

// Leaves two processors free and stays within 2 to 8 workers: 1 or 2 processors give 2, 6 give 4
// and 16 give 8. The comparison before the subtraction keeps the unsigned value from wrapping for
// a single processor. An unknown count gives 4.
unsigned worker_count(std::optional<unsigned> processors) {
  if (!processors.has_value()) return 4;
  const unsigned spare = *processors > 2 ? *processors - 2 : 0;
  return std::clamp(spare, 2U, 8U);
}

// Prefers the processors this thread is allowed to run on, which can be fewer than the machine
// has. The fallback reports 0 when the count is unknown, which becomes an empty result.
std::optional<unsigned> system_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return std::nullopt;
  return n;
}

// Looks at no more than the first five lines. "MemTotal:   16384 kB" gives the pair "MemTotal" and
// "16384 kB"; a line without a colon uses up one of the five but adds nothing.
std::vector<std::pair<std::string, std::string>> meminfo_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int line = 0; line < 5 && !text.empty(); ++line) {
    const std::size_t end = text.find('\n');
    const std::string_view current = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::size_t colon = current.find(':');
    if (colon == std::string_view::npos) continue;
    out.emplace_back(trim(current.substr(0, colon)), trim(current.substr(colon + 1)));
  }
  return out;
}

// With 10 files, 10 processed without failure give "indexed"; 7 processed, or 10 with one failure,
// give "indexed_with_errors"; none processed gives "index_failed". An empty folder is "indexed".
// Since failed files count as processed, a run in which every file failed still ends as
// "indexed_with_errors".
std::string_view final_status(std::uint64_t processed, std::uint64_t total, std::uint64_t failed) {
  if (processed == 0 && total > 0) return "index_failed";
  if (processed < total || failed > 0) return "indexed_with_errors";
  return "indexed";
}

// Makes the new run the owner of the folder's entry. The serial, the lookup and the replacement
// share one hold of the lock, so two concurrent registrations leave exactly one owner.
RunToken register_run(std::string_view directory_id) {
  RunToken token{.directory_id = std::string(directory_id),
                 .cancel = std::make_shared<std::atomic<bool>>(false),
                 .serial = 0};
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  token.serial = r.next_serial++;
  auto [it, inserted] =
      r.entries.try_emplace(token.directory_id, Entry{token.cancel, token.serial});
  if (!inserted) {
    // The older run's flag is raised before its entry is overwritten, because the entry is where
    // the registry reaches that flag.
    it->second.cancel->store(true, std::memory_order_release);
    it->second = Entry{token.cancel, token.serial};
  }
  return token;
}

// Removes the entry only when the serial matches, so an older run that ends late cannot remove its
// successor's entry. Returns whether it removed anything, which makes repeated calls harmless.
bool drop_cancel_token(const RunToken& token) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.entries.find(token.directory_id);
  if (it == r.entries.end() || it->second.serial != token.serial) return false;
  r.entries.erase(it);
  return true;
}

bool owns_entry(const RunToken& token) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.entries.find(token.directory_id);
  return it != r.entries.end() && it->second.serial == token.serial;
}

// Only raises the flag and does not wait for the run. The entry stays until the run drops it, so
// until then is_indexing and is_cancelled both return true. Without an entry nothing happens.
void cancel_indexing(std::string_view directory_id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (const auto it = r.entries.find(directory_id); it != r.entries.end()) {
    it->second.cancel->store(true, std::memory_order_release);
  }
}

bool is_indexing(std::string_view directory_id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.entries.contains(directory_id);
}

bool is_cancelled(std::string_view directory_id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.entries.find(directory_id);
  return it != r.entries.end() && it->second.cancel->load(std::memory_order_acquire);
}

void index_directory(const app_handle::AppHandle& app, std::string_view directory_id) {
  start_indexing(app, directory_id, Hooks{});
}

// Registers the run before spawning it, so a cancellation that arrives before the job starts is
// not lost and is_indexing is true at once. If no job ticket is granted, the entry is dropped
// again; otherwise the folder would keep counting as being indexed.
void start_indexing(const app_handle::AppHandle& app, std::string_view directory_id, Hooks hooks) {
  RunToken token = register_run(directory_id);
  Result<storage::JobTicket> ticket = storage::begin_job();
  if (!ticket.has_value()) {
    (void)drop_cancel_token(token);
    logging::write("[DirectoryIndexer] index_directory {} failed: {}", directory_id,
                   ticket.error());
    return;
  }
  // The job owns its copies of the handle, token, hooks and ticket, because the Run inside it
  // keeps references and this function returns before the work is done.
  auto job = [app, token = std::move(token), hooks = std::move(hooks), ticket = *ticket] {
    {
      // The inner block ends the job scope before the finished hook is called, so the hook runs
      // outside the storage job.
      const storage::JobScope scope(ticket);
      run_registered(app, token, hooks);
    }
    if (hooks.finished) hooks.finished();
  };
  (void)core::async::runtime().spawn(run_on_pool(std::move(job)));
}

Status run_directory_pipeline(const app_handle::AppHandle& app, const RunToken& token,
                              const Hooks& hooks) {
  Run run(app, token, hooks);
  Status done = run.execute();
  // The status is touched only when the run had stored "indexing" and not yet a final value.
  if (!done.has_value() && run.wrote_indexing()) mark_failed(app, token, run, done.error());
  return done;
}

// Checks one file and computes its fingerprint, size and modification time without using the
// database, so several workers can run it at once. Errors found before the fingerprint is taken
// start with "stat" and the quoted path.
Result<PreparedFile> prepare_file(const fs::path& folder, const storage::DirectoryFile& file) {
  diag::Timer timer("prepare_file");
  timer.push("file", file.relative_path);
  const fs::path path = folder / file.relative_path;
  const auto stat_error = [&](std::string_view why) {
    return error(fmt::format("stat {}: {}", core::debug_text::quoted(path.native()), why));
  };
  // Opened once: the checks below and the fingerprint are of the file this
  // open reached, so a link or a swap put in after the folder was listed
  // cannot have a file outside the folder read.
  Result<core::OpenedFile> opened = core::OpenedFile::open(path);
  if (!opened.has_value()) return stat_error(opened.error());
  std::error_code ec;
  // Links in the folder's own path are resolved, so that it can be compared with the place the
  // opened file really has.
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return stat_error(fmt::format("{} (os error {})", std::strerror(ec.value()), ec.value()));
  Result<fs::path> where = opened->where();
  if (!where.has_value()) return stat_error(where.error());
  if (!core::opened_path::inside(where->native(), root.native())) {
    return stat_error("the file lies outside the connected folder");
  }
  Result<struct stat> st = opened->metadata();
  if (!st.has_value()) return stat_error(st.error());
  // A pipe or device would block the fingerprint's read, or never end.
  if (!S_ISREG(st->st_mode)) return stat_error("not a regular file");
  BV_ASSIGN_OR_RETURN(std::string hash, monorepo_monitor::fingerprint_fd(opened->fd(), path));
  return PreparedFile{.content_hash = std::move(hash),
                      .size_bytes = static_cast<std::uint64_t>(st->st_size),
                      .modified_at_ms = modified_ms(*st)};
}

// Locks the connection itself, so it must not be called by code that already holds a guard; such
// code uses the "_on" form, as the batch writer does. The same split applies to store_prepared and
// record_failed_file.
Status insert_mode_file_row(const fs::path& folder, const storage::DirectoryFile& file) {
  BV_ASSIGN_OR_RETURN(storage::Guard guard, storage::lock_conn());
  return insert_mode_file_row_on(guard, folder, file);
}

Status insert_mode_file_row_on(storage::Guard& guard, const fs::path& folder,
                               const storage::DirectoryFile& file) {
  const fs::path path = folder / file.relative_path;
  std::string local = path.string();
  // A path that is not valid UTF-8 is stored as an empty string; the row is written all the same.
  if (!core::utf8::is_valid(local)) local.clear();
  // The row starts as "parsing" with no characters; the caller's status update then makes it
  // "ready" or "failed". A clock set before 1970 gives a creation time of 0.
  const storage::ModeFile row{.id = file.id,
                              .mode_id = file.mode_id,
                              .filename = file.filename,
                              .mime = std::string(commands::mime_for_ext(file.extension)),
                              .size_bytes = file.size_bytes,
                              .local_path = std::move(local),
                              .char_count = 0,
                              .status = "parsing",
                              .error_message = std::nullopt,
                              .created_at = std::max<std::int64_t>(commands::now_unix_ms(), 0)};
  return storage::insert_mode_file_on(guard, row);
}

Status store_prepared(const fs::path& folder, const storage::DirectoryFile& file,
                      const PreparedFile& prepared) {
  BV_ASSIGN_OR_RETURN(storage::Guard guard, storage::lock_conn());
  return store_prepared_on(guard, folder, file, prepared);
}

// The mode file's row has to exist before its status is updated, and the manifest with the
// fingerprint comes last. The first error ends the sequence and is returned with the step that
// failed, which becomes the file's failure reason in write.
Status store_prepared_on(storage::Guard& guard, const fs::path& folder,
                         const storage::DirectoryFile& file, const PreparedFile& prepared) {
  BV_TRY(insert_mode_file_row_on(guard, folder, file));
  const auto size = static_cast<std::int64_t>(prepared.size_bytes);
  if (Status ready = storage::update_file_status_on(guard, file.id, "ready", size, std::nullopt);
      !ready.has_value()) {
    return error(fmt::format("update status: {}", ready.error()));
  }
  if (Status manifest = storage::update_directory_file_manifest_on(
          guard, file.id, size, prepared.modified_at_ms, prepared.content_hash);
      !manifest.has_value()) {
    return error(fmt::format("update file manifest: {}", manifest.error()));
  }
  return {};
}

void record_failed_file(const fs::path& folder, const storage::DirectoryFile& file,
                        std::string_view message) {
  Result<storage::Guard> guard = storage::lock_conn();
  if (!guard.has_value()) {
    logging::write("[DirectoryIndexer] failed-file row insert failed: {}", guard.error());
    return;
  }
  record_failed_file_on(*guard, folder, file, message);
}

// Without the row there is nothing to mark as failed, so a failed insert ends here. Errors are
// logged and not returned: the file has failed already and the run continues with the next one.
void record_failed_file_on(storage::Guard& guard, const fs::path& folder,
                           const storage::DirectoryFile& file, std::string_view message) {
  if (Status row = insert_mode_file_row_on(guard, folder, file); !row.has_value()) {
    logging::write("[DirectoryIndexer] failed-file row insert failed: {}", row.error());
    return;
  }
  if (Status failed =
          storage::update_file_status_on(guard, file.id, "failed", 0, std::string(message));
      !failed.has_value()) {
    logging::write("[DirectoryIndexer] failed-file status update failed: {}", failed.error());
  }
}

// A failed send is only logged, so a lost progress event does not stop the indexing.
void emit(const app_handle::AppHandle& app, const DirectoryIndexEvent& event) {
  if (Status sent = app.send(status_event, core::json::write(event)); !sent.has_value()) {
    logging::write("[DirectoryIndexer] emit {} failed: {}", status_event, sent.error());
  }
}

}  // namespace mode_files::directory_indexer
