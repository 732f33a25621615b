/*
 * Answers requests from a table of routes that create() joins once out of the catalogue and the
 * given bodies. create() leaves that table sorted by name, and find() depends on the order for its
 * binary search, which get_tool() and call_tool() both use. handle() picks the answer by method
 * name and hands "tools/call" to call_tool(), which checks the params, finds the route and runs
 * its body. Errors found on the way are returned as RpcError values in the variant.
 */
#include "mcp_server/tools/handler.h"

#include <algorithm>
#include <utility>

#include "logging/logging.h"

namespace mcp_server::tools {

std::shared_ptr<const BrisvaleMcp> BrisvaleMcp::create(App app, std::span<const ToolEntry> bodies) {
  std::vector<Route> routes;
  routes.reserve(bodies.size());
  for (const ToolEntry& entry : bodies) {
    // The route keeps this pointer and no copy, so the catalogue entry has to outlive the handler.
    const catalogue::ToolInfo* info = catalogue::find(entry.name);
    if (info == nullptr) {
      logging::write("[MCP] tool {} has no catalogue entry; not offered", entry.name);
      continue;
    }
    // A linear scan, because routes is not sorted until the loop is done. With catalogued bodies
    // a, b, a the table ends up with two routes, and a runs the third body.
    const auto same =
        std::ranges::find_if(routes, [info](const Route& route) { return route.info == info; });
    if (same != routes.end()) {
      same->call = entry.call;
    } else {
      routes.push_back(Route{.info = info, .call = entry.call});
    }
  }
  std::ranges::sort(routes, {}, [](const Route& route) { return route.info->name; });
  // The constructor is private, which std::make_shared could not reach, hence the plain new.
  return std::shared_ptr<const BrisvaleMcp>(new BrisvaleMcp(std::move(app), std::move(routes)));
}

nlohmann::json BrisvaleMcp::get_info() const {
  nlohmann::json info = nlohmann::json::object();
  info["capabilities"] = {{"tools", nlohmann::json::object()}};
  info["instructions"] = std::string(instructions);
  info["serverInfo"] = {{"name", std::string(server_name)}, {"version", app_.version}};
  return info;
}

const BrisvaleMcp::Route* BrisvaleMcp::find(std::string_view name) const {
  // lower_bound gives the first route whose name is not less than `name`, which may be a different
  // tool: with routes b and d, asking for c lands on d, and the equality test turns that into
  // null. Asking for e lands on end(), so that test has to come before the dereference.
  const auto found = std::ranges::lower_bound(routes_, name, {},
                                              [](const Route& route) { return route.info->name; });
  return found != routes_.end() && found->info->name == name ? &*found : nullptr;
}

std::optional<nlohmann::json> BrisvaleMcp::get_tool(std::string_view name) const {
  const Route* route = find(name);
  if (route == nullptr) return std::nullopt;
  return route->info->listed;
}

std::variant<nlohmann::json, RpcError> BrisvaleMcp::call_tool(
    const nlohmann::json& params, const auth::AuthedClient* client) const {
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    return RpcError{.code = invalid_params_code, .message = "invalid params: missing tool name"};
  }
  const Route* route = find(name->get_ref<const std::string&>());
  if (route == nullptr) {
    return RpcError{.code = invalid_params_code, .message = std::string(tool_not_found_text)};
  }
  // A null "arguments" counts as absent, so the body gets null in both cases. The static object
  // lets the conditional below pick between two existing values without copying the arguments.
  static const nlohmann::json no_arguments;  // null
  const auto arguments = params.find("arguments");
  const bool given = arguments != params.end() && !arguments->is_null();
  if (given && !arguments->is_object()) {
    return RpcError{.code = invalid_params_code,
                    .message = "invalid params: arguments must be an object"};
  }
  const Answer answer =
      route->call(given ? *arguments : no_arguments, Request{.app = app_, .client = client});
  if (const auto* failure = std::get_if<RpcError>(&answer)) return *failure;
  return std::get<ToolResult>(answer).to_json();
}

std::variant<nlohmann::json, RpcError> BrisvaleMcp::handle(std::string_view method,
                                                           const nlohmann::json& params,
                                                           const auth::AuthedClient* client) const {
  if (method == "ping") return nlohmann::json::object();
  if (method == "tools/list") {
    nlohmann::json tools = nlohmann::json::array();
    for (const Route& route : routes_) tools.push_back(route.info->listed);
    return nlohmann::json{{"tools", std::move(tools)}};
  }
  if (method == "tools/call") {
    if (!params.is_object()) {
      return RpcError{.code = invalid_params_code, .message = "invalid params: missing tool name"};
    }
    return call_tool(params, client);
  }
  return RpcError{.code = method_not_found_code, .message = std::string(method_not_found_text)};
}

}  // namespace mcp_server::tools
