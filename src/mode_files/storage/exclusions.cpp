/*
 * Reads and writes the exclusion document as a map from stage name to entries. Reading is all or
 * nothing: parse_exclusions passes each item through entry_of, and one malformed item empties the
 * whole result instead of dropping just itself. write_exclusions gives a form that
 * parse_exclusions accepts back.
 */
#include "mode_files/storage/exclusions.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace mode_files::storage {
namespace {

using Json = nlohmann::json;

// Takes 2 but gives none for -1, 2.0 or "2". The sign is checked before the cast, since -1 would
// otherwise turn into 18446744073709551615.
std::optional<std::uint64_t> unsigned_of(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<ExcludedFiles> entry_of(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto reason = item.find("reason");
  const auto count = item.find("count");
  if (reason == item.end() || !reason->is_string() || count == item.end()) return std::nullopt;
  std::optional<std::uint64_t> counted = unsigned_of(*count);
  if (!counted.has_value()) return std::nullopt;
  ExcludedFiles entry{.reason = reason->get<std::string>(), .count = *counted, .limit = {}};
  // A missing or null limit leaves the field empty, but a limit of the wrong type rejects the
  // entry.
  if (const auto limit = item.find("limit"); limit != item.end() && !limit->is_null()) {
    entry.limit = unsigned_of(*limit);
    if (!entry.limit.has_value()) return std::nullopt;
  }
  return entry;
}

}  // namespace

ExclusionStages parse_exclusions(std::string_view text) {
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return {};
  ExclusionStages stages;
  for (const auto& [stage, entries] : document.items()) {
    if (!entries.is_array()) return {};
    // Indexing creates the stage even when its array is empty, so {"walk":[]} keeps "walk".
    std::vector<ExcludedFiles>& list = stages[stage];
    for (const Json& item : entries) {
      std::optional<ExcludedFiles> entry = entry_of(item);
      if (!entry.has_value()) return {};
      list.push_back(std::move(*entry));
    }
  }
  return stages;
}

std::string write_exclusions(const ExclusionStages& stages) {
  // The ordered type keeps keys as inserted; the plain one would sort "count" before "reason".
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [stage, entries] : stages) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ExcludedFiles& e : entries) {
      nlohmann::ordered_json item = nlohmann::ordered_json::object();
      item["reason"] = e.reason;
      item["count"] = e.count;
      item["limit"] = e.limit.has_value() ? nlohmann::ordered_json(*e.limit) : nullptr;
      list.push_back(std::move(item));
    }
    document[stage] = std::move(list);
  }
  return document.dump();
}

}  // namespace mode_files::storage
