/*
 * Carries out the five mode write tools along one path: find the client, pass the "modes:write"
 * gate, check the texts, look up the mode (create_mode has none to find), write, then tell the
 * interface and the user, record "ok" and answer. A step that fails returns at once, so no notice
 * or "ok" record appears for a change that was not made. The lock is a plain mutex held until the
 * function returns, so nothing called after it is taken may take it again.
 */
#include "mcp_server/modes/write_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/utf8.h"
#include "db/user_db/modes.h"
#include "core/uuid.h"
#include "mcp_server/modes/common.h"
#include "mcp_server/notice/notice.h"
#include "mode_files/commands/deletion.h"
#include "mode_files/commands/upload.h"
#include "platform/desktop/desktop.h"

namespace mcp_server::modes {

namespace {

// Whether the (trimmed) text holds min_chars to max_chars characters.
bool chars_within(std::string_view text, std::size_t min_chars, std::size_t max_chars) {
  // Counts characters, not bytes: 60 two-byte letters fill 120 bytes and still fit a limit of 60.
  // Both bounds are inclusive, so a text of only white space, trimmed to 0 characters, fails a
  // minimum of 1.
  const std::size_t count = core::utf8::char_count(text);
  return count >= min_chars && count <= max_chars;
}

// "custom_" and a version-4 UUID as 32 lower-case hex digits.
Result<std::string> new_custom_mode_id() {
  // A failure to make the UUID returns from here as the error, and create_mode then stops before
  // it takes the lock or touches the database.
  BV_ASSIGN_OR_RETURN(std::string uuid, core::uuid::new_uuid_v4());
  // Removing the four hyphens takes the UUID from 36 to 32 characters, so an id is 39 characters
  // long with its prefix.
  std::erase(uuid, '-');
  return "custom_" + uuid;
}

void show_notice(const tools::Request& request, const auth::AuthedClient& client,
                 std::string description) {
  notice::show(request.app, tools::notice_title(client), std::move(description));
}

}  // namespace

// A function-local static is built once, on first use, even when several threads arrive together.
// Callers must keep the reference and never copy the mutex.
std::mutex& mode_write_lock() {
  static std::mutex lock;
  return lock;
}

tools::Answer create_mode(const CreateModeArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "create_mode";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = gate(*client, "modes:write", tool, start)) return *refused;

  // Both are views into args, which outlives the call; the trimmed text is what gets checked,
  // stored and shown.
  const std::string_view name = core::utf8::trim_white_space(args.name);
  const std::string_view prompt = core::utf8::trim_white_space(args.prompt);
  if (!chars_within(name, 1, max_name_chars) || !chars_within(prompt, 1, max_prompt_chars)) {
    // Unlike the checks in update_mode, this refusal is recorded before it is answered.
    tools::record(*client, tool, "invalid_params", start);
    return fail("invalid_params",
                "name (1-60 characters) and prompt (1-20,000 characters) are required.");
  }
  // A category that breaks its rule is dropped, not refused.
  std::optional<std::string_view> category;
  // After trimming, a category of 1 to 60 characters is kept. A blank one or one of 61 characters
  // leaves `category` empty, and the mode is created without it.
  if (args.category.has_value()) {
    const std::string_view trimmed = core::utf8::trim_white_space(*args.category);
    if (chars_within(trimmed, 1, max_category_chars)) category = trimmed;
  }
  auto id = new_custom_mode_id();
  if (!id.has_value()) return internal(*client, tool, start, id.error());

  // Taken only once the texts and the id are ready, so a refused call never waits for another
  // write.
  const std::lock_guard lock(mode_write_lock());
  const Status inserted = db::user_db::modes::insert_custom_mode(*tools::host_of(request.app), *id,
                                                                 name, prompt, category);
  if (!inserted.has_value()) return internal(*client, tool, start, inserted.error());
  // Comes after the insert has succeeded, because the interface reloads its modes on this event
  // and must find the new row.
  announce_modes_changed(request.app);
  show_notice(request, *client, fmt::format("Created the mode \"{}\".", name));
  tools::record(*client, tool, "ok", start);
  return tools::structured({{"mode_id", *id}, {"name", name}});
}

// Changes only the texts the client gave. It reads the stored row, fills the gaps from it and
// writes name, prompt and category back together, which is why lookup and update must share one
// hold of the lock: otherwise another update in between would be overwritten with old values.
tools::Answer update_mode(const UpdateModeArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "update_mode";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = gate(*client, "modes:write", tool, start)) return *refused;

  // The checks answer without an audit entry; the name's failure comes first.
  std::optional<std::string_view> name;
  if (args.name.has_value()) {
    // An absent name means "keep the stored one", while a name that is given but blank is refused.
    name = core::utf8::trim_white_space(*args.name);
    if (!chars_within(*name, 1, max_name_chars)) {
      return fail("invalid_params", "name must be 1-60 characters.");
    }
  }
  std::optional<std::string_view> prompt;
  if (args.prompt.has_value()) {
    prompt = core::utf8::trim_white_space(*args.prompt);
    if (!chars_within(*prompt, 1, max_prompt_chars)) {
      return fail("invalid_params", "prompt must be 1-20,000 characters.");
    }
  }
  std::optional<std::string_view> category;
  if (args.category.has_value()) {
    // Here a long category is cut to its first 60 characters, where create_mode drops it. A blank
    // one becomes an empty text that still counts as given, so it replaces the stored category.
    category =
        core::utf8::first_chars(core::utf8::trim_white_space(*args.category), max_category_chars);
  }

  // Must come before mode_for_call, since the row read there supplies the values written below.
  const std::lock_guard lock(mode_write_lock());
  auto owner = mode_for_call(request.app, *client, tool, start, args.mode_id);
  if (!owner.has_value()) return owner.error();
  // Points into `owner`, as do the views taken from it below, so `owner` has to live until the
  // update and the answer are done. Null marks a built-in mode, which has no row to edit.
  const db::user_db::modes::CustomModeRow* stored = owner->custom();
  if (stored == nullptr) return fail("not_allowed", "Built-in modes cannot be edited.");

  // A text not given keeps the stored one (a stored NULL category included).
  const std::string_view new_name = name.value_or(stored->name);
  const std::string_view new_prompt = prompt.value_or(stored->prompt);
  // With neither a new nor a stored category, the value stays empty and is passed on as such.
  if (!category.has_value() && stored->category.has_value()) category = *stored->category;
  const Status updated = db::user_db::modes::update_custom_mode(
      *tools::host_of(request.app), args.mode_id, new_name, new_prompt, category);
  if (!updated.has_value()) return internal(*client, tool, start, updated.error());
  announce_modes_changed(request.app);
  show_notice(request, *client, fmt::format("Edited the mode \"{}\".", new_name));
  tools::record(*client, tool, "ok", start);
  return tools::structured({{"mode_id", args.mode_id}, {"name", new_name}});
}

