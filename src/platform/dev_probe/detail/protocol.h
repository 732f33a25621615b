// The probe's wire lines: reading one request and writing the answers.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform::dev_probe::detail {

enum class Op { labels, eval, snapshot };

struct Request {
  Op op = Op::labels;
  std::string label;   // eval and snapshot
  std::string script;  // eval
};

// One request line (without its newline). Errors: "the request is not JSON",
// "the request is not an object", "unknown op `x`", "missing field `label`" ...
Result<Request> parse_request(std::string_view line);

// {"ok":true,<key>:<value_json>} and {"ok":false,"error":text}, each with a newline.
std::string ok_line(std::string_view key, std::string_view value_json);
std::string error_line(std::string_view text);

}  // namespace platform::dev_probe::detail
