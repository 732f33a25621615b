/*
 * Runs the mode workspace operations against a process-wide pair of settings: the source hooks and
 * the host. Each call takes shared pointers to the current settings under a mutex and then works
 * without the lock, while the setters swap in new objects. Preparing a workspace and writing a
 * dossier move their file work to the blocking pool and resume with its result; composing a
 * document runs on the calling thread.
 */
#include "mode_files/workspace_commands/commands.h"

#include <memory>
#include <mutex>
#include <utility>

#include "auth/session/current_user.h"
#include "core/blocking_pool.h"
#include "core/env.h"
#include "core/paths.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/path_rules.h"

namespace mode_files::workspace_commands {
namespace cw = context_workspace;

namespace {

// Both pointers start null and are filled on first use. The objects behind them are const and get
// replaced, not edited, so a call holding an old pointer keeps a consistent set of hooks until it
// ends. The mutex guards just the pointers.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<const cw::SourcesProvider> sources;
  std::shared_ptr<const cw::Host> host;
};

Registry& registry() {
  // Never deleted, so no static destructor can take the mutex away from a pool thread still
  // running at exit.
  static Registry* r = new Registry;  // used until exit
  return *r;
}

// Whether the mode's one connected folder is its project folder, which the
// reader opens directly; false when the folders cannot be listed.
bool project_folder_stands_in(std::string_view mode_id) {
  const auto folders = storage::list_directories_for_mode(mode_id);
  // With no folders, or with two or more, the answer is false even if one of them is the project
  // folder.
  if (!folders || folders->size() != 1) return false;
  return storage::mode_project_folder(mode_id).first.has_value();
}

cw::SourcesProvider stand_in_sources() {
  return {
      .load_snapshot = [](std::string_view) -> Result<cw::SnapshotTexts> {
        return error(kSnapshotUnavailable);
      },
      .render_documents = [](std::string_view) -> Result<std::string> {
        return error(kDocumentsTaskFailed);
      },
      .pack_is_project_folder = project_folder_stands_in,
  };
}

cw::Host signed_in_host() {
  return {.local_data_dir = core::paths::app_config_dir(core::env::system_env()),
          .signed_in_uid = [] { return auth::require_logged_in(); }};
}

std::shared_ptr<const cw::SourcesProvider> current_sources() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Created under the lock, so two first callers share one object. The factory must not call back
  // into the registry, because std::mutex is not recursive.
  if (!r.sources) r.sources = std::make_shared<const cw::SourcesProvider>(stand_in_sources());
  return r.sources;
}

std::shared_ptr<const cw::Host> current_host() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.host) r.host = std::make_shared<const cw::Host>(signed_in_host());
  return r.host;
}

// A blocking call's own result, kept apart from the pool's failure to run it.
template <class T>
struct Outcome {
  // The pool's result wraps this struct, so `!outcome` means that the task did not run to its end,
  // while `outcome->result` holds the work's own success or error.
  Result<T> result;
};

}  // namespace

void set_sources_provider(cw::SourcesProvider provider) {
  // Fetched before the lock below, since current_sources takes the same mutex and would deadlock
  // inside it. Empty hooks are then filled from it: a provider with only load_snapshot set keeps
  // the other two as they were.
  const std::shared_ptr<const cw::SourcesProvider> installed = current_sources();
  if (!provider.load_snapshot) provider.load_snapshot = installed->load_snapshot;
  if (!provider.render_documents) provider.render_documents = installed->render_documents;
  if (!provider.pack_is_project_folder) {
    provider.pack_is_project_folder = installed->pack_is_project_folder;
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sources = std::make_shared<const cw::SourcesProvider>(std::move(provider));
}

void set_host(cw::Host host) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Without signed_in_uid the whole host is replaced by the default one, so a local_data_dir
  // passed along with it is dropped too.
  r.host = host.signed_in_uid ? std::make_shared<const cw::Host>(std::move(host))
                              : std::make_shared<const cw::Host>(signed_in_host());
}

boost::asio::awaitable<Result<cw::ModeContextWorkspace>> prepare_mode_context_workspace(
    std::string mode_id) {
  // The settings are fixed here, before the switch to the pool, so a setter called during the work
  // affects later calls only. The closure owns all that it uses, including the mode id.
  auto prepare = [host = current_host(), sources = current_sources(),
                  mode_id = std::move(mode_id)] {
    return Outcome<cw::ModeContextWorkspace>{
        cw::prepare_mode_context_workspace(*host, *sources, mode_id)};
  };
  auto outcome = co_await core::async::run_blocking(std::move(prepare));
  if (!outcome) co_return error(kPrepareTaskFailed);
  co_return std::move(outcome->result);
}

Result<cw::ComposedDocument> compose_mode_document(std::string_view mode_id) {
  return cw::compose_document(*current_sources(), mode_id);
}

boost::asio::awaitable<Result<cw::DossierWrite>> write_participant_dossier(std::string mode_id,
                                                                           std::string speaker_id,
                                                                           std::string cluster_id,
                                                                           std::string speaker_name,
                                                                           std::string summaries) {
  // Needs the host alone; the source hooks play no part in writing a speaker's entry.
  auto write = [host = current_host(), mode_id = std::move(mode_id),
                entry = cw::ParticipantEntry{.speaker_id = std::move(speaker_id),
                                             .cluster_id = std::move(cluster_id),
                                             .speaker_name = std::move(speaker_name),
                                             .summaries = std::move(summaries)}] {
    return Outcome<cw::DossierWrite>{cw::write_participant_dossier(*host, mode_id, entry)};
  };
  auto outcome = co_await core::async::run_blocking(std::move(write));
  if (!outcome) co_return error(cw::kDossierWriteFailed);
  co_return std::move(outcome->result);
}

}  // namespace mode_files::workspace_commands
