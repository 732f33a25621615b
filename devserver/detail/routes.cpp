/*
 * Turns a request into a scripted reply: dispatch walks one route table, fills the context with
 * the path's decoded parameters and calls the handler of the first route that fits both path and
 * method. The remaining functions are building blocks for such handlers: request checks, reply
 * builders, readers for chat-style JSON, and text encoders. The checks return either a value or a
 * finished error reply, so a handler can pass the failure straight back. Apart from the route
 * table, built once, nothing here keeps state between requests.
 */
#include "devserver/detail/routes.h"

#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>

namespace devserver::detail {
namespace {

// Empty segments are kept: "/a/b" gives "", "a", "b", and "/a/" gives "", "a", "", so a trailing
// slash makes a different path. The views point into the argument's buffer and must not outlive
// it.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // The bound is inclusive so that a path ending in a slash still yields its last, empty segment;
  // substr at size() is valid.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    segments.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// Returns -1 for a non-digit, since 0 is a valid result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Registration order is matching order: where two patterns fit the same path and method, the
// earlier one wins.
std::vector<Route> build_routes() {
  std::vector<Route> routes;
  add_user_routes(routes);
  add_auth_routes(routes);
  add_session_routes(routes);
  add_page_routes(routes);
  add_ai_routes(routes);
  add_summary_routes(routes);
  add_profile_routes(routes);
  add_calendar_routes(routes);
  add_update_routes(routes);
  return routes;
}

}  // namespace

// The table is built on the first call, and initialisation of a local static is thread-safe.
const std::vector<Route>& all_routes() {
  static const std::vector<Route> routes = build_routes();
  return routes;
}

// "{}" takes exactly one non-empty segment; other segments must be equal byte for byte, without
// decoding.
bool match_pattern(std::string_view pattern, std::string_view path,
                   std::vector<std::string>& params) {
  const auto want = split_segments(pattern);
  const auto got = split_segments(path);
  if (want.size() != got.size()) return false;
  std::vector<std::string> found;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "{}") {
      if (got[i].empty()) return false;
      // Decoding comes after splitting, so an encoded slash stays inside its parameter: "x%2Fy" is
      // one value, "x/y".
      found.push_back(percent_decode(got[i]));
    } else if (want[i] != got[i]) {
      return false;
    }
  }
  // Assigned only on a full match, so a failed attempt leaves the caller's vector as it was.
  params = std::move(found);
  return true;
}

Scripted dispatch(Context& context) {
  bool path_known = false;
  for (const Route& route : all_routes()) {
    std::vector<std::string> params;
    if (!match_pattern(route.pattern, context.request.path, params)) continue;
    if (route.method != context.request.method) {
      // Keep looking, because a later route may have the same path with the right method; the flag
      // only decides between 405 and 404 at the end.
      path_known = true;
      continue;
    }
    context.params = std::move(params);
    return route.handler(context);
  }
  if (path_known) return error_reply(405, "method_not_allowed", "Method not allowed");
  return error_reply(404, "not_found", "No route for " + context.request.path);
}

Scripted json_reply(int status, const nlohmann::ordered_json& body) {
  Scripted reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = body.dump();
  return reply;
}

// The message goes out under both "error" and "message", with the machine-readable code beside it.
Scripted error_reply(int status, std::string_view code, std::string_view message) {
  nlohmann::ordered_json body;
  body["error"] = message;
  body["code"] = code;
  body["message"] = message;
  return json_reply(status, body);
}

Scripted html_reply(int status, std::string body) {
  Scripted reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  reply.body = std::move(body);
  return reply;
}

Scripted redirect_reply(std::string location) {
  Scripted reply;
  reply.status = 302;
  reply.headers = {{"Location", std::move(location)}, {"Content-Type", "text/plain"}};
  return reply;
}

std::expected<std::string, Scripted> authenticate(const Context& context) {
  const auto header = context.request.header("Authorization");
  constexpr std::string_view scheme = "Bearer ";
  // The scheme is matched case-sensitively, and the size test rejects a header with nothing after
  // "Bearer ".
  if (!header || !header->starts_with(scheme) || header->size() == scheme.size())
    return std::unexpected(error_reply(401, "missing_token", "Missing bearer token"));
  const std::string_view token = std::string_view(*header).substr(scheme.size());
  auto user = context.store.check_access_token(token);
  if (!user.has_value()) {
    if (user.error() == TokenFault::expired)
      return std::unexpected(error_reply(401, "token_expired", "Access token expired"));
    return std::unexpected(error_reply(401, "invalid_token", "Invalid access token"));
  }
  return std::move(user).value();
}

