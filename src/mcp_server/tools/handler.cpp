#include "mcp_server/tools/handler.h"

#include <nlohmann/json.hpp>

namespace mcp_server::tools {

std::shared_ptr<const BrisvaleMcp> BrisvaleMcp::create(std::string version) {
  return std::shared_ptr<const BrisvaleMcp>(new BrisvaleMcp(std::move(version)));
}

nlohmann::json BrisvaleMcp::get_info() const {
  nlohmann::json info = nlohmann::json::object();
  info["capabilities"] = {{"tools", nlohmann::json::object()}};
  info["instructions"] = std::string(instructions);
  info["serverInfo"] = {{"name", std::string(server_name)}, {"version", version_}};
  return info;
}

std::variant<nlohmann::json, RpcError> BrisvaleMcp::handle(std::string_view method,
                                                           const nlohmann::json& params,
                                                           const auth::AuthedClient& client) const {
  (void)params;
  (void)client;  // read by the tool bodies, none of which exists yet
  if (method == "ping") return nlohmann::json::object();
  if (method == "tools/list") return nlohmann::json{{"tools", nlohmann::json::array()}};
  if (method == "tools/call") {
    return RpcError{.code = invalid_params_code, .message = std::string(tool_not_found_text)};
  }
  return RpcError{.code = method_not_found_code, .message = std::string(method_not_found_text)};
}

}  // namespace mcp_server::tools