// Deletes in two stages, first the mode's files and then its row, after the lookup has shown that
// the mode can be deleted.
tools::Answer delete_mode(const ModeIdArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "delete_mode";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = gate(*client, "modes:write", tool, start)) return *refused;

  auto owner = mode_for_call(request.app, *client, tool, start, args.mode_id);
  if (!owner.has_value()) return owner.error();
  if (owner->is_built_in()) return fail("not_allowed", "Built-in modes cannot be deleted.");
  // Taken before anything is deleted, because the notice at the end still needs the name.
  const std::string name = owner->name();

  // Runs before the first deletion, so a files database that cannot be made ready leaves both
  // files and row as they were.
  if (Status ready = ensure_files_db(request.app); !ready.has_value()) {
    return internal(*client, tool, start, ready.error());
  }
  // The mode's files go first: a failure here leaves the mode row in place.
  auto files_deleted =
      mode_files::commands::delete_mode_files_blocking(files_app(request.app), args.mode_id);
  if (!files_deleted.has_value()) return internal(*client, tool, start, files_deleted.error());

  // Taken after the file work, so create_mode and update_mode need not wait while files are being
  // deleted.
  const std::lock_guard lock(mode_write_lock());
  const Status deleted =
      db::user_db::modes::delete_custom_mode(*tools::host_of(request.app), args.mode_id);
  if (!deleted.has_value()) return internal(*client, tool, start, deleted.error());
  announce_modes_changed(request.app);
  show_notice(request, *client, fmt::format("Deleted the mode \"{}\" and its files.", name));
  tools::record(*client, tool, "ok", start);
  return tools::structured({{"deleted", args.mode_id}});
}

tools::Answer create_mode_note(const NoteArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "create_mode_note";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = gate(*client, "modes:write", tool, start)) return *refused;

  // The texts are checked before the mode is looked up, so a bad filename or content is answered
  // first even when the mode id is wrong too.
  const std::string_view filename = core::utf8::trim_white_space(args.filename);
  const std::string_view content = core::utf8::trim_white_space(args.content);
  if (!chars_within(filename, 1, max_note_name_chars) ||
      !chars_within(content, 1, max_note_chars)) {
    return fail("invalid_params",
                "filename (1-120 characters) and content (1-200,000 characters) are required.");
  }
  auto owner = mode_for_call(request.app, *client, tool, start, args.mode_id);
  if (!owner.has_value()) return owner.error();
  if (Status ready = ensure_files_db(request.app); !ready.has_value()) {
    return internal(*client, tool, start, ready.error());
  }

  // Content goes before filename; both are string views, so swapping them would still compile.
  auto stored = mode_files::commands::create_mode_markdown_blocking(
      files_app(request.app), args.mode_id, content, filename);
  if (!stored.has_value()) {
    // The store's refusal names limits and types the client can act on; an I/O
    // text may carry bytes that are not UTF-8, which a JSON text cannot hold.
    const std::string refusal = core::utf8::to_valid(stored.error());
    tools::record(*client, tool, "refused", start);
    // The text is made valid UTF-8 first and then cut to 200 characters, so the cut works on whole
    // characters.
    return fail("refused", core::utf8::first_chars(refusal, max_refusal_chars));
  }
  announce_modes_changed(request.app);
  // The notice and the answer use the filename the store returned, not the one the client sent.
  show_notice(request, *client,
              fmt::format("Added the note \"{}\" to \"{}\".", stored->filename, owner->name()));
  tools::record(*client, tool, "ok", start);
  return tools::structured({{"file_id", stored->id}, {"filename", stored->filename}});
}

tools::Answer set_meeting_mode(const ModeIdArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "set_meeting_mode";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = gate(*client, "modes:write", tool, start)) return *refused;

  // An unknown id returns here, before the event is sent. There is no built-in check, as such
  // modes may be chosen too.
  auto owner = mode_for_call(request.app, *client, tool, start, args.mode_id);
  if (!owner.has_value()) return owner.error();
  const std::string name = owner->name();

  // The interface picks the mode up for the running meeting or the next one;
  // no answer is awaited, and an event that cannot be sent changes nothing here.
  if (request.app.desktop != nullptr) {
    (void)request.app.desktop->emit("mcp:set-meeting-mode", nlohmann::json(args.mode_id).dump());
  }
  // Shown whether or not there was a desktop to send the event to.
  show_notice(request, *client, fmt::format("Switched the meeting mode to \"{}\".", name));
  tools::record(*client, tool, "ok", start);
  return tools::structured({{"mode_id", args.mode_id}, {"name", name}});
}

}  // namespace mcp_server::modes
