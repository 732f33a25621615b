// ZIP archives made at test time from named entries (office packages zipped
// from hand-written XML, bombs, damaged archives).
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zip_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The archive's bytes; entries deflated at the strongest level.
std::string zip_bytes(const Entries& entries);
// Writes the archive to `path`.
void write_zip(const std::filesystem::path& path, const Entries& entries);

}  // namespace zip_test
