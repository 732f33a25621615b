// The nine permissions an outside AI client can hold, in their fixed order, with
// whether the settings screen ticks each one for a new client. A client holds
// exactly the scopes stored for it: nothing here fills in defaults. The tools
// check the scopes they need against AuthedClient::scopes (mcp_server/auth.h).
//
// Pure data and computation: any thread, no blocking, nothing fails.
#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mcp_server::scopes {

inline constexpr std::string_view meetings_read = "meetings:read";
inline constexpr std::string_view transcripts_read = "transcripts:read";
inline constexpr std::string_view summaries_read = "summaries:read";
inline constexpr std::string_view live_read = "live:read";
inline constexpr std::string_view modes_read = "modes:read";
inline constexpr std::string_view calendar_read = "calendar:read";
inline constexpr std::string_view modes_write = "modes:write";
inline constexpr std::string_view recording_control = "recording:control";
inline constexpr std::string_view calendar_write = "calendar:write";

struct ScopeInfo {
  std::string_view name;
  bool default_on = false;  // ticked for a new client on the settings screen
};

// The table, in its order: reading scopes first, then the ones that change things.
inline constexpr std::array<ScopeInfo, 9> table = {{
    {meetings_read, true},
    {transcripts_read, true},
    {summaries_read, true},
    {live_read, true},
    {modes_read, true},
    {calendar_read, true},
    {modes_write, false},
    {recording_control, false},
    {calendar_write, false},
}};

// The table's names that equal (exactly) at least one requested text, in table
// order and without repeats; unknown names, repeats and the requested order are
// ignored. The form every stored scope list has.
std::vector<std::string> reduce(std::span<const std::string> requested);

// Whether `held` holds `scope` exactly.
bool holds(std::span<const std::string> held, std::string_view scope);

}  // namespace mcp_server::scopes