std::expected<nlohmann::ordered_json, Scripted> json_object_body(const Context& context) {
  // With exceptions turned off, malformed or empty input comes back as a discarded value and ends
  // in the 400 below.
  auto body = nlohmann::ordered_json::parse(context.request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return std::unexpected(error_reply(400, "invalid_request", "Body must be a JSON object"));
  return body;
}

// Content may be a plain string or an array of parts; text parts are joined without a separator
// and other parts are skipped. Any other shape gives an empty string.
std::string message_text(const nlohmann::ordered_json& message) {
  if (!message.is_object()) return {};
  const auto content = message.find("content");
  if (content == message.end()) return {};
  if (content->is_string()) return content->get<std::string>();
  std::string text;
  if (content->is_array()) {
    for (const auto& part : *content) {
      if (part.is_object() && part.value("type", std::string()) == "text" &&
          part.contains("text") && part["text"].is_string()) {
        text += part["text"].get<std::string>();
      }
    }
  }
  return text;
}

std::size_t tool_result_count(const nlohmann::ordered_json& messages) {
  if (!messages.is_array()) return 0;
  std::size_t count = 0;
  for (const auto& message : messages) {
    if (message.is_object() && message.value("role", std::string()) == "tool") ++count;
  }
  return count;
}

bool offers_tool(const nlohmann::ordered_json& body, std::string_view name) {
  const auto tools = body.find("tools");
  if (tools == body.end() || !tools->is_array()) return false;
  for (const auto& tool : *tools) {
    // These tests must come first: operator[] on a const object requires the key to exist.
    if (tool.is_object() && tool.contains("function") && tool["function"].is_object() &&
        tool["function"].value("name", std::string()) == name)
      return true;
  }
  return false;
}

std::expected<LoopbackParams, Scripted> loopback_params(const Request& request) {
  LoopbackParams params;
  const auto port = request.query("port");
  const auto state = request.query("state");
  const auto challenge = request.query("code_challenge");
  if (!port || !state || !challenge || state->empty() || challenge->empty())
    return std::unexpected(
        error_reply(400, "invalid_request", "port, state and code_challenge are required"));
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
  // The end check rejects trailing characters such as "80x", and the range check must precede the
  // narrowing cast: 65616 would otherwise become 80.
  if (ec != std::errc{} || end != port->data() + port->size() || value == 0 || value > 65535)
    return std::unexpected(error_reply(400, "invalid_request", "port must be 1 to 65535"));
  params.port = static_cast<std::uint16_t>(value);
  params.state = *state;
  params.code_challenge = *challenge;
  return params;
}

std::string consent_page_url(const Context& context, CodeFlow flow, const LoopbackParams& params,
                             std::string_view login_hint) {
  // State and challenge are encoded because a raw "&" or "=" in them would change how the query
  // splits.
  std::string url = context.base_url + "/oauth/consent?flow=" + std::string(code_flow_name(flow)) +
                    "&port=" + std::to_string(params.port) +
                    "&state=" + percent_encode(params.state) +
                    "&code_challenge=" + percent_encode(params.code_challenge);
  if (!login_hint.empty()) url += "&login_hint=" + percent_encode(login_hint);
  return url;
}

// A malformed or cut-off escape is copied literally, so "%zz" stays "%zz". Output is not scanned
// again: "%2541" becomes "%41", not "A".
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own increment passes the percent sign. For "%41" the
        // byte is 4 * 16 + 1 = 65, "A".
        i += 2;
        continue;
      }
    }
    out += plus_is_space && text[i] == '+' ? ' ' : text[i];
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Bytes from 0x80 up may be negative as char, which would make the shift below index outside
    // the digits table.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    }
  }
  return out;
}

// Each input character is replaced once, so the ampersands of inserted entities are not escaped
// again. Both quote kinds are covered, for attribute values in either style.
std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string rfc3339(std::int64_t unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // UTC, as the literal "Z" in the format promises; 0 gives "1970-01-01T00:00:00Z".
  gmtime_r(&t, &tm);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buffer, n);
}

nlohmann::ordered_json user_json(const User& user) {
  nlohmann::ordered_json j;
  j["id"] = user.id;
  j["email"] = user.email;
  j["display_name"] = user.display_name;
  // A missing avatar is sent as an explicit null, so the key is present for every user.
  j["avatar_url"] = user.avatar_url ? nlohmann::ordered_json(*user.avatar_url) : nullptr;
  j["is_active"] = user.is_active;
  return j;
}

}  // namespace devserver::detail
