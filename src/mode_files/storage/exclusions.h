// The exclusion document of a connected folder (mode_directories.excluded_json):
// one JSON object whose keys are stage names ("connect", "walk", "snapshot")
// and whose values are the stage's ExcludedFiles entries, each
// {"reason","count","limit"} with "limit" null when absent. Always written whole
// and compact, stages in ascending byte order, entries in the writer's order;
// always read whole, where any text that is not such an object reads as empty.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mode_files/storage/records.h"

namespace mode_files::storage {

using ExclusionStages = std::map<std::string, std::vector<ExcludedFiles>>;

ExclusionStages parse_exclusions(std::string_view text);
std::string write_exclusions(const ExclusionStages& stages);

}  // namespace mode_files::storage
