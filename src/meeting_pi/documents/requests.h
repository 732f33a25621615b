// The host's answer to a worker's document_request line: the path must lie in
// one of the folders of the session's last sync, the file is converted on the
// blocking pool (meeting_pi/documents/documents.h) under a 20 s wait, and the
// worker gets one document_result or host_error line with the request's id.
// At most two conversions run for one session at a time (a conversion that
// outlived its wait still counts until it ends); a further request is
// answered at once with "Meeting Pi is already converting two documents; ask
// again when one is done".
//
// Threads: called on the worker's output thread; each request runs as a task
// of its own on the process's async runtime and returns at once.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace meeting_pi {

class MeetingPiSession;

inline constexpr std::size_t document_path_limit = 4'096;
inline constexpr std::size_t document_result_limit = 7'864'320;
inline constexpr std::size_t conversions_per_session = 2;

struct DocumentRequestOptions {
  // The path check and conversion, run on the blocking pool; none: the
  // documents module's allowed() then convert().
  std::function<Result<nlohmann::json>(const std::string& path, const std::string& kind,
                                       const std::vector<std::filesystem::path>& roots)>
      convert;
  std::chrono::steady_clock::duration wait_limit = std::chrono::seconds(20);
};

// Starts the request's task and returns.
void handle_document_request(const std::shared_ptr<MeetingPiSession>& session,
                             const std::string& id, const nlohmann::json& line);
void handle_document_request(const std::shared_ptr<MeetingPiSession>& session,
                             const std::string& id, const nlohmann::json& line,
                             DocumentRequestOptions options);

}  // namespace meeting_pi
