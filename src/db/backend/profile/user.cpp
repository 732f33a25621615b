/*
 * Changes a user's name and avatar at the back end. avatar_form builds a multipart body from the
 * picture and update_user_avatar posts it; the name change and the avatar removal send small JSON
 * objects through patch_user. Requests pass through send_with_token, which adds the bearer token
 * and returns a reply of whatever status, and read_reply then turns a refusal into an error or
 * parses the body. The form is built in a separate step, so a malformed MIME type is reported
 * before a request exists.
 */
#include "db/backend/profile/user.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/url.h"
#include "core/utf8.h"

namespace db::backend::profile::user {
namespace {

namespace http = core::http_client;

struct AvatarUploadResponse {
  std::string avatar_url;
};
constexpr auto json_record(core::json::Tag<AvatarUploadResponse>) {
  return core::json::record<AvatarUploadResponse>(
      "AvatarUploadResponse", core::json::field<&AvatarUploadResponse::avatar_url>("avatar_url"));
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    // The cast matters where char is signed: isalnum is undefined for most negative values, and
    // bytes of non-ASCII text would be negative.
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

// "type/subtype" followed by "; name=value" parameters (value a token or a
// quoted string without control characters).
Status check_mime(std::string_view mime) {
  const auto refuse = [mime] {
    return error("Failed to create multipart part: failed to parse mime type \"" +
                 core::utf8::to_valid(mime) + "\"");
  };
  const std::size_t semicolon = mime.find(';');
  const std::string_view essence = mime.substr(0, semicolon);
  const std::size_t slash = essence.find('/');
  // Spaces around the essence are not trimmed: "image/png" passes, while "image" has no slash and
  // "image/png ; a=b" leaves a space at the end of the subtype, so both are refused.
  if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) ||
      !is_token(essence.substr(slash + 1))) {
    return refuse();
  }
  std::string_view rest = semicolon == std::string_view::npos ? "" : mime.substr(semicolon);
  // At the top of each round rest starts with ';', which is why one character can be dropped
  // unseen. "image/png;" enters with ";" alone, leaves a parameter without '=' and is refused.
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ';'
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t next = rest.find(';');
    const std::string_view parameter = rest.substr(0, next);
    const std::size_t eq = parameter.find('=');
    if (eq == std::string_view::npos || !is_token(parameter.substr(0, eq))) return refuse();
    const std::string_view value = parameter.substr(eq + 1);
    // The size test keeps a lone quote from counting as both ends. avatar_form writes the type
    // unescaped into a header line, which a CR or LF inside a quoted value would end early.
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
                        std::none_of(value.begin(), value.end(), [](char c) {
                          return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                        });
    if (!quoted && !is_token(value)) return refuse();
    rest = next == std::string_view::npos ? "" : rest.substr(next);
  }
  return {};
}

// Keeps the name inside its quoted header parameter, which a quote or line break would end:
// a"b.png becomes a%22b.png. Other bytes, '%' included, pass unchanged.
std::string escape_filename(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

// Callers pass the id raw; it is encoded here and must not be encoded before.
std::string path_of(std::string_view user_id) {
  return "/api/users/" + core::url::encode_component(user_id);
}

// Sends `request` with the bearer token; the reply on any status.
boost::asio::awaitable<Result<http::Response>> send_with_token(const BackendClient& client,
                                                               http::Request request) {
  Result<std::string> token = co_await client.access_token();
  if (!token.has_value()) co_return error(std::move(token).error());
  // Appended to the headers the caller set, so callers leave Authorization out of theirs.
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  http::Outcome<http::Response> sent = co_await client.client().send(std::move(request));
  if (!sent.has_value()) {
    // The status arrived although the body could not be read. For a refusal that is enough, and
    // read_reply reports it; with a success status the missing body counts as a send failure.
    if (sent.error().stage == http::Stage::body && sent.error().status &&
        !http::is_success(*sent.error().status)) {
      http::Response refused;
      refused.status = *sent.error().status;
      co_return refused;  // an unreadable refusal body counts as empty
    }
    co_return error(send_failure_text(sent.error()));
  }
  co_return std::move(*sent);
}

// The status is checked before parsing, since a refusal need not have the shape of T. url serves
// only the text of a decode error.
template <class T>
Result<T> read_reply(const http::Response& response, const std::string& url) {
  if (!http::is_success(response.status)) {
    return error("API error " + http::status_text(response.status) + ": " +
                 core::utf8::to_valid(response.body));
  }
  Result<T> reply = core::json::read_text<T>(response.body);
  if (!reply.has_value()) {
    return error("Failed to parse response: " + http::decode_error(url, reply.error()).describe());
  }
  return reply;
}

boost::asio::awaitable<Result<types::BackendUser>> patch_user(const BackendClient& client,
                                                              std::string user_id,
                                                              std::string body) {
  http::Request request;
  request.method = "PATCH";
  request.url = client.base_url() + path_of(user_id);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  // The request is moved into the send, so the address is copied first for read_reply.
  const std::string url = request.url;
  Result<http::Response> response = co_await send_with_token(client, std::move(request));
  if (!response.has_value()) co_return error(std::move(response).error());
  co_return read_reply<types::BackendUser>(*response, url);
}

}  // namespace

