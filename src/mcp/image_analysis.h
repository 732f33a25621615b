// The image-analysis command: POST the interface's base64 image and prompt to
// "/api/ai/image/analyze" with the bearer token and answer {"description"}.
// Failures, in order: "Empty image_base64", the back-end client's text, the
// token's text, "Image-analyze network error: {}" (no reply head within 150 s),
// image_analyze_failure() for a refused status, "Failed to parse image-analyze
// response: {}", "Image analyze returned empty description".
//
// Threads: an asynchronous command; any coroutine.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace mcp {

struct ImageAnalysis {
  std::string description;
  bool operator==(const ImageAnalysis&) const = default;
};
constexpr auto json_record(core::json::Tag<ImageAnalysis>) {
  return core::json::record<ImageAnalysis>(
      "BackendImageAnalysisResponse",
      core::json::field<&ImageAnalysis::description>("description"));
}

boost::asio::awaitable<Result<ImageAnalysis>> understand_image_mcp(std::string image_base64,
                                                                   std::string prompt);

}  // namespace mcp
