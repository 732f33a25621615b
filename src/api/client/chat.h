// The chat stream's request: POST the chat body to the back end and hand back
// the response as soon as its head has arrived, whatever its status, for the
// stream reader (api/chat/stream.h) to read.
//
// Threads: any coroutine; resumes on its own executor. Cancelling the awaiting
// coroutine abandons the request in flight.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/http_stream.h"

namespace api::client::chat {

inline constexpr std::string_view chat_stream_path = "/api/ai/chat/stream";

// "Content-Type: application/json", "Authorization: Bearer {token}", "Accept:
// text/event-stream", on the chat client (api/client/http.h), with no time limit.
// A client that could not be built fails as a request that could not be built.
boost::asio::awaitable<core::http_stream::Outcome<core::http_stream::Response>>
send_chat_stream_request(std::string url, std::string token, std::string body);

}  // namespace api::client::chat
