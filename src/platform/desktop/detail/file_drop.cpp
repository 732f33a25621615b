/*
 * Turns raw drag signals into the few events a page is told, and writes them as JSON. A new drag
 * passes through motion(), which makes the caller ask for the file list; list_received() then
 * decides between enter, over, drop and silence. left() only sets a flag, which motion() or
 * dropped() clears and settle() acts on. A call with another drag's handle changes nothing, except
 * in motion(), which starts afresh.
 */
#include "platform/desktop/detail/file_drop.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/utf8.h"
#include "platform/desktop/detail/uri_list.h"

namespace platform::desktop::detail {
namespace {

std::string_view kind_name(FileDrop::Kind kind) {
  switch (kind) {
    case FileDrop::Kind::enter:
      return "enter";
    case FileDrop::Kind::over:
      return "over";
    case FileDrop::Kind::drop:
      return "drop";
    case FileDrop::Kind::leave:
      break;
  }
  return "leave";
}

}  // namespace

std::string file_drop_payload(const FileDrop& drop) {
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  for (const std::filesystem::path& path : drop.paths) {
    // dump() throws on invalid UTF-8, so file names are repaired before they go in.
    paths.push_back(core::utf8::to_valid(path.native()));
  }
  nlohmann::ordered_json payload;
  payload["kind"] = kind_name(drop.kind);
  payload["paths"] = std::move(paths);
  return payload.dump();
}

bool FileDropTracker::motion(DragId drag) {
  // An ignored drag counts as known too, so its list is not asked for again on each move.
  if (state_ != State::idle && drag == drag_) {
    leave_pending_ = false;  // it came back before the leave settled
    return false;
  }
  reset();
  drag_ = drag;
  state_ = State::asked;
  return true;
}

std::optional<FileDrop> FileDropTracker::list_received(DragId drag, std::string_view uri_list) {
  if (drag != drag_) return std::nullopt;
  std::vector<std::filesystem::path> paths = uri_list_paths(uri_list);
  switch (state_) {
    case State::asked:
      if (paths.empty()) {
        state_ = State::ignored;
        return std::nullopt;
      }
      state_ = State::inside;
      paths_ = paths;
      last_drop_.clear();
      return FileDrop{FileDrop::Kind::enter, std::move(paths)};
    case State::dropped:
      if (paths.empty()) {
        reset();
        return std::nullopt;
      }
      return drop_now(std::move(paths));
    case State::inside:
      // Paths are compared in order, so the same files listed in another order count as a change;
      // an empty list leaves the known paths in place.
      if (paths.empty() || paths == paths_) return std::nullopt;
      paths_ = paths;
      return FileDrop{FileDrop::Kind::over, std::move(paths)};
    case State::idle:
    case State::ignored:
      break;
  }
  return std::nullopt;
}

void FileDropTracker::left(DragId drag) {
  if (state_ != State::idle && drag == drag_) leave_pending_ = true;
}

std::optional<FileDrop> FileDropTracker::settle() {
  if (!leave_pending_) return std::nullopt;
  // Read before reset(), which puts the state back to idle.
  const bool told_enter = state_ == State::inside;
  reset();
  if (!told_enter) return std::nullopt;
  return FileDrop{FileDrop::Kind::leave, {}};
}

std::optional<FileDrop> FileDropTracker::dropped(DragId drag) {
  if (state_ == State::idle || drag != drag_) return std::nullopt;
  // After enter, left() and dropped(), a later settle() finds no flag and tells no leave.
  leave_pending_ = false;
  switch (state_) {
    case State::inside:
      return drop_now(std::move(paths_));
    case State::asked:
      state_ = State::dropped;
      return std::nullopt;
    case State::dropped:
      return std::nullopt;
    case State::ignored:
    case State::idle:
      break;
  }
  reset();
  return std::nullopt;
}

bool FileDropTracker::is_dropped_file(std::string_view uri) const {
  const std::optional<std::filesystem::path> path = file_uri_path(uri);
  return path && std::ranges::find(last_drop_, *path) != last_drop_.end();
}

std::optional<FileDrop> FileDropTracker::drop_now(std::vector<std::filesystem::path> paths) {
  // The parameter is held by value, so clearing paths_ here cannot empty it, even when dropped()
  // moved it from there.
  reset();
  last_drop_ = paths;
  return FileDrop{FileDrop::Kind::drop, std::move(paths)};
}

void FileDropTracker::reset() {
  state_ = State::idle;
  drag_ = 0;
  leave_pending_ = false;
  paths_.clear();
}

}  // namespace platform::desktop::detail
