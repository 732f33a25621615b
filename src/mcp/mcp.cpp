/*
 * Words a refused image analysis: a 429 whose body is {"error":"quota"} ends in "): quota", while
 * a body that is not such a record is quoted whole.
 */
#include "mcp/mcp.h"

#include "core/http_client.h"
#include "core/utf8.h"

namespace mcp {

std::string image_analyze_failure(int status, std::optional<std::string_view> body) {
  const std::string text = core::utf8::to_valid(body.value_or(std::string_view()));
  const Result<BackendErrorResponse> record = core::json::read_text<BackendErrorResponse>(text);
  const std::string& reason = record.has_value() ? record->error : text;
  return "Image analyze failed (" + core::http_client::status_text(status) + "): " + reason;
}

}  // namespace mcp