// content_type and body carry the same boundary and belong together; a body sent with another
// form's content type could not be split into its parts.
Result<AvatarForm> avatar_form(const std::vector<std::uint8_t>& bytes, std::string_view filename,
                               std::string_view mime_type) {
  BV_TRY(check_mime(mime_type));
  BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> random, core::crypto::random_bytes(12));
  // 12 random bytes give 24 hex digits, 33 characters with the prefix, within multipart's limit of
  // 70. The picture is not searched for the boundary; the randomness is what makes a match
  // improbable.
  const std::string boundary = "brisvale-" + core::encoding::hex_encode(random);
  AvatarForm form;
  form.content_type = "multipart/form-data; boundary=" + boundary;
  form.body = "--" + boundary + "\r\n";
  form.body += "Content-Disposition: form-data; name=\"avatar\"; filename=\"" +
               escape_filename(filename) + "\"\r\n";
  form.body += "Content-Type: " + std::string(mime_type) + "\r\n\r\n";
  // The bytes go in raw, zero bytes included, since the string keeps its own length. The CRLF
  // after them belongs to the closing delimiter and not to the picture, and the final "--" marks
  // the end of the last part.
  form.body.append(bytes.begin(), bytes.end());
  form.body += "\r\n--" + boundary + "--\r\n";
  return form;
}

boost::asio::awaitable<Result<std::string>> update_user_avatar(const BackendClient& client,
                                                               std::string user_id,
                                                               AvatarForm form) {
  http::Request request;
  request.method = "POST";
  request.url = client.base_url() + path_of(user_id) + "/avatar";
  request.headers = {{"Content-Type", form.content_type}};
  request.body = std::move(form.body);
  const std::string url = request.url;
  Result<http::Response> response = co_await send_with_token(client, std::move(request));
  if (!response.has_value()) co_return error(std::move(response).error());
  Result<AvatarUploadResponse> reply = read_reply<AvatarUploadResponse>(*response, url);
  if (!reply.has_value()) co_return error(std::move(reply).error());
  co_return std::move(reply->avatar_url);
}

boost::asio::awaitable<Result<types::BackendUser>> update_user_name(const BackendClient& client,
                                                                    std::string user_id,
                                                                    std::string display_name) {
  // Built with the writer and not by joining strings, so that quotes and backslashes in the name
  // are escaped.
  core::json::Writer writer;
  writer.begin_object();
  writer.key("display_name");
  writer.string(display_name);
  writer.end_object();
  std::string body = writer.take();
  co_return co_await patch_user(client, std::move(user_id), std::move(body));
}

boost::asio::awaitable<Result<types::BackendUser>> remove_user_avatar(const BackendClient& client,
                                                                      std::string user_id) {
  // The key is sent with an explicit null instead of being left out; with no input in the text,
  // nothing needs escaping.
  std::string body = R"({"avatar_url":null})";
  co_return co_await patch_user(client, std::move(user_id), std::move(body));
}

}  // namespace db::backend::profile::user
