// The update back end: the policy for a platform, architecture and running
// version. The stand-in never offers a newer version on its own, so the
// application it serves stays quiet about updates; a test or a harness that
// wants an update offered queues the answer it needs for "/updates/policy".
#include <nlohmann/json.hpp>

#include "devserver/detail/routes.h"

namespace devserver::detail {
namespace {

Scripted update_policy(Context& c) {
  const auto platform = c.request.query("platform");
  const auto arch = c.request.query("arch");
  const auto version = c.request.query("currentVersion");
  if (!platform || !arch || !version || platform->empty() || arch->empty() || version->empty()) {
    return error_reply(400, "invalid_request", "platform, arch and currentVersion are required");
  }
  nlohmann::ordered_json reply;
  reply["updateAvailable"] = false;
  reply["latestVersion"] = *version;
  reply["mandatory"] = false;
  reply["silent"] = false;
  reply["notes"] = "";
  reply["currentVersion"] = *version;
  reply["downloadUrl"] = nullptr;
  reply["reloginRequiredVersion"] = nullptr;
  return json_reply(200, reply);
}

}  // namespace

void add_update_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "/updates/policy", update_policy});
}

}  // namespace devserver::detail
