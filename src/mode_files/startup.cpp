/*
 * Registers the callbacks through which the retrieval store and the mode-file modules reach each
 * other. Of the hooks set here, the after-init one starts the upkeep: it spawns a coroutine on the
 * process runtime, which passes the work to a blocking-pool worker.
 */
#include "mode_files/startup.h"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <utility>

#include "core/blocking_pool.h"
#include "core/runtime.h"
#include "mode_files/app_handle.h"
#include "mode_files/commands/deletion.h"
#include "mode_files/conversion.h"
#include "mode_files/directory_watcher/watcher.h"
#include "mode_files/indexer.h"
#include "mode_files/parser/parse.h"
#include "mode_files/source_snapshot.h"
#include "mode_files/storage/tables.h"
#include "mode_files/watcher_links.h"
#include "platform/desktop/desktop.h"
#include "rag/seams.h"

namespace mode_files::startup {
namespace {

// The steps share one pool job, so each starts after the one before has returned. The handle is
// taken by value and moved into the job, since the coroutine can outlive the hook call that
// spawned it.
boost::asio::awaitable<void> upkeep_on_pool(app_handle::AppHandle app) {
  auto work = [app = std::move(app)] {
    indexer::reindex_outdated_files(app);
    commands::forget_orphan_files(app);
    directory_watcher::start_all_watchers();
  };
  (void)co_await core::async::run_blocking(std::move(work));
}

}  // namespace

void install(const std::shared_ptr<platform::desktop::Desktop>& desktop) {
  const app_handle::AppHandle app = app_handle::AppHandle::from_desktop(desktop);
  conversion::set_parse_to_text(parser::parse_to_text);
  directory_watcher::set_links(watcher_links::storage_links(app));
  rag::seams::set_init_mode_file_tables(storage::init_mode_files_tables);
  rag::seams::set_stop_all_watchers(directory_watcher::stop_all_watchers);
  rag::seams::set_drain_snapshots(source_snapshot::clear_snapshot_cache);
  // The handle is captured by value because the hook stays registered after install returns, when
  // a reference to the local would dangle.
  rag::seams::set_emit_invalidations([app](const std::set<std::string>& mode_ids) {
    source_snapshot::emit_invalidations(app, mode_ids);
  });
  rag::seams::set_after_init([app] { (void)core::async::runtime().spawn(upkeep_on_pool(app)); });
}

}  // namespace mode_files::startup
