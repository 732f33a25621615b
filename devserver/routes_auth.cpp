// Sign-in and tokens: the token refresh, the database key, the consent URLs of
// the providers and of the Calendar grant, the code exchanges, the Calendar
// connection, the Google access token refresh and the sign-out notice.
#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/encoding.h"
#include "devserver/detail/routes.h"

namespace devserver::detail {
namespace {

// The stand-in Google access token lives as long as Google's do.
constexpr std::int64_t google_access_seconds = 3599;

// A required string member of a request body.
std::expected<std::string, Scripted> string_member(const nlohmann::ordered_json& body,
                                                   std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::unexpected(
        error_reply(400, "invalid_request", "missing field " + std::string(key)));
  return it->get<std::string>();
}

std::optional<CodeFlow> provider_flow(std::string_view provider) {
  if (provider == "google") return CodeFlow::google;
  if (provider == "microsoft") return CodeFlow::microsoft;
  return std::nullopt;
}

Scripted invalid_grant(std::string_view message) {
  return error_reply(400, "invalid_grant", message);
}

bool verifier_matches(std::string_view verifier, std::string_view challenge) {
  const auto digest = core::crypto::sha256(verifier);
  return core::encoding::base64url_encode(std::span<const std::uint8_t>(digest)) == challenge;
}

std::string redirect_uri_for(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

std::int64_t seconds_left(std::int64_t expires_at, std::int64_t now) {
  return expires_at > now ? expires_at - now : 0;
}

// Spends a code and checks it against the flow, the verifier and, for the
// provider and Calendar flows, the redirect URI it was issued for.
std::expected<SignInCode, Scripted> redeem_code(Context& c, const nlohmann::ordered_json& body,
                                                CodeFlow flow) {
  auto code = string_member(body, "code");
  if (!code.has_value()) return std::unexpected(code.error());
  auto verifier = string_member(body, "code_verifier");
  if (!verifier.has_value()) return std::unexpected(verifier.error());
  std::string redirect_uri;
  if (flow != CodeFlow::web) {
    auto uri = string_member(body, "redirect_uri");
    if (!uri.has_value()) return std::unexpected(uri.error());
    redirect_uri = std::move(uri).value();
  }
  auto taken = c.store.take_code(*code);
  if (!taken.has_value() || taken->flow != flow)
    return std::unexpected(invalid_grant("Code expired or already used"));
  if (!verifier_matches(*verifier, taken->code_challenge))
    return std::unexpected(invalid_grant("PKCE verification failed"));
  if (flow != CodeFlow::web && redirect_uri != redirect_uri_for(taken->port))
    return std::unexpected(invalid_grant("redirect_uri does not match"));
  return std::move(taken).value();
}

// The login answer shared by every exchange.
Scripted login(Context& c, const nlohmann::ordered_json& body, CodeFlow flow, bool with_ticket) {
  auto code = redeem_code(c, body, flow);
  if (!code.has_value()) return code.error();
  const User* user = c.store.find_user(code->user_id);
  if (user == nullptr) return invalid_grant("Code expired or already used");
  if (!user->is_active) return error_reply(403, "user_inactive", "User account is inactive");

  const auto& life = c.store.lifetimes();
  auto tokens = c.store.issue_tokens(user->id, life.access_seconds, life.refresh_seconds);
  if (!tokens.has_value()) return error_reply(500, "internal_error", tokens.error());
  const std::int64_t now = c.store.now();
  nlohmann::ordered_json answer;
  answer["access_token"] = tokens->access_token;
  answer["access_expires_in"] = seconds_left(tokens->access_expires_at, now);
  answer["refresh_token"] = tokens->refresh_token;
  answer["refresh_expires_in"] = seconds_left(tokens->refresh_expires_at, now);
  answer["user"] = user_json(*user);
  if (flow == CodeFlow::google) {
    auto google = Store::random_token("google-access");
    if (!google.has_value()) return error_reply(500, "internal_error", google.error());
    answer["google_access_token"] = *google;
    answer["google_access_expires_in"] = google_access_seconds;
  }
  answer["dek"] = user->db_key;
  if (with_ticket) {
    auto ticket = c.store.mint_ticket(user->id);
    if (!ticket.has_value()) return error_reply(500, "internal_error", ticket.error());
    answer["web_session_ticket"] = *ticket;
  }
  return json_reply(200, answer);
}

Scripted refresh(Context& c) {
  auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  auto token = string_member(*body, "refresh_token");
  if (!token.has_value()) return token.error();
  auto issued = c.store.refresh(*token);
  if (!issued.has_value()) {
    if (issued.error() == TokenFault::expired)
      return error_reply(401, "refresh_expired", "Refresh token expired");
    return error_reply(401, "invalid_refresh_token", "Invalid refresh token");
  }
  const std::int64_t now = c.store.now();
  nlohmann::ordered_json answer;
  answer["access_token"] = issued->access_token;
  answer["refresh_token"] = issued->refresh_token;
  answer["access_expires_in"] = seconds_left(issued->access_expires_at, now);
  answer["refresh_expires_in"] = seconds_left(issued->refresh_expires_at, now);
  return json_reply(200, answer);
}

Scripted db_key(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const User* user = c.store.find_user(*caller);
  if (user == nullptr) return error_reply(404, "user_not_found", "User not found");
  nlohmann::ordered_json answer;
  answer["dek"] = user->db_key;
  return json_reply(200, answer);
}

Scripted provider_consent_url(Context& c) {
  const auto flow = provider_flow(c.params.at(0));
  if (!flow) return error_reply(404, "unknown_provider", "Unknown provider");
  const auto params = loopback_params(c.request);
  if (!params.has_value()) return params.error();
  nlohmann::ordered_json answer;
  answer["url"] = consent_page_url(c, *flow, *params, "");
  return json_reply(200, answer);
}

Scripted calendar_consent_url(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const auto params = loopback_params(c.request);
  if (!params.has_value()) return params.error();
  nlohmann::ordered_json answer;
  answer["url"] = consent_page_url(c, CodeFlow::calendar, *params, *caller);
  return json_reply(200, answer);
}

Scripted web_exchange(Context& c) {
  auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  return login(c, *body, CodeFlow::web, true);
}

// A new Google access token for the calendar, as the back end hands one out.
Scripted google_access_answer() {
  auto google = Store::random_token("google-access");
  if (!google.has_value()) return error_reply(500, "internal_error", google.error());
  nlohmann::ordered_json answer;
  answer["google_access_token"] = *google;
  answer["google_access_expires_in"] = google_access_seconds;
  return json_reply(200, answer);
}

// A provider exchange made by the browser sign-in carries its state, and then
// gets a hand-off ticket like the page's own sign-in.
Scripted provider_exchange(Context& c) {
  const auto flow = provider_flow(c.params.at(0));
  if (!flow) return error_reply(404, "unknown_provider", "Unknown provider");
  auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  const auto state = body->find("web_state");
  const bool with_ticket = state != body->end() && state->is_string();
  return login(c, *body, *flow, with_ticket);
}

Scripted calendar_connect(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  auto code = redeem_code(c, *body, CodeFlow::calendar);
  if (!code.has_value()) return code.error();
  if (code->user_id != *caller) return invalid_grant("Code was issued to another account");
  return google_access_answer();
}

// A fresh Google access token for the caller's calendar, as if the back end had
// used the Google refresh token it keeps. Withdrawn Google access is scripted by
// tests (401 with the code "google_refresh_revoked" or "no_google_refresh_token").
Scripted google_token_refresh(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  return google_access_answer();
}

// Sign-out revokes every token of the account, on every device.
Scripted logout(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  auto user_id = string_member(*body, "user_id");
  if (!user_id.has_value()) return user_id.error();
  if (*user_id != *caller)
    return error_reply(403, "forbidden", "user_id does not match the signed-in user");
  c.store.revoke_tokens_of(*caller);
  nlohmann::ordered_json answer;
  answer["logged_out"] = true;
  return json_reply(200, answer);
}

}  // namespace

void add_auth_routes(std::vector<Route>& routes) {
  routes.push_back({"POST", "/api/auth/refresh", refresh});
  routes.push_back({"GET", "/api/auth/db-key", db_key});
  routes.push_back({"POST", "/api/auth/logout", logout});
  routes.push_back({"GET", "/api/auth/google/calendar/consent-url", calendar_consent_url});
  routes.push_back({"POST", "/api/auth/google/calendar/connect", calendar_connect});
  routes.push_back({"POST", "/api/auth/google/refresh-google-token", google_token_refresh});
  // Before the provider rows, whose "{}" would also match "web".
  routes.push_back({"POST", "/api/auth/web/exchange", web_exchange});
  routes.push_back({"GET", "/api/auth/{}/consent-url", provider_consent_url});
  routes.push_back({"POST", "/api/auth/{}/exchange", provider_exchange});
}

}  // namespace devserver::detail
