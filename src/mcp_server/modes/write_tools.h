// The five mode write tools, which need the scope "modes:write": create_mode,
// update_mode and delete_mode change the user's own modes (rows of
// custom_modes), create_mode_note adds a Markdown note to a mode as a stored
// file, and set_meeting_mode asks the web interface to use a mode for the
// current or next meeting. Every success shows the user a notice; every success
// but set_meeting_mode sends "modes:changed" so that the interface reloads its
// modes. Built-in modes can receive notes and be chosen, never edited or
// deleted.
//
// One write at a time: create_mode, update_mode and delete_mode hold
// mode_write_lock() over their row write and what follows it (update_mode also
// over its lookup, so the row it read cannot change before its update).
//
// Threads: blocking tool bodies (the user database, the mode-file store);
// run them on a tool thread.
#pragma once
#include <cstddef>
#include <mutex>

#include "mcp_server/modes/args.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::modes {

// Text bounds, in Unicode characters after trimming Unicode white space.
inline constexpr std::size_t max_name_chars = 60;
inline constexpr std::size_t max_prompt_chars = 20'000;
inline constexpr std::size_t max_category_chars = 60;
inline constexpr std::size_t max_note_name_chars = 120;
inline constexpr std::size_t max_note_chars = 200'000;
// How much of a note refusal of the mode-file store reaches the client.
inline constexpr std::size_t max_refusal_chars = 200;

// The process-wide lock that serialises create_mode, update_mode and
// delete_mode; it guards no data of its own.
std::mutex& mode_write_lock();

tools::Answer create_mode(const CreateModeArgs& args, const tools::Request& request);
tools::Answer update_mode(const UpdateModeArgs& args, const tools::Request& request);
tools::Answer delete_mode(const ModeIdArgs& args, const tools::Request& request);
tools::Answer create_mode_note(const NoteArgs& args, const tools::Request& request);
tools::Answer set_meeting_mode(const ModeIdArgs& args, const tools::Request& request);

}  // namespace mcp_server::modes
