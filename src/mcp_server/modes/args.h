// The parameter records of the mode tools, read from a tool call's "arguments"
// by the frame (tools::body): fields matched by name, keys the record lacks
// ignored, an optional field that is missing or null absent. Ids are used
// exactly as sent; the text rules (trimming, lengths) are the tools' own.
// ModeIdArgs and FileIdArgs serve several tools of this module (the file tools
// included), so they live here once.
#pragma once
#include <optional>
#include <string>

#include "core/json.h"

namespace mcp_server::modes {

// get_mode, delete_mode, set_meeting_mode.
struct ModeIdArgs {
  std::string mode_id;
};
constexpr auto json_record(core::json::Tag<ModeIdArgs>) {
  using core::json::field;
  return core::json::record<ModeIdArgs>("ModeIdArgs", {.deny_unknown_fields = false},
                                        field<&ModeIdArgs::mode_id>("mode_id"));
}

// read_mode_file, remove_file_from_mode.
struct FileIdArgs {
  std::string file_id;
};
constexpr auto json_record(core::json::Tag<FileIdArgs>) {
  using core::json::field;
  return core::json::record<FileIdArgs>("FileIdArgs", {.deny_unknown_fields = false},
                                        field<&FileIdArgs::file_id>("file_id"));
}

// create_mode.
struct CreateModeArgs {
  std::string name;                     // 1-60 characters after trimming
  std::string prompt;                   // 1-20,000 characters after trimming
  std::optional<std::string> category;  // kept when 1-60 characters after trimming
};
constexpr auto json_record(core::json::Tag<CreateModeArgs>) {
  using core::json::field;
  return core::json::record<CreateModeArgs>(
      "CreateModeArgs", {.deny_unknown_fields = false}, field<&CreateModeArgs::name>("name"),
      field<&CreateModeArgs::prompt>("prompt"), field<&CreateModeArgs::category>("category"));
}

// update_mode: each text that is given replaces the stored one.
struct UpdateModeArgs {
  std::string mode_id;
  std::optional<std::string> name;
  std::optional<std::string> prompt;
  std::optional<std::string> category;
};
constexpr auto json_record(core::json::Tag<UpdateModeArgs>) {
  using core::json::field;
  return core::json::record<UpdateModeArgs>(
      "UpdateModeArgs", {.deny_unknown_fields = false}, field<&UpdateModeArgs::mode_id>("mode_id"),
      field<&UpdateModeArgs::name>("name"), field<&UpdateModeArgs::prompt>("prompt"),
      field<&UpdateModeArgs::category>("category"));
}

// create_mode_note.
struct NoteArgs {
  std::string mode_id;
  std::string filename;  // 1-120 characters after trimming
  std::string content;   // 1-200,000 characters after trimming
};
constexpr auto json_record(core::json::Tag<NoteArgs>) {
  using core::json::field;
  return core::json::record<NoteArgs>(
      "NoteArgs", {.deny_unknown_fields = false}, field<&NoteArgs::mode_id>("mode_id"),
      field<&NoteArgs::filename>("filename"), field<&NoteArgs::content>("content"));
}

}  // namespace mcp_server::modes
