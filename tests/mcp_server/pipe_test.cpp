/*
 * Checks that the socket path is built below XDG_DATA_HOME when that is absolute, and below
 * .local/share in HOME otherwise.
 */
#include "mcp_server/pipe.h"

#include <gtest/gtest.h>

#include <string>

#include "core/env.h"

namespace {

TEST(mcp_pipe, socket_location_follows_the_data_folder) {
  struct Case {
    core::env::FakeEnv env;
    std::string expected;
  };
  // The last row sets a relative XDG_DATA_HOME, which counts as unset: the result is the same as
  // with HOME alone.
  Case cases[] = {
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}},
       "/x/data/io.brisvale.brisvale/mcp/mcp.sock"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/io.brisvale.brisvale/mcp/mcp.sock"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/io.brisvale.brisvale/mcp/mcp.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Result<std::string> name = mcp_server::pipe::name(c.env);
    ASSERT_TRUE(name.has_value()) << name.error();
    EXPECT_EQ(*name, c.expected);
  }
}

}  // namespace
