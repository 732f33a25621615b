// The two back-end requests about a meeting that the interface makes through
// the host: the meeting summary written from the transcript (generate_summary)
// and the resolution of who is who in the conversation
// (resolve_discourse_identities). Both are thin, authenticated proxies: the
// body goes to the back end with the user's bearer token on a client of its own
// with a 180 s limit, and its JSON answer comes back unread. An answer is read
// up to 16 MiB; of an error answer only the first 64 KiB are read, and its first
// 500 characters are shown.
//
// Threads: coroutines for the async runtime; calls are independent and may
// overlap. Nothing is kept between calls.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace meeting_pi::summary {

inline constexpr std::chrono::seconds request_limit{180};
inline constexpr std::size_t answer_limit = 16 * 1024 * 1024;
inline constexpr std::size_t error_read_limit = 64 * 1024;
inline constexpr std::size_t error_shown_chars = 500;

struct SummaryInput {
  std::string transcriptions;
  std::optional<std::string> speaker_name;
  std::optional<std::string> output_language;
  std::optional<std::map<std::string, std::string>> cluster_names;
  std::optional<std::vector<std::string>> expected_participants;
};

// The body of "/api/ai/summary/generate": every key present, null when absent.
nlohmann::json summary_body(const SummaryInput& input);

// The back end's summary answer as compact JSON text. `limit`: the time for
// the whole request (tests shorten it).
boost::asio::awaitable<Result<std::string>> generate_summary(
    SummaryInput input, std::chrono::milliseconds limit = request_limit);
// The back end's answer to `request`, sent unchanged to "/api/ai/discourse/resolve".
boost::asio::awaitable<Result<nlohmann::json>> resolve_discourse_identities(
    nlohmann::json request, std::chrono::milliseconds limit = request_limit);

// The IPC command bodies ("summaryPrompt" is read and not used).
boost::asio::awaitable<Result<std::string>> generate_summary_command(
    std::string transcriptions, std::optional<std::string> speaker_name,
    std::optional<std::string> summary_prompt, std::optional<std::string> output_language,
    std::optional<std::map<std::string, std::string>> cluster_names,
    std::optional<std::vector<std::string>> expected_participants);
boost::asio::awaitable<Result<nlohmann::json>> resolve_discourse_identities_command(
    nlohmann::json request);

}  // namespace meeting_pi::summary
