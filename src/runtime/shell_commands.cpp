#include "runtime/shell_commands.h"

namespace runtime::shell_commands {

ipc_command::RawBytes probe_ipc_transport() {
  return ipc_command::RawBytes{std::vector<std::uint8_t>(probe_bytes, 0)};
}

std::string get_app_version() { return BRISVALE_VERSION; }

void get_crash_reporting_config() {}

}  // namespace runtime::shell_commands
