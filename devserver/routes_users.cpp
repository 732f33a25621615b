// Users: the lookup by Google id, the account-status check behind session
// validation, and account deletion.
#include <nlohmann/json.hpp>

#include "devserver/detail/routes.h"

namespace devserver::detail {
namespace {

Scripted user_by_google_id(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const User* user = c.store.find_user_by_google_id(c.params.at(0));
  if (user == nullptr) return error_reply(404, "user_not_found", "User not found");
  return json_reply(200, user_json(*user));
}

// The account-status check: a caller may ask only about its own account, and
// any other id is answered as unknown, so a client holding a stale user id sees
// 404 just as it would for a deleted account.
Scripted user_status(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const User* user = c.store.find_user(c.params.at(0));
  if (user == nullptr || user->id != *caller)
    return error_reply(404, "user_not_found", "User not found");
  nlohmann::ordered_json body;
  body["id"] = user->id;
  body["is_active"] = user->is_active;
  return json_reply(200, body);
}

Scripted delete_me(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  c.store.delete_user(*caller);
  nlohmann::ordered_json body;
  body["deleted"] = true;
  return json_reply(200, body);
}

}  // namespace

void add_user_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "/api/users/by-google/{}", user_by_google_id});
  routes.push_back({"GET", "/api/users/{}/status", user_status});
  routes.push_back({"DELETE", "/api/users/me", delete_me});
}

}  // namespace devserver::detail
