#include "mcp_server/pipe.h"

#include "core/paths.h"

namespace mcp_server::pipe {

Result<std::filesystem::path> dir(const core::env::Env& env) {
  const auto data = core::paths::data_home(env);
  if (!data.has_value()) return error(std::string(no_data_folder_text));
  return *data / core::paths::app_identifier / "mcp";
}

Result<std::string> name(const core::env::Env& env) {
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, dir(env));
  return (folder / socket_file_name).string();
}

}  // namespace mcp_server::pipe
