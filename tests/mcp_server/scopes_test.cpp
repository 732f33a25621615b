// Scope reduction: every requested list becomes table names in table order,
// without repeats or unknown names.
#include "mcp_server/scopes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(mcp_scopes, reduce_keeps_known_names_in_table_order) {
  struct Case {
    const char* name;
    std::vector<std::string> requested;
    std::vector<std::string> kept;
  };
  // In the first case "meetings:write" is the unknown name, however plausible it looks; the
  // repeated "meetings:read" is kept once and moves ahead of "modes:write". The reversed case
  // spells out the whole table order, so adding or moving a scope means updating it.
  const Case cases[] = {
      {"repeats, an unknown name and table order",
       {"modes:write", "meetings:read", "meetings:read", "meetings:write"},
       {"meetings:read", "modes:write"}},
      {"nothing requested", {}, {}},
      {"only unknown names", {"admin", ""}, {}},
      {"letter case counts", {"Meetings:Read", "LIVE:READ"}, {}},
      {"no trimming", {" live:read", "live:read "}, {}},
      {"every scope, reversed",
       {"calendar:write", "recording:control", "modes:write", "calendar:read", "modes:read",
        "live:read", "summaries:read", "transcripts:read", "meetings:read"},
       {"meetings:read", "transcripts:read", "summaries:read", "live:read", "modes:read",
        "calendar:read", "modes:write", "recording:control", "calendar:write"}},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since all cases share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mcp_server::scopes::reduce(c.requested), c.kept);
  }
}

// A scope is held only if the whole name is in the list: "live:rea" is a prefix of the held
// "live:read" and still fails, and an empty list holds nothing.
TEST(mcp_scopes, holds_is_an_exact_match) {
  const std::vector<std::string> held = {"meetings:read", "live:read"};
  EXPECT_TRUE(mcp_server::scopes::holds(held, mcp_server::scopes::live_read));
  EXPECT_FALSE(mcp_server::scopes::holds(held, mcp_server::scopes::transcripts_read));
  EXPECT_FALSE(mcp_server::scopes::holds(held, "live:rea"));
  EXPECT_FALSE(mcp_server::scopes::holds({}, mcp_server::scopes::meetings_read));
}

}  // namespace
