// What mode-file code calls of the connected-folder subsystem: the folder walk,
// the indexer's start and cancel, a watcher's stop, a mode's snapshot
// invalidation, the forgetting of a mode's context workspace, the sync-updated
// event and the folder-kind probe. Each member defaults to the subsystem's own
// function (directory_scope's walker, directory_indexer, directory_watcher,
// source_snapshot, context_workspace, monorepo_monitor); tests install
// recorders through the same setter.
//
// The walk is seen through WalkItem: the root first, then every entry below it
// with its type as seen without following a link, or the text of an entry or
// folder that could not be read (the walk goes on after it).
//
// Threads: install() and current() may be called from any thread; current()
// hands out a copy, so an install() never changes links already in use.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mode_files/app_handle.h"

namespace mode_files::folder_links {

using AppHandle = app_handle::AppHandle;

struct WalkItem {
  std::filesystem::path path;
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::optional<std::string> error;
};

class Walk {
 public:
  virtual ~Walk() = default;
  // The next item; none once the walk is through.
  virtual std::optional<WalkItem> next() = 0;
};

struct Links {
  std::function<std::unique_ptr<Walk>(const std::filesystem::path& root)> walk;
  std::function<void(const AppHandle& app, std::string_view directory_id)> index_directory;
  std::function<void(std::string_view directory_id)> cancel_indexing;
  std::function<void(std::string_view directory_id)> stop_watcher;
  std::function<void(const AppHandle& app, std::string_view mode_id)> invalidate_mode;
  std::function<Status(const AppHandle& app, std::string_view mode_id)> forget_mode;
  std::function<void(const AppHandle& app, std::string_view directory_id)>
      emit_directory_sync_updated;
  std::function<std::string(const std::filesystem::path& folder)> directory_kind;
};

// Every member at its default.
Links defaults();
// Replaces the process's links; members left empty take their defaults.
void install(Links links);
Links current();

}  // namespace mode_files::folder_links
