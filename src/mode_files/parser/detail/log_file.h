// How the conversion's log lines name a file: its last path component in the
// debug form of an optional value, Some("report.pdf"), or None.
#pragma once
#include <filesystem>
#include <string>

namespace mode_files::parser::detail {

inline constexpr const char* log_os = "linux";
inline constexpr const char* log_arch = "x86_64";

std::string log_file(const std::filesystem::path& path);

}  // namespace mode_files::parser::detail
