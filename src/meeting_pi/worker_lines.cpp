/*
 * Checks JSON lines sent by the worker and rebuilds them as values the host can use. Bad values in
 * the fields a step depends on are refused with an error, while optional ones are cut, replaced or
 * dropped. step_event copies known fields one by one into a new object, so extra members of the
 * worker's line are not passed on. Standard-error bytes take a separate path through stderr_text
 * and clean_tail_text.
 */
#include "meeting_pi/worker_lines.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "meeting_pi/protocol.h"

namespace meeting_pi {
namespace {

using nlohmann::json;

constexpr std::uint64_t max_read_bytes = 131'072;
constexpr std::size_t url_limit_bytes = 500;
constexpr std::size_t source_title_chars = 200;
constexpr std::size_t step_id_chars = 160;
constexpr std::size_t step_label_chars = 300;
constexpr std::size_t step_detail_chars = 120;
constexpr std::size_t step_sources_limit = 8;
constexpr std::array<std::string_view, 7> step_kinds = {"ls",       "read",     "grep",      "find",
                                                        "codemode", "thinking", "web_search"};
constexpr std::array<std::string_view, 3> step_statuses = {"running", "done", "error"};

// Only `text` is folded, and only its ASCII letters, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The pointer refers into `object` and holds only while that value lives unchanged. Null covers
// both a missing key and a value that is not an object.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Returns a view of the string stored in `object`, not a copy.
std::optional<std::string_view> string_member(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

bool one_of(std::string_view value, std::span<const std::string_view> names) {
  return std::ranges::find(names, value) != names.end();
}

}  // namespace

Result<ReadBounds> read_request_bounds(const json& line) {
  // The strict reader keeps non-negative integers as unsigned and anything
  // with a sign, fraction or exponent as another kind.
  const json* offset = member(line, "fromOffset");
  if (offset == nullptr || !offset->is_number_unsigned()) {
    return error("Meeting Pi read offset is invalid");
  }
  const json* size = member(line, "maxBytes");
  // The kind is tested before the number is read. 1 and 131,072 are accepted; 0 and 131,073 are
  // refused.
  if (size == nullptr || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 ||
      size->get<std::uint64_t>() > max_read_bytes) {
    return error("Meeting Pi read size is invalid");
  }
  return ReadBounds{.from_offset = offset->get<std::uint64_t>(),
                    .max_bytes = size->get<std::uint64_t>()};
}

std::optional<json> step_source_entry(const json& entry) {
  const auto url = string_member(entry, "url");
  // An overlong address is refused rather than cut, since a shortened one would lead elsewhere. An
  // entry that is not an object also ends here.
  if (!url || url->size() > url_limit_bytes) return std::nullopt;
  if (!starts_with_ignoring_case(*url, "https://") && !starts_with_ignoring_case(*url, "http://")) {
    return std::nullopt;
  }
  const auto title = string_member(entry, "title");
  // A missing or non-string title does not cost the source its place; it becomes null.
  return json{
      {"url", std::string(*url)},
      {"title", title ? json(std::string(core::utf8::first_chars(*title, source_title_chars)))
                      : json(nullptr)}};
}

Result<json> step_event(std::string_view request_id, const json& line) {
  const json* step = member(line, "step");
  const auto raw_id = step ? string_member(*step, "id") : std::nullopt;
  // A line without "step" is caught here too, because raw_id is then empty; the later uses of
  // *step rely on this.
  if (!raw_id) return error("Meeting Pi step is invalid");
  std::string id = display_cut(*raw_id, step_id_chars);
  // Tested again after display_cut, since the shortened id may be empty even if the raw one was
  // present.
  if (id.empty()) return error("Meeting Pi step is invalid");
  const auto kind = string_member(*step, "kind");
  if (!kind || !one_of(*kind, step_kinds)) return error("Meeting Pi step kind is invalid");
  const auto status = string_member(*step, "status");
  if (!status || !one_of(*status, step_statuses)) return error("Meeting Pi step status is invalid");

  json sources = json::array();
  if (const json* given = member(*step, "sources"); given != nullptr && given->is_array()) {
    for (const json& entry : *given) {
      // The limit counts accepted entries, not given ones: of ten entries with the first three
      // refused, the other seven are all kept.
      if (sources.size() >= step_sources_limit) break;
      if (auto accepted = step_source_entry(entry)) sources.push_back(std::move(*accepted));
    }
  }
  // Label and detail are optional and have different fallbacks: a missing label becomes an empty
  // string, a missing detail becomes null.
  const auto label = string_member(*step, "label");
  const auto detail = string_member(*step, "detail");
  return json{{"requestId", std::string(request_id)},
              {"type", "step"},
              {"step",
               {{"id", std::move(id)},
                {"kind", std::string(*kind)},
                {"status", std::string(*status)},
                {"label", label ? display_cut(*label, step_label_chars) : std::string()},
                {"detail", detail ? json(display_cut(*detail, step_detail_chars)) : json(nullptr)},
                {"sources", std::move(sources)}}}};
}

std::string clean_tail_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const core::utf8::Char c = core::utf8::next_char(text);
    // A carriage return counts as a control character here, so "a\r\n" becomes "a", U+FFFD and a
    // line feed.
    if (core::utf8::is_control(c.code_point) && c.code_point != U'\t' && c.code_point != U'\n') {
      core::utf8::append_code_point(out, U'\uFFFD');
    } else {
      out.append(text.substr(0, c.bytes));
    }
    text.remove_prefix(c.bytes);
  }
  return out;
}

std::string stderr_text(std::string_view raw_tail) {
  // A tail cut at a byte position may begin inside a character. At most three continuation bytes
  // are skipped, the most a UTF-8 character has: a tail starting 82 AC 78 gives start 2 and begins
  // at "x". Further stray bytes are left to to_valid.
  std::size_t start = 0;
  while (start < raw_tail.size() && start < 3 &&
         (static_cast<unsigned char>(raw_tail[start]) & 0xC0) == 0x80) {
    ++start;
  }
  // Repair comes first, so clean_tail_text walks well-formed characters.
  return clean_tail_text(core::utf8::to_valid(raw_tail.substr(start)));
}

}  // namespace meeting_pi
