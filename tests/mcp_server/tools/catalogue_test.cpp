// The tool catalogue as AI clients read it: names, descriptions, annotations
// and input schemas.
#include "mcp_server/tools/catalogue.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

namespace mcp_catalogue_test {
namespace {

namespace catalogue = mcp_server::tools::catalogue;
using catalogue::Hint;
using nlohmann::json;

// One expected catalogue entry. The table below is compared with the catalogue index by index, so
// a tool added in the middle of the catalogue needs its entry at the same place here, or each
// later tool is reported as wrong too.
struct Expected {
  std::string_view name;
  // Hint::none means that the listed form has no annotations at all.
  Hint hint;
  // Compared in full, so changing a single word in the catalogue means changing it here as well.
  std::string_view description;
};

// Every tool, in registration order.
constexpr Expected expected_tools[] = {
    {"get_server_info", Hint::none,
     "Check the connection to Brisvale: server version and the permissions this token has."},
    {"get_app_status", Hint::none,
     "Whether a Brisvale meeting is running right now, and whether it is paused. Needs the "
     "live:read permission."},
    {"get_meetings", Hint::read_only,
     "List the user's Brisvale meetings, newest first, with optional date range and title "
     "filter. Returns ids for the other meeting tools."},
    {"get_meeting_details", Hint::read_only,
     "Details of one meeting: title, start and end time, number of transcript lines, whether it "
     "has a summary, and its participants."},
    {"get_meeting_transcription", Hint::read_only,
     "Transcript of a past meeting, one page at a time (up to 500 lines / about 8k tokens). Pass "
     "next_after_seq back as after_seq for the next page."},
    {"get_meeting_summary", Hint::read_only,
     "The AI summary of a past meeting (Markdown), if one was made."},
    {"get_meeting_participants", Hint::read_only,
     "People in one meeting: the user, named speakers, and other participants Brisvale knows "
     "about."},
    {"search_meetings", Hint::read_only,
     "Search the user's meetings by words (keyword) or by meaning (semantic). Returns matching "
     "meetings with a short snippet. Needs meetings:read and transcripts:read."},
    {"get_active_meetings", Hint::read_only,
     "The meeting Brisvale is recording right now, if any: its id, whether it is paused, and the "
     "last transcript seq."},
    {"get_live_transcription", Hint::read_only,
     "New lines of a live meeting after a seq, without waiting. Use wait_for_transcript to wait "
     "for new lines instead of calling this in a loop."},
    {"wait_for_transcript", Hint::read_only,
     "Wait for new lines of a live meeting (long poll, up to 45 s). Returns as soon as there are "
     "lines after after_seq, or the meeting pauses, resumes or ends. Call again with "
     "next_after_seq to keep following."},
    {"list_modes", Hint::read_only,
     "List the user's Brisvale modes: built-in modes and their own."},
    {"get_mode", Hint::read_only,
     "One mode: its instructions, attached files and connected folders."},
    {"read_mode_file", Hint::read_only,
     "Read the text of a file attached to a mode (up to 200,000 characters)."},
    {"create_mode", Hint::none,
     "Create a new mode with a name and instructions. The user sees a notice in Brisvale."},
    {"update_mode", Hint::none,
     "Change the name, instructions or category of one of the user's own modes. The user sees a "
     "notice in Brisvale."},
    {"delete_mode", Hint::destructive,
     "Delete one of the user's own modes and its files. The user sees a notice in Brisvale."},
    {"create_mode_note", Hint::none,
     "Add a Markdown note to a mode as a new file. The user sees a notice in Brisvale."},
    {"attach_file_to_mode", Hint::none,
     "Attach a file from this computer to a mode. The user sees a notice in Brisvale. Secret, "
     "system and app-data paths are refused."},
    {"remove_file_from_mode", Hint::destructive,
     "Remove a file from a mode. The user sees a notice in Brisvale."},
    {"connect_folder_to_mode", Hint::none,
     "Connect a folder from this computer to a mode so its files are indexed. The user sees a "
     "notice in Brisvale. One folder at a time. Secret, system and app-data folders are refused."},
    {"disconnect_folder_from_mode", Hint::destructive,
     "Disconnect a folder from a mode. The user sees a notice in Brisvale."},
    {"set_meeting_mode", Hint::none,
     "Choose the mode Brisvale uses for the current or next meeting. The user sees a notice in "
     "Brisvale."},
    {"get_recording_state", Hint::read_only,
     "Whether Brisvale is recording, paused or stopped, and the live meeting id."},
    {"start_meeting", Hint::none,
     "Start recording a meeting in Brisvale, like pressing Start. The user sees a notice in "
     "Brisvale."},
    {"stop_meeting", Hint::destructive,
     "Stop the live meeting, like pressing Stop; the summary is made as usual. The user sees a "
     "notice in Brisvale."},
    {"pause_meeting", Hint::none,
     "Pause the live meeting: no audio is transcribed until it is resumed. The user sees a "
     "notice in Brisvale."},
    {"resume_meeting", Hint::none, "Resume a paused meeting. The user sees a notice in Brisvale."},
    {"list_calendar_events", Hint::read_only,
     "Upcoming events in the user's Google Calendar (up to 60 days ahead, at most 31 days per "
     "call)."},
    {"create_calendar_event", Hint::none,
     "Create an event in the user's Google Calendar with a popup reminder. No attendees are "
     "invited. The user sees a notice with Undo in Brisvale."},
    {"delete_calendar_event", Hint::destructive,
     "Delete a calendar event that this assistant created. The user sees a notice in Brisvale."},
};

TEST(mcp_catalogue, names_hints_and_descriptions) {
  const auto& tools = catalogue::all();
  // Has to stop the test on a mismatch: the loop runs to tools.size() but also indexes
  // expected_tools, so a longer catalogue would read past the end of the array.
  ASSERT_EQ(tools.size(), std::size(expected_tools));
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const Expected& want = expected_tools[i];
    // Names the tool in each failure below, since an index alone would not say which entry is
    // meant.
    SCOPED_TRACE(want.name);
    EXPECT_EQ(tools[i].name, want.name);
    EXPECT_EQ(tools[i].hint, want.hint);
    EXPECT_EQ(tools[i].description, want.description);
    // Compares addresses, so find must return the entry inside the catalogue and not a copy with
    // equal contents. It also catches a repeated name: one lookup cannot return the addresses of
    // two entries.
    EXPECT_EQ(catalogue::find(want.name), &tools[i]);
  }
  // The lookup is exact: a capital letter is enough to miss, and an unknown or empty name gives
  // nullptr and not a default entry.
  EXPECT_EQ(catalogue::find("Get_meetings"), nullptr);
  EXPECT_EQ(catalogue::find(""), nullptr);
}

// Rebuilds the listed form from the entry's own fields, so it checks how the parts are put
// together; the names, hints and texts themselves are checked against the table above.
TEST(mcp_catalogue, listed_form_carries_at_most_one_hint) {
  for (const catalogue::ToolInfo& tool : catalogue::all()) {
    SCOPED_TRACE(tool.name);
    // These three members are in each listed tool. As the whole object is compared at the end, one
    // member too many fails just as a missing one does.
    json expected = {{"name", tool.name},
                     {"description", tool.description},
                     {"inputSchema", *tool.input_schema}};
    // A tool has a single hint value, so at most one of these two conditions holds. get_meetings
    // gets {"readOnlyHint": true}, delete_mode gets {"destructiveHint": true}, and create_mode
    // gets no annotations key, not an empty object.
    if (tool.hint == Hint::read_only) expected["annotations"] = {{"readOnlyHint", true}};
    if (tool.hint == Hint::destructive) expected["annotations"] = {{"destructiveHint", true}};
    EXPECT_EQ(tool.listed, expected);
  }
}

// Checks the shape that all schemas share, which also covers the tools whose full schema is not
// spelled out in the cases further down.
TEST(mcp_catalogue, every_schema_is_an_object_schema_of_its_record) {
  for (const catalogue::ToolInfo& tool : catalogue::all()) {
    SCOPED_TRACE(tool.name);
    const json& schema = *tool.input_schema;
    // Asserted because at() below throws on a value that is not an object.
    ASSERT_TRUE(schema.is_object());
    EXPECT_EQ(schema.at("type"), "object");
    // A title or description is unwanted at the top level only. The descriptions of single fields
    // sit under properties and are not touched by this check.
    EXPECT_FALSE(schema.contains("title"));
    EXPECT_FALSE(schema.contains("description"));
    const json& properties = schema.at("properties");
    ASSERT_TRUE(properties.is_object());
    // Required fields are properties, each named once.
    std::set<std::string> required;
    // A schema whose fields are all optional, such as that of get_meetings, has no required
    // member. The empty array as default lets the loop run zero times instead of failing.
    for (const json& name : schema.value("required", json::array())) {
      EXPECT_TRUE(properties.contains(name.get<std::string>())) << name;
      // insert() returns false in second when the name is already in the set, which is how a field
      // listed twice is found.
      EXPECT_TRUE(required.insert(name.get<std::string>()).second) << name;
    }
    // Tools without arguments, such as get_server_info, have an empty properties object and no
    // $schema in the expected schemas below, so at() would throw for them.
    if (!properties.empty()) {
      EXPECT_EQ(schema.at("$schema"), "https://json-schema.org/draft/2020-12/schema");
    }
  }
}

// Looks a schema up by tool name for the comparison below. An unknown name is reported and
// answered with a null value, so the test goes on to the next case instead of dereferencing
// nullptr.
const json& schema_of(std::string_view tool) {
  const catalogue::ToolInfo* info = catalogue::find(tool);
  EXPECT_NE(info, nullptr) << tool;
  // Static because the function returns a reference; a local value would be gone by the time the
  // caller compares it.
  static const json none;
  return info != nullptr ? *info->input_schema : none;
}

// Spells out complete schemas for a few tools, chosen so that each kind of field appears: required
// and optional text, signed and unsigned integers, and fields with and without a description.
TEST(mcp_catalogue, schemas_of_chosen_records) {
  const std::string draft = "https://json-schema.org/draft/2020-12/schema";
  struct Case {
    std::string_view tool;
    json expected;
  };
  // An optional field has two types, such as ["string","null"], and is absent from required. The
  // unsigned integers carry "minimum": 0, while int64 and int32 carry none. Ranges like 1-50 for
  // limit stand in the description alone, so the schema does not hold a client to them. In the
  // nested braces, a list made up of pairs that start with a text becomes an object, and other
  // lists, such as {"mode_id", "path"}, become arrays. Member order is ignored in the comparison,
  // but array order counts: required must read title, start, end.
  const Case cases[] = {
      {"get_server_info", {{"type", "object"}, {"properties", json::object()}}},
      {"list_modes", {{"type", "object"}, {"properties", json::object()}}},
      // Two texts, the first without a description.
      {"attach_file_to_mode",
       {{"$schema", draft},
        {"type", "object"},
        {"properties",
         {{"mode_id", {{"type", "string"}}},
          {"path", {{"type", "string"}, {"description", "Absolute path on this computer."}}}}},
        {"required", {"mode_id", "path"}}}},
      // Optional texts and counts only: nothing required.
      {"get_meetings",
       {{"$schema", draft},
        {"type", "object"},
        {"properties",
         {{"since",
           {{"type", {"string", "null"}},
            {"description",
             "Only meetings on or after this day (YYYY-MM-DD) or time (RFC 3339)."}}},
          {"until",
           {{"type", {"string", "null"}},
            {"description", "Only meetings before this day (YYYY-MM-DD) or time (RFC 3339)."}}},
          {"title_contains",
           {{"type", {"string", "null"}},
            {"description", "Only meetings whose title contains this text (case-insensitive)."}}},
          {"limit",
           {{"type", {"integer", "null"}},
            {"format", "uint"},
            {"minimum", 0},
            {"description", "How many to return, newest first (1-50, default 20)."}}},
          {"offset",
           {{"type", {"integer", "null"}},
            {"format", "uint"},
            {"minimum", 0},
            {"description", "Skip this many results (for the next page)."}}}}}}},
      // Signed and unsigned 64-bit integers.
      {"wait_for_transcript",
       {{"$schema", draft},
        {"type", "object"},
        {"properties",
         {{"meeting_id",
           {{"type", "string"}, {"description", "The live meeting id from get_active_meetings."}}},
          {"after_seq",
           {{"type", {"integer", "null"}},
            {"format", "int64"},
            {"description",
             "Wait for lines after this seq (next_after_seq from the previous answer). Omit to "
             "start from the first line."}}},
          {"timeout_seconds",
           {{"type", {"integer", "null"}},
            {"format", "uint64"},
            {"minimum", 0},
            {"description",
             "Longest wait in seconds (1-45, default 30). Returns earlier when lines arrive or "
             "the meeting pauses, resumes or ends."}}}}},
        {"required", {"meeting_id"}}}},
      // Required fields in declaration order, a 32-bit integer, a line break.
      {"create_calendar_event",
       {{"$schema", draft},
        {"type", "object"},
        {"properties",
         {{"title", {{"type", "string"}, {"description", "Event title (1-200 characters)."}}},
          {"start",
           {{"type", "string"},
            {"description",
             "Start: RFC 3339 (2026-12-03T15:00:00+05:00) or local time on this computer "
             "(2026-12-03T15:00)."}}},
          {"end",
           {{"type", "string"},
            {"description",
             "End, same formats as start. Must be after start, at most 24 hours later."}}},
          {"time_zone",
           {{"type", {"string", "null"}},
            {"description",
             "IANA time zone, for example \"Asia/Karachi\". Start and end without an offset are "
             "read in\nthis zone. Default: this computer's zone."}}},
          {"description",
           {{"type", {"string", "null"}},
            {"description", "Optional description (max 4,000 characters)."}}},
          {"reminder_minutes",
           {{"type", {"integer", "null"}},
            {"format", "int32"},
            {"description", "Popup reminder this many minutes before (0-1440, default 10)."}}}}},
        {"required", {"title", "start", "end"}}}},
      // Optional texts without descriptions after a required one.
      {"update_mode",
       {{"$schema", draft},
        {"type", "object"},
        {"properties",
         {{"mode_id",
           {{"type", "string"},
            {"description",
             "Id of one of the user's own modes (built-in modes cannot be edited)."}}},
          {"name", {{"type", {"string", "null"}}}},
          {"prompt", {{"type", {"string", "null"}}}},
          {"category", {{"type", {"string", "null"}}}}}},
        {"required", {"mode_id"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // Compares whole schemas, so a new field, a changed description or a field that turns optional
    // shows up here for these tools. A misspelt tool name fails twice: in the lookup, and again as
    // null against the expected object.
    EXPECT_EQ(schema_of(c.tool), c.expected);
  }
}

}  // namespace
}  // namespace mcp_catalogue_test
