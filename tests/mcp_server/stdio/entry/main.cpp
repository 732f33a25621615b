// The bridge's process mode alone, as the executable's entry runs it: for tests
// that speak to a real process through its standard streams without building
// the whole application. Exits 3 when "--mcp-stdio" is not among the arguments.
#include <csignal>
#include <string>
#include <vector>

#include "mcp_server/stdio.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  mcp_server::stdio::run_if_requested(args);
  return 3;
}
