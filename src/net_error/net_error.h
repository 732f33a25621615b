// The user-facing texts for requests that failed on the wire, and for failed
// back-end replies that carry no record of their own. Every subsystem that
// talks to a peer shows these texts unchanged; the interface reads their
// leading tag ("[TIMEOUT] ", "[NETWORK] ").
//
// Pure functions: any thread, no blocking, no logging, no state. Callers that
// want the underlying error in the log write it themselves first.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.h"

namespace net_error {

inline constexpr std::string_view timeout_text =
    "[TIMEOUT] The request timed out. Please check your internet connection and try again.";
inline constexpr std::string_view unreachable_text =
    "[NETWORK] Couldn't reach the server. Please check your internet connection.";
inline constexpr std::string_view request_failed_text =
    "[NETWORK] Network request failed. Please check your internet connection.";
inline constexpr std::string_view other_text =
    "[NETWORK] A network error occurred. Please try again.";

// The first that holds: a time limit ran out (timeout_text); the connection
// could not be established: name resolution, TCP or TLS (unreachable_text); the
// request failed while it was sent or its response head awaited
// (request_failed_text); anything else: building, body, decoding (other_text).
std::string friendly_reqwest_error(const core::http_client::Error& error);

// The generic back-end error reply of the chat stream and the feedback request:
// when `body` (nothing: it could not be read) is one JSON object whose member
// `error` is a string, that string unchanged; otherwise "Server error ({}): {}"
// with the status text ("500 Internal Server Error") and the body, or
// "Unknown server error" for a body that could not be read. A key given twice
// counts with its last value.
std::string server_error_text(int status, std::optional<std::string_view> body);

}  // namespace net_error
