/*
 * Builds the tool definitions for a model step and checks the step's texts and encoded size. The
 * catalogue is written out in workspace_file_tools through one helper, and select_tools filters a
 * fresh copy of it by name, so names given by a caller can only pick entries, not alter them.
 * tool_names reads names back out of an array of the same shape. Nothing is kept between calls.
 */
#include "meeting_pi/transport/tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace meeting_pi::transport {
namespace {

using nlohmann::json;

struct Param {
  const char* name;
  const char* type;
};

// Wraps one tool as a JSON-schema function definition; additionalProperties is false, so the
// schema admits no arguments beyond `params`.
json tool(const char* name, const char* description, std::initializer_list<Param> params,
          std::initializer_list<const char*> required) {
  json properties = json::object();
  for (const Param& p : params) properties[p.name] = json{{"type", p.type}};
  json parameters{
      {"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  // A tool with no mandatory argument, such as "ls", gets no "required" key at all rather than an
  // empty list.
  if (required.size() > 0) {
    json list = json::array();
    for (const char* r : required) list.push_back(r);
    parameters["required"] = std::move(list);
  }
  return json{
      {"type", "function"},
      {"function", {{"name", name}, {"description", description}, {"parameters", parameters}}}};
}

}  // namespace

json workspace_file_tools() {
  json tools = json::array();
  tools.push_back(tool("read", "Read the attached context document.",
                       {{"path", "string"}, {"offset", "number"}, {"limit", "number"}}, {"path"}));
  tools.push_back(tool("grep", "Search the attached context document.",
                       {{"pattern", "string"},
                        {"path", "string"},
                        {"glob", "string"},
                        {"ignoreCase", "boolean"},
                        {"literal", "boolean"},
                        {"context", "number"},
                        {"limit", "number"}},
                       {"pattern"}));
  tools.push_back(tool("find", "Find files in the project folder by glob pattern.",
                       {{"pattern", "string"}, {"path", "string"}, {"limit", "number"}},
                       {"pattern"}));
  tools.push_back(tool("ls", "List the attached context workspace.",
                       {{"path", "string"}, {"limit", "number"}}, {}));
  tools.push_back(tool("codemode", "Run JavaScript that calls the file tools.",
                       {{"code", "string"}}, {"code"}));
  return tools;
}

// Elements of the wrong shape are skipped without an error, so the result can be shorter than the
// array and its positions need not match.
std::vector<std::string> tool_names(const json& tools) {
  std::vector<std::string> names;
  if (!tools.is_array()) return names;
  for (const json& element : tools) {
    if (!element.is_object()) continue;
    const auto function = element.find("function");
    if (function == element.end() || !function->is_object()) continue;
    const auto name = function->find("name");
    if (name == function->end() || !name->is_string()) continue;
    names.push_back(name->get<std::string>());
  }
  return names;
}

json select_tools(const std::optional<std::vector<std::string>>& names) {
  const json catalogue = workspace_file_tools();
  json chosen = json::array();
  if (!catalogue.is_array()) return chosen;
  for (const json& entry : catalogue) {
    // Read without checks because tool() gives each catalogue entry this shape; a definition added
    // in another shape would break this line.
    const std::string& name = entry["function"]["name"].get_ref<const std::string&>();
    // An empty list of names is not the same as no list: it selects nothing, while no list gives
    // read, grep and ls. Names unknown to the catalogue are ignored.
    const bool keep = names ? std::ranges::find(*names, name) != names->end()
                            : name != "codemode" && name != "find";
    if (keep) chosen.push_back(entry);
  }
  return chosen;
}

Result<std::optional<std::string>> bounded_optional_string(const json* member, std::size_t limit,
                                                           std::string_view label) {
  if (member == nullptr || member->is_null()) return std::optional<std::string>();
  if (!member->is_string()) return error(fmt::format("Meeting Pi {} is invalid", label));
  const std::string& text = member->get_ref<const std::string&>();
  // The limit counts bytes, not characters, and a text of exactly `limit` bytes passes. A longer
  // one is refused rather than cut.
  if (text.size() > limit) {
    return error(
        fmt::format("Meeting Pi {} is too long ({} bytes, limit {})", label, text.size(), limit));
  }
  return std::optional<std::string>(text);
}

Result<std::string> enforce_serialized_limit(const json& body) {
  std::string text;
  // dump throws on a string that is not valid UTF-8; catching it here turns that into an ordinary
  // error result instead of an exception in the caller.
  try {
    text = body.dump();
  } catch (const json::exception&) {
    return error("Meeting Pi backend request is too large");
  }
  if (text.size() > max_backend_request_bytes) {
    return error("Meeting Pi backend request is too large");
  }
  return text;
}

}  // namespace meeting_pi::transport
