// Meeting feedback: POST "/api/ai/feedback" with four ratings and a comment.
//
// The body: {"comment", "conversation_id", "ratings": {"accuracy", "helpfulness",
// "relevance", "speed"}}, every key present (null for what was not given). The
// request goes out on the chat client with a limit of 30 s for the whole
// exchange, so a back end that never answers cannot hold the call open. Failures:
// the back-end client's text, the token's text, "Network error: {}" (no reply
// head in time), net_error::server_error_text for a status outside 200..299.
//
// Threads: any coroutine.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace api::client::feedback {

inline constexpr std::chrono::seconds feedback_limit{30};

struct Feedback {
  std::string conversation_id;
  std::optional<std::uint8_t> helpfulness;
  std::optional<std::uint8_t> accuracy;
  std::optional<std::uint8_t> relevance;
  std::optional<std::uint8_t> speed;
  std::optional<std::string> comment;
};

std::string feedback_body(const Feedback& feedback);

boost::asio::awaitable<Status> submit_meeting_feedback(Feedback feedback);

}  // namespace api::client::feedback
