// The back-end commands of the interface:
//   get_backend_url        answers the process's back-end base URL (synchronous)
//   get_cloud_user_info    looks a user up by Google account id and answers
//                          {"user": {avatar_url, email, id, is_active, name}} (keys in
//                          that order; avatar_url null when there is none)
//   start_meeting_session  opens a meeting session at the back end, starts indexing
//                          that meeting (meeting_indexer.h) and answers {wsUrl,
//                          meetingSessionToken, meetingId}; the interface opens the
//                          speech-to-text socket itself
//   end_meeting_session    stops the indexer (before the request, so the slot is empty
//                          even when the back end then fails) and closes the session
//
// Each runs as a task on the async runtime (an async row of the command table); the
// error texts are those of the back-end client (db/backend/backend.h), unchanged. A
// start that fails leaves the indexer as it was. Neither meeting command emits.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "db/backend/backend.h"

namespace db::backend::commands {

struct CloudUser {
  std::optional<std::string> avatar_url;
  std::string email;
  std::string id;
  bool is_active = false;
  std::string name;
  bool operator==(const CloudUser&) const = default;
};
constexpr auto json_record(core::json::Tag<CloudUser>) {
  using core::json::field;
  return core::json::record<CloudUser>(
      "CloudUser", field<&CloudUser::avatar_url>("avatar_url"), field<&CloudUser::email>("email"),
      field<&CloudUser::id>("id"), field<&CloudUser::is_active>("is_active"),
      field<&CloudUser::name>("name"));
}

struct CloudUserInfo {
  CloudUser user;
  bool operator==(const CloudUserInfo&) const = default;
};
constexpr auto json_record(core::json::Tag<CloudUserInfo>) {
  return core::json::record<CloudUserInfo>("CloudUserInfo",
                                           core::json::field<&CloudUserInfo::user>("user"));
}

struct StartMeetingSessionResponse {
  std::string ws_url;
  std::string meeting_session_token;
  std::string meeting_id;
  bool operator==(const StartMeetingSessionResponse&) const = default;
};
constexpr auto json_record(core::json::Tag<StartMeetingSessionResponse>) {
  using core::json::field;
  return core::json::record<StartMeetingSessionResponse>(
      "StartMeetingSessionResponse", field<&StartMeetingSessionResponse::ws_url>("wsUrl"),
      field<&StartMeetingSessionResponse::meeting_session_token>("meetingSessionToken"),
      field<&StartMeetingSessionResponse::meeting_id>("meetingId"));
}

// The speech-to-text socket's address: the first "https://" of the base URL
// becomes "wss://", then the first "http://" "ws://", every trailing "/" goes
// and "/api/ai/stt/stream" is appended (a port, path or query stays).
std::string stt_stream_url(std::string_view base_url);

// get_backend_url: the base URL of the process's back-end client, the same text on
// every call; the client's own error text when it could not be built.
Result<std::string> get_backend_url();

// The same for a given client (or its creation error).
Result<std::string> get_backend_url_with(
    const Result<std::shared_ptr<const BackendClient>>& backend);

// The command (argument googleId), on the process's back-end client.
boost::asio::awaitable<Result<CloudUserInfo>> get_cloud_user_info(std::string google_id);

// The same on a given client (or its creation error).
boost::asio::awaitable<Result<CloudUserInfo>> get_cloud_user_info_with(
    Result<std::shared_ptr<const BackendClient>> backend, std::string google_id);

// The meeting commands on the process's back-end client (end: argument meetingId).
boost::asio::awaitable<Result<StartMeetingSessionResponse>> start_meeting_session();
boost::asio::awaitable<Status> end_meeting_session(std::string meeting_id);

// The same on a given client (or its creation error).
boost::asio::awaitable<Result<StartMeetingSessionResponse>> start_meeting_session_with(
    Result<std::shared_ptr<const BackendClient>> backend);
boost::asio::awaitable<Status> end_meeting_session_with(
    Result<std::shared_ptr<const BackendClient>> backend, std::string meeting_id);

}  // namespace db::backend::commands
