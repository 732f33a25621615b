// Mode-file commands: documents attached to modes, connected folders and their
// text; one row per command (see ipc/command.h for the row vocabulary).
// Compiled in its own file, command_groups/mode_files.cpp; runtime/command_table
// routes among the groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "mode_files/commands/deletion.h"
#include "mode_files/commands/folders.h"
#include "mode_files/commands/listing.h"
#include "mode_files/commands/read_open.h"
#include "mode_files/commands/upload.h"
#include "mode_files/meeting_documents.h"
#include "mode_files/source_snapshot.h"
#include "mode_files/workspace_commands/commands.h"
#include "platform/desktop/desktop.h"

namespace runtime::command_groups {
namespace mfc = mode_files::commands;

// Holds no per-object state: the type exists to be passed to ipc::table_entry in mode_files.cpp,
// which finds the commands through the static member rows. A handler therefore has to be listed in
// rows to belong to this group; declaring it in one of the included headers is not enough.
struct ModeFileCommands {
  // The command name and the handler's address are template arguments, so rows can differ in type
  // and need a tuple rather than an array. Building the tuple takes addresses and runs no handler.
  // Keys are plain strings that the compiler cannot compare with the handlers' parameter names, so
  // renaming one also means changing the callers that send it. Watch the near-identical names:
  // delete_mode_file takes a fileId, while delete_mode_files takes a modeId. Likewise
  // connect_directory is given modeId and dirPath, but disconnect_mode_directory is given only the
  // directoryId.
  static constexpr auto rows = std::tuple{
      ipc::async<"upload_mode_file", &mfc::upload_mode_file>(ipc::injected, ipc::key("modeId"),
                                                             ipc::key("srcPath")),
      ipc::async<"create_mode_markdown", &mfc::create_mode_markdown>(
          ipc::injected, ipc::key("modeId"), ipc::key("content"), ipc::key("filename")),
      ipc::async<"connect_directory", &mfc::connect_directory>(ipc::injected, ipc::key("modeId"),
                                                               ipc::key("dirPath")),
      ipc::async<"disconnect_mode_directory", &mfc::disconnect_mode_directory>(
          ipc::injected, ipc::key("directoryId")),
      ipc::async<"get_mode_file_content", &mfc::get_mode_file_content>(ipc::key("fileId")),
      ipc::async<"open_mode_file", &mfc::open_mode_file>(ipc::key("fileId")),
      ipc::sync<"get_mode_file_path", &mfc::get_mode_file_path>(ipc::key("fileId")),
      ipc::async<"delete_mode_file", &mfc::delete_mode_file>(ipc::injected, ipc::key("fileId")),
      ipc::async<"delete_mode_files", &mfc::delete_mode_files>(ipc::injected, ipc::key("modeId")),
      ipc::async<"reconcile_mode_files", &mfc::reconcile_mode_files>(ipc::injected,
                                                                     ipc::key("activeModeIds")),
      ipc::async<"list_mode_files", &mfc::list_mode_files>(ipc::key("modeId")),
      ipc::async<"list_mode_directories", &mfc::list_mode_directories>(ipc::key("modeId")),
      ipc::async<"has_connected_directory", &mfc::has_connected_directory>(ipc::key("modeId")),
      ipc::sync<"set_diagnostics", &mfc::set_diagnostics>(ipc::key("enabled")),
      // Source snapshots.
      ipc::async<"warm_mode_source_snapshot",
                 &mode_files::source_snapshot::warm_mode_source_snapshot>(ipc::key("modeId"),
                                                                          ipc::key("charBudget")),
      ipc::async<"load_mode_source_snapshot",
                 &mode_files::source_snapshot::load_mode_source_snapshot>(ipc::key("modeId"),
                                                                          ipc::key("charBudget")),
      // Mode context workspace.
      ipc::async<"prepare_mode_context_workspace",
                 &mode_files::workspace_commands::prepare_mode_context_workspace>(
          ipc::key("modeId")),
      ipc::async<"write_participant_dossier",
                 &mode_files::workspace_commands::write_participant_dossier>(
          ipc::key("modeId"), ipc::key("speakerId"), ipc::key("clusterId"), ipc::key("speakerName"),
          ipc::key("summaries")),
      // Documents attached to the mode, for the meeting's context.
      ipc::async<"load_meeting_documents", &mode_files::meeting_documents::load_meeting_documents>(
          ipc::key("modeId")),
  };
};

}  // namespace runtime::command_groups
