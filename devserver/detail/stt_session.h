// One connection of the speech-to-text stand-in, after the HTTP upgrade request
// was read: the handshake (selecting "brisvale-meeting"), the token check, then
// frames in and turn messages out until either side closes.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/devserver.h"
#include "devserver/stt_stand_in.h"

namespace devserver::detail {

// Answers the meeting id of a live (started, not ended) meeting whose session
// token this is.
using LiveMeeting = std::function<std::optional<std::string>(std::string_view token)>;

boost::asio::awaitable<void> serve_stt(
    boost::beast::tcp_stream stream,
    boost::beast::http::request<boost::beast::http::string_body> request, SttStandIn& stand_in,
    LiveMeeting live_meeting);

}  // namespace devserver::detail
