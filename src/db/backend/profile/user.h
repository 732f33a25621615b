// The signed-in user's profile at the back end: the avatar picture and the
// display name. Each request follows the back-end client's convention
// (db/backend/backend.h): the client's base URL, its bearer token (its tagged
// text ends the request unchanged), a send failure logged and answered with the
// net_error text. The user id goes into the path as one percent-encoded segment.
//
// Failures after the send: a status outside 200..299 gives "API error {status}:
// {body}" ("API error 404 Not Found: ..."; an unreadable body counts as empty);
// a 2xx body that does not read as the reply gives "Failed to parse response: {}".
//
// Threads: any coroutine; nothing is held across a request.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/backend/backend.h"
#include "db/backend/types.h"

namespace db::backend::profile::user {

// A multipart/form-data body with one part named "avatar".
struct AvatarForm {
  std::string content_type;  // "multipart/form-data; boundary=..."
  std::string body;
};

// The form for a picture. A MIME type that is not "type/subtype" with optional
// parameters (RFC 9110 tokens, no control characters) fails with "Failed to
// create multipart part: {}". Quotes, CR and LF in the file name are sent
// percent-encoded.
Result<AvatarForm> avatar_form(const std::vector<std::uint8_t>& bytes, std::string_view filename,
                               std::string_view mime_type);

// POST /api/users/{id}/avatar: the reply's `avatar_url`.
boost::asio::awaitable<Result<std::string>> update_user_avatar(const BackendClient& client,
                                                               std::string user_id,
                                                               AvatarForm form);

// PATCH /api/users/{id} {"display_name": name}: the reply as BackendUser.
boost::asio::awaitable<Result<types::BackendUser>> update_user_name(const BackendClient& client,
                                                                    std::string user_id,
                                                                    std::string display_name);

// PATCH /api/users/{id} {"avatar_url": null}: the reply as BackendUser.
boost::asio::awaitable<Result<types::BackendUser>> remove_user_avatar(const BackendClient& client,
                                                                      std::string user_id);

}  // namespace db::backend::profile::user
