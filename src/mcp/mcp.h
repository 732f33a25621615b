// How a refused image-analysis request reads: the back end's error body and the
// text the request fails with. The image-analysis command builds on this.
//
// Pure functions: any thread, no blocking.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace mcp {

// The body of a refused back-end request: `error`, a string, required.
struct BackendErrorResponse {
  std::string error;
  bool operator==(const BackendErrorResponse&) const = default;
};
constexpr auto json_record(core::json::Tag<BackendErrorResponse>) {
  return core::json::record<BackendErrorResponse>(
      "BackendErrorResponse", core::json::field<&BackendErrorResponse::error>("error"));
}

// "Image analyze failed ({status}): {reason}": the status as "502 Bad Gateway";
// the reason is the record's `error` when the body (nothing: it could not be
// read, which counts as empty) reads as BackendErrorResponse, else the whole
// body text.
std::string image_analyze_failure(int status, std::optional<std::string_view> body);

}  // namespace mcp
