#include "db/backend/commands.h"

#include <utility>

#include "db/backend/meeting_indexer.h"

namespace db::backend::commands {

boost::asio::awaitable<Result<CloudUserInfo>> get_cloud_user_info(std::string google_id) {
  Result<std::shared_ptr<const BackendClient>> client = backend();
  co_return co_await get_cloud_user_info_with(std::move(client), std::move(google_id));
}

boost::asio::awaitable<Result<CloudUserInfo>> get_cloud_user_info_with(
    Result<std::shared_ptr<const BackendClient>> backend, std::string google_id) {
  if (!backend.has_value()) co_return error(std::move(backend).error());
  Result<types::BackendUser> user =
      co_await (*backend)->get_user_by_google_id(std::move(google_id));
  if (!user.has_value()) co_return error(std::move(user).error());
  CloudUserInfo info;
  info.user.avatar_url = std::move(user->avatar_url);
  info.user.email = std::move(user->email);
  info.user.id = std::move(user->id);
  info.user.is_active = user->is_active;
  info.user.name = std::move(user->display_name);
  co_return info;
}

std::string stt_stream_url(std::string_view base_url) {
  std::string url(base_url);
  if (const std::size_t at = url.find("https://"); at != std::string::npos) {
    url.replace(at, 8, "wss://");
  }
  if (const std::size_t at = url.find("http://"); at != std::string::npos) {
    url.replace(at, 7, "ws://");
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/api/ai/stt/stream";
}

boost::asio::awaitable<Result<StartMeetingSessionResponse>> start_meeting_session() {
  Result<std::shared_ptr<const BackendClient>> client = backend();
  co_return co_await start_meeting_session_with(std::move(client));
}

boost::asio::awaitable<Status> end_meeting_session(std::string meeting_id) {
  Result<std::shared_ptr<const BackendClient>> client = backend();
  co_return co_await end_meeting_session_with(std::move(client), std::move(meeting_id));
}

boost::asio::awaitable<Result<StartMeetingSessionResponse>> start_meeting_session_with(
    Result<std::shared_ptr<const BackendClient>> backend) {
  if (!backend.has_value()) co_return error(std::move(backend).error());
  Result<types::MeetingSession> session = co_await (*backend)->start_meeting();
  if (!session.has_value()) co_return error(std::move(session).error());
  std::string meeting_id = session->meeting_id;
  co_await meeting_indexer::start_for_meeting(std::move(meeting_id));
  StartMeetingSessionResponse response;
  response.ws_url = stt_stream_url((*backend)->base_url());
  response.meeting_session_token = std::move(session->meeting_session_token);
  response.meeting_id = std::move(session->meeting_id);
  co_return response;
}

boost::asio::awaitable<Status> end_meeting_session_with(
    Result<std::shared_ptr<const BackendClient>> backend, std::string meeting_id) {
  co_await meeting_indexer::stop();
  if (!backend.has_value()) co_return error(std::move(backend).error());
  co_return co_await (*backend)->end_meeting(std::move(meeting_id));
}

Result<std::string> get_backend_url_with(
    const Result<std::shared_ptr<const BackendClient>>& backend) {
  if (!backend.has_value()) return error(backend.error());
  return (*backend)->base_url();
}

Result<std::string> get_backend_url() { return get_backend_url_with(backend()); }

}  // namespace db::backend::commands
