/*
 * Translates between wire lines and values for the serving thread. Parsing checks the JSON first,
 * then the op, then the fields that op needs, and stops at the first problem with a text fit for
 * error_line(). It holds no state.
 */
#if BRISVALE_DEV_BUILD
#include "platform/dev_probe/detail/protocol.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace platform::dev_probe::detail {

namespace {

Result<std::string> string_field(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return error(fmt::format("missing field `{}`", key));
  if (!found->is_string()) return error(fmt::format("field `{}` is not a string", key));
  return found->get<std::string>();
}

}  // namespace

Result<Request> parse_request(std::string_view line) {
  // With exceptions turned off, bad input comes back as a discarded value, tested next.
  const nlohmann::json doc = nlohmann::json::parse(line, nullptr, false);
  if (doc.is_discarded()) return error(std::string("the request is not JSON"));
  if (!doc.is_object()) return error(std::string("the request is not an object"));
  Result<std::string> op = string_field(doc, "op");
  if (!op.has_value()) return error(op.error());
  Request request;
  // `labels` returns before the label is looked for, as it concerns no single webview.
  if (*op == "labels") {
    request.op = Op::labels;
    return request;
  }
  if (*op == "eval") {
    request.op = Op::eval;
  } else if (*op == "snapshot") {
    request.op = Op::snapshot;
  } else {
    return error(fmt::format("unknown op `{}`", *op));
  }
  Result<std::string> label = string_field(doc, "label");
  if (!label.has_value()) return error(label.error());
  request.label = std::move(*label);
  if (request.op == Op::eval) {
    Result<std::string> script = string_field(doc, "script");
    if (!script.has_value()) return error(script.error());
    request.script = std::move(*script);
  }
  return request;
}

// `value_json` is inserted as it stands, so it must already be valid JSON on one line: key `value`
// with `2` gives {"ok":true,"value":2}.
std::string ok_line(std::string_view key, std::string_view value_json) {
  return fmt::format("{{\"ok\":true,{}:{}}}\n", nlohmann::json(key).dump(), value_json);
}

// Invalid UTF-8 in `text` is replaced rather than making dump() throw.
std::string error_line(std::string_view text) {
  nlohmann::json out{{"ok", false}, {"error", text}};
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace platform::dev_probe::detail
#endif
