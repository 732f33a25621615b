/*
 * Builds the table of tools that clients are shown and looks tools up in it by name. Lists of
 * Field go through record_schema and property to become JSON Schemas, which Schemas keeps at fixed
 * addresses. build pairs those schemas with names, descriptions and hints, and tool turns each set
 * into a ToolInfo that points at the shared schema and also holds a ready-made listing. The first
 * call of all or find builds everything; later calls read the same objects. The schemas describe
 * arguments to clients, and nothing here checks a call against them.
 */
#include "mcp_server/tools/catalogue.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>

namespace mcp_server::tools::catalogue {
namespace {

using nlohmann::json;

// The field types of the parameter records and their property schemas.
enum class Type {
  string,           // required
  optional_string,  // may be omitted or null
  optional_count,   // unsigned machine word
  optional_i64,
  optional_u64,
  optional_i32,
};

// Holds views only, so name and description must outlive the record_schema call; the string
// literals used below do.
struct Field {
  std::string_view name;
  Type type = Type::string;
  std::optional<std::string_view> description;  // none: the property has no description
};

// The switch has no default: a new Type without a case here would leave "type" out, and a schema
// without it accepts a value of any kind. The optional types list "null" beside their real type,
// so a client may send null as well as leave the field out.
json property(const Field& field) {
  json out = json::object();
  switch (field.type) {
    case Type::string:
      out["type"] = "string";
      break;
    case Type::optional_string:
      out["type"] = json::array({"string", "null"});
      break;
    case Type::optional_count:
      out["type"] = json::array({"integer", "null"});
      out["format"] = "uint";
      // JSON Schema treats "format" as an annotation by default, so the explicit minimum is what
      // rules out -1. The signed types have none.
      out["minimum"] = 0;
      break;
    case Type::optional_i64:
      out["type"] = json::array({"integer", "null"});
      out["format"] = "int64";
      break;
    case Type::optional_u64:
      out["type"] = json::array({"integer", "null"});
      out["format"] = "uint64";
      out["minimum"] = 0;
      break;
    case Type::optional_i32:
      out["type"] = json::array({"integer", "null"});
      out["format"] = "int32";
      break;
  }
  if (field.description.has_value()) out["description"] = *field.description;
  return out;
}

// The JSON Schema (draft 2020-12) of a record with these fields, in declaration
// order. Only string fields are required; a record without required fields has
// no "required" member.
json record_schema(std::initializer_list<Field> fields) {
  // For note_args the result requires ["mode_id","filename","content"] in that order, while
  // "properties" is written as content, filename, mode_id, because nlohmann::json keeps object
  // keys sorted.
  json schema = json::object();
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  schema["type"] = "object";
  json properties = json::object();
  json required = json::array();
  for (const Field& field : fields) {
    // Field names must differ within a record: a repeated one would replace the earlier property,
    // and a repeated string field would appear twice in "required".
    properties[std::string(field.name)] = property(field);
    if (field.type == Type::string) required.push_back(field.name);
  }
  schema["properties"] = std::move(properties);
  // For get_meetings_args, whose five fields are all optional, the array stays empty and an empty
  // object of arguments fits the schema.
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

// The schemas of the parameter records, one per record.
struct Schemas {
  // Not built by record_schema, so it has no "$schema" member. Extra properties are not forbidden
  // here, which agrees with the body overload in frame.h that ignores arguments.
  json no_arguments = {{"type", "object"}, {"properties", json::object()}};

  // The limits named in the descriptions are text for the client to read; the schema holds no
  // maximum. A limit of 500 therefore fits the schema although the text says 1-50, while -1 does
  // not, because of the count type's minimum of 0. Ranges in the records below are likewise text
  // only, apart from that minimum on the unsigned types.
  json get_meetings_args = record_schema({
      {"since", Type::optional_string,
       "Only meetings on or after this day (YYYY-MM-DD) or time (RFC 3339)."},
      {"until", Type::optional_string,
       "Only meetings before this day (YYYY-MM-DD) or time (RFC 3339)."},
      {"title_contains", Type::optional_string,
       "Only meetings whose title contains this text (case-insensitive)."},
      {"limit", Type::optional_count, "How many to return, newest first (1-50, default 20)."},
      {"offset", Type::optional_count, "Skip this many results (for the next page)."},
  });
  json search_args = record_schema({
      {"query", Type::string, "Words to look for in titles, summaries and transcripts."},
      {"mode", Type::optional_string,
       "\"keyword\" (exact words, default) or \"semantic\" (by meaning)."},
      {"limit", Type::optional_count, "How many meetings (1-20, default 10)."},
  });
  // Shared by get_meeting_details, get_meeting_summary and get_meeting_participants, so a change
  // of wording here reaches all three.
  json meeting_id_args = record_schema({
      {"meeting_id", Type::string, "The meeting id from get_meetings or search_meetings."},
  });
  // after_seq is an exclusive bound by its description: 120 asks for lines numbered above 120, so
  // the last line already held does not come again. It is signed and has no minimum.
  json transcript_args = record_schema({
      {"meeting_id", Type::string, "The meeting id from get_meetings or search_meetings."},
      {"after_seq", Type::optional_i64,
       "Return lines after this sequence number (use next_after_seq from the previous page). "
       "Omit to start from the first line."},
      {"limit", Type::optional_count,
       "Maximum lines (1-500, default 500). A page also stops at about 8k tokens."},
  });
  json live_args = record_schema({
      {"meeting_id", Type::string, "The live meeting id from get_active_meetings."},
      {"after_seq", Type::optional_i64,
       "Return lines after this seq (use next_after_seq from the previous answer). Omit to "
       "start from the first line."},
  });
  json wait_args = record_schema({
      {"meeting_id", Type::string, "The live meeting id from get_active_meetings."},
      {"after_seq", Type::optional_i64,
       "Wait for lines after this seq (next_after_seq from the previous answer). Omit to start "
       "from the first line."},
      {"timeout_seconds", Type::optional_u64,
       "Longest wait in seconds (1-45, default 30). Returns earlier when lines arrive or the "
       "meeting pauses, resumes or ends."},
  });
  json meeting_args = record_schema({
      {"meeting_id", Type::string,
       "The live meeting id from get_recording_state or get_active_meetings."},
  });
  json start_args = record_schema({
      {"mode_id", Type::optional_string,
       "Optional mode id (from list_modes) to use for this meeting."},
  });
  json mode_id_args = record_schema({
      {"mode_id", Type::string, "Mode id from list_modes."},
  });
  json create_mode_args = record_schema({
      {"name", Type::string, "Name shown in Brisvale (max 60 characters)."},
      {"prompt", Type::string, "Instructions the meeting assistant follows in this mode."},
      {"category", Type::optional_string, "Optional category label."},
  });
  // Only mode_id is required, so a client can send just the members it wants changed. A missing
  // member and null both fit the schema, and read_arguments treats the two alike as absent.
  json update_mode_args = record_schema({
      {"mode_id", Type::string,
       "Id of one of the user's own modes (built-in modes cannot be edited)."},
      {"name", Type::optional_string, std::nullopt},
      {"prompt", Type::optional_string, std::nullopt},
      {"category", Type::optional_string, std::nullopt},
  });
  json note_args = record_schema({
      {"mode_id", Type::string, std::nullopt},
      {"filename", Type::string, "File name, for example \"pricing.md\"."},
      {"content", Type::string, "Markdown text of the note (max 200,000 characters)."},
  });
  json path_args = record_schema({
      {"mode_id", Type::string, std::nullopt},
      {"path", Type::string, "Absolute path on this computer."},
  });
  json file_id_args = record_schema({
      {"file_id", Type::string, "File id from get_mode."},
  });
  json folder_id_args = record_schema({
      {"folder_id", Type::string, "Connected folder id from get_mode."},
  });
  json list_args = record_schema({
      {"from", Type::optional_string,
       "From this day (YYYY-MM-DD) or time (RFC 3339). Default: now."},
      {"to", Type::optional_string,
       "Until this day or time; at most 31 days after `from`. Default: 7 days after `from`."},
  });
  // The required list is title, start, end. reminder_minutes is the only signed 32-bit field in
  // these records, and without a minimum -5 fits the schema though the text says 0-1440.
  json create_args = record_schema({
      {"title", Type::string, "Event title (1-200 characters)."},
      {"start", Type::string,
       "Start: RFC 3339 (2026-12-03T15:00:00+05:00) or local time on this computer "
       "(2026-12-03T15:00)."},
      {"end", Type::string,
       "End, same formats as start. Must be after start, at most 24 hours later."},
      {"time_zone", Type::optional_string,
       "IANA time zone, for example \"Asia/Karachi\". Start and end without an offset are read "
       "in\nthis zone. Default: this computer's zone."},
      {"description", Type::optional_string, "Optional description (max 4,000 characters)."},
      {"reminder_minutes", Type::optional_i32,
       "Popup reminder this many minutes before (0-1440, default 10)."},
  });
  json event_id_args = record_schema({
      {"event_id", Type::string, "Event id returned by create_calendar_event."},
  });
};

// A function-local static is initialised once even when several threads arrive together. The
// object is never destroyed, so the pointers that ToolInfo keeps into it stay valid, also for
// threads still running while the process exits.
const Schemas& schemas() {
  static const Schemas* const instance = new Schemas();  // lives to the process's end
  return *instance;
}

// The views and the schema's address are kept as they are, so pass only string literals and
// members of schemas(); a temporary json would bind to the reference and leave input_schema
// dangling.
ToolInfo tool(std::string_view name, std::string_view description, Hint hint, const json& schema) {
  json listed = json::object();
  listed["name"] = name;
  listed["description"] = description;
  // This is a full copy of the schema, separate from the one input_schema points at, so tools that
  // share a record each carry their own in listed.
  listed["inputSchema"] = schema;
  if (hint == Hint::read_only) listed["annotations"] = {{"readOnlyHint", true}};
  if (hint == Hint::destructive) listed["annotations"] = {{"destructiveHint", true}};
  return ToolInfo{.name = name,
                  .description = description,
                  .hint = hint,
                  .input_schema = &schema,
                  .listed = std::move(listed)};
}

// Runs once, from all. Each name must be unique, because find stops at the first match and a later
// duplicate could not be reached. Names must also equal those in the modules' ToolEntry lists,
// since the handler joins the two by name. Descriptions refer to other tools and to members such
// as next_after_seq, so they have to follow a rename.
std::vector<ToolInfo> build() {
  const Schemas& s = schemas();
  constexpr Hint none = Hint::none;
  constexpr Hint read_only = Hint::read_only;
  constexpr Hint destructive = Hint::destructive;
  // A braced return copies each ToolInfo into the vector, listing included; the pointers to
  // schemas survive that because they point outside the table.
  return {
      // core
      tool("get_server_info",
           "Check the connection to Brisvale: server version and the permissions this token has.",
           none, s.no_arguments),
      tool("get_app_status",
           "Whether a Brisvale meeting is running right now, and whether it is paused. Needs the "
           "live:read permission.",
           none, s.no_arguments),
      // meetings
      tool("get_meetings",
           "List the user's Brisvale meetings, newest first, with optional date range and title "
           "filter. Returns ids for the other meeting tools.",
           read_only, s.get_meetings_args),
      tool("get_meeting_details",
           "Details of one meeting: title, start and end time, number of transcript lines, "
           "whether it has a summary, and its participants.",
           read_only, s.meeting_id_args),
      tool("get_meeting_transcription",
           "Transcript of a past meeting, one page at a time (up to 500 lines / about 8k tokens). "
           "Pass next_after_seq back as after_seq for the next page.",
           read_only, s.transcript_args),
      tool("get_meeting_summary", "The AI summary of a past meeting (Markdown), if one was made.",
           read_only, s.meeting_id_args),
      tool("get_meeting_participants",
           "People in one meeting: the user, named speakers, and other participants Brisvale "
           "knows about.",
           read_only, s.meeting_id_args),
      tool("search_meetings",
           "Search the user's meetings by words (keyword) or by meaning (semantic). Returns "
           "matching meetings with a short snippet. Needs meetings:read and transcripts:read.",
           read_only, s.search_args),
      // live
      tool("get_active_meetings",
           "The meeting Brisvale is recording right now, if any: its id, whether it is paused, "
           "and the last transcript seq.",
           read_only, s.no_arguments),
      tool("get_live_transcription",
           "New lines of a live meeting after a seq, without waiting. Use wait_for_transcript to "
           "wait for new lines instead of calling this in a loop.",
           read_only, s.live_args),
      tool("wait_for_transcript",
           "Wait for new lines of a live meeting (long poll, up to 45 s). Returns as soon as there "
           "are lines after after_seq, or the meeting pauses, resumes or ends. Call again with "
           "next_after_seq to keep following.",
           read_only, s.wait_args),
      // modes
      tool("list_modes", "List the user's Brisvale modes: built-in modes and their own.", read_only,
           s.no_arguments),
      tool("get_mode", "One mode: its instructions, attached files and connected folders.",
           read_only, s.mode_id_args),
      tool("read_mode_file",
           "Read the text of a file attached to a mode (up to 200,000 characters).", read_only,
           s.file_id_args),
      tool("create_mode",
           "Create a new mode with a name and instructions. The user sees a notice in Brisvale.",
           none, s.create_mode_args),
      tool("update_mode",
           "Change the name, instructions or category of one of the user's own modes. The user "
           "sees a notice in Brisvale.",
           none, s.update_mode_args),
      tool("delete_mode",
           "Delete one of the user's own modes and its files. The user sees a notice in "
           "Brisvale.",
           destructive, s.mode_id_args),
      tool("create_mode_note",
           "Add a Markdown note to a mode as a new file. The user sees a notice in Brisvale.", none,
           s.note_args),
      tool("attach_file_to_mode",
           "Attach a file from this computer to a mode. The user sees a notice in Brisvale. "
           "Secret, system and app-data paths are refused.",
           none, s.path_args),
      tool("remove_file_from_mode",
           "Remove a file from a mode. The user sees a notice in Brisvale.", destructive,
           s.file_id_args),
      tool("connect_folder_to_mode",
           "Connect a folder from this computer to a mode so its files are indexed. The user sees "
           "a notice in Brisvale. One folder at a time. Secret, system and app-data folders are "
           "refused.",
           none, s.path_args),
      tool("disconnect_folder_from_mode",
           "Disconnect a folder from a mode. The user sees a notice in Brisvale.", destructive,
           s.folder_id_args),
      tool("set_meeting_mode",
           "Choose the mode Brisvale uses for the current or next meeting. The user sees a notice "
           "in Brisvale.",
           none, s.mode_id_args),
      // recording
      tool("get_recording_state",
           "Whether Brisvale is recording, paused or stopped, and the live meeting id.", read_only,
           s.no_arguments),
      tool("start_meeting",
           "Start recording a meeting in Brisvale, like pressing Start. The user sees a notice in "
           "Brisvale.",
           none, s.start_args),
      tool("stop_meeting",
           "Stop the live meeting, like pressing Stop; the summary is made as usual. The user sees "
           "a notice in Brisvale.",
           destructive, s.meeting_args),
      tool("pause_meeting",
           "Pause the live meeting: no audio is transcribed until it is resumed. The user sees a "
           "notice in Brisvale.",
           none, s.meeting_args),
      tool("resume_meeting", "Resume a paused meeting. The user sees a notice in Brisvale.", none,
           s.meeting_args),
      // calendar
      tool("list_calendar_events",
           "Upcoming events in the user's Google Calendar (up to 60 days ahead, at most 31 days "
           "per call).",
           read_only, s.list_args),
      tool("create_calendar_event",
           "Create an event in the user's Google Calendar with a popup reminder. No attendees are "
           "invited. The user sees a notice with Undo in Brisvale.",
           none, s.create_args),
      tool("delete_calendar_event",
           "Delete a calendar event that this assistant created. The user sees a notice in "
           "Brisvale.",
           destructive, s.event_id_args),
  };
}

}  // namespace

// The vector is complete before the pointer is set and is not changed afterwards, so readers need
// no lock. Do not add entries to it later: growth would move the ToolInfo objects that find has
// handed out pointers to.
const std::vector<ToolInfo>& all() {
  static const std::vector<ToolInfo>* const tools =
      new std::vector<ToolInfo>(build());  // lives to the process's end
  return *tools;
}

// Walks the table from the start and compares whole names, so "Get_Mode" finds nothing. The
// pointer returned refers into the shared table and stays valid to the end of the process; the
// caller must not free it.
const ToolInfo* find(std::string_view name) {
  const std::vector<ToolInfo>& tools = all();
  const auto found =
      std::ranges::find_if(tools, [name](const ToolInfo& info) { return info.name == name; });
  return found != tools.end() ? &*found : nullptr;
}

}  // namespace mcp_server::tools::catalogue
