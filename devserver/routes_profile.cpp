// The signed-in user's profile: a new avatar picture (multipart, one part named
// "avatar") and changes of the display name or the avatar. A caller may change
// only its own account; any other id is answered as unknown.
#include <nlohmann/json.hpp>

#include "devserver/detail/routes.h"

namespace devserver::detail {
namespace {

// Resolves the account named in the path and checks that it belongs to the caller. On failure the
// error is a finished reply the handler can return as it is. On success the caller gets a copy of
// the user, so changes reach the store only through put_user.
std::expected<User, Scripted> own_account(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return std::unexpected(caller.error());
  const User* user = c.store.find_user(c.params.at(0));
  if (user == nullptr || user->id != *caller) {
    return std::unexpected(error_reply(404, "user_not_found", "User not found"));
  }
  return *user;
}

// Takes only the file name from the multipart body and derives the avatar's address from it; the
// picture's bytes are not stored here.
Scripted upload_avatar(Context& c) {
  auto user = own_account(c);
  if (!user.has_value()) return user.error();
  const std::string& body = c.request.body;
  const std::size_t named = body.find("name=\"avatar\"");
  // The search starts at the avatar part's name, so a filename that appears earlier in the body is
  // not picked up. If the name was not found, this search starts past the end and fails as well.
  const std::size_t file = body.find("filename=\"", named);
  if (named == std::string::npos || file == std::string::npos) {
    return error_reply(400, "invalid_request", "Expected one part named avatar");
  }
  // The marker filename=" is 10 characters long, so start is the first character of the name:
  // filename="me.png" gives me.png.
  const std::size_t start = file + 10;
  const std::string filename = body.substr(start, body.find('"', start) - start);
  user->avatar_url =
      c.base_url + "/avatars/" + percent_encode(user->id) + "/" + percent_encode(filename);
  nlohmann::ordered_json reply;
  // The reply must be filled before put_user, because the user is moved from there.
  reply["avatar_url"] = *user->avatar_url;
  (void)c.store.put_user(std::move(*user));
  return json_reply(200, reply);
}

// Applies the members it understands and ignores the rest. {"display_name": "Ann", "avatar_url":
// null} renames the user and removes the avatar.
Scripted patch_user(Context& c) {
  auto user = own_account(c);
  if (!user.has_value()) return user.error();
  const auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  if (const auto name = body->find("display_name"); name != body->end() && name->is_string()) {
    user->display_name = name->get<std::string>();
  }
  // Only an explicit null has an effect here; a new picture's address is set by upload_avatar.
  if (const auto avatar = body->find("avatar_url"); avatar != body->end() && avatar->is_null()) {
    user->avatar_url.reset();
  }
  // Rendered before the user is moved into the store.
  nlohmann::ordered_json reply = user_json(*user);
  (void)c.store.put_user(std::move(*user));
  return json_reply(200, reply);
}

nlohmann::ordered_json language_options() {
  return nlohmann::ordered_json::array(
      {{{"code", "en"}, {"label", "English"}, {"recommended", true}},
       {{"code", "de"}, {"label", "Deutsch"}, {"recommended", false}}});
}

// Serves both GET and PATCH. Nothing is saved: a PATCH gets its own values echoed back, and the
// next GET answers "en" again.
Scripted preferences(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  nlohmann::ordered_json reply;
  reply["transcription_language"] = "en";
  reply["output_language"] = "en";
  if (c.request.method == "PATCH") {
    const auto body = json_object_body(c);
    if (!body.has_value()) return body.error();
    for (const char* key : {"transcription_language", "output_language"}) {
      // A missing or non-string value leaves the default set above.
      if (const auto found = body->find(key); found != body->end() && found->is_string()) {
        reply[key] = *found;
      }
    }
  }
  reply["transcription_options"] = language_options();
  reply["output_options"] = language_options();
  return json_reply(200, reply);
}

// Analytics stays off: no analytics service is configured.
Scripted analytics_config(Context& c) {
  // The answer is the same for everyone, yet the caller must still be signed in.
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  return json_reply(200, {{"enabled", false}});
}

}  // namespace

void add_profile_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "/api/users/me/preferences", preferences});
  routes.push_back({"PATCH", "/api/users/me/preferences", preferences});
  routes.push_back({"GET", "/api/users/me/analytics-config", analytics_config});
  routes.push_back({"POST", "/api/users/{}/avatar", upload_avatar});
  routes.push_back({"PATCH", "/api/users/{}", patch_user});
}

}  // namespace devserver::detail
