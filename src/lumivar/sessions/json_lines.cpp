/*
 * Turns the beginning of a chat file into parsed JSON records, and lists the chat files and
 * folders that the agents' readers go through. head_lines() reads the bytes and hands them to
 * json_lines(), while jsonl_files() orders its files by the time modified_ms() gives. Failures
 * show only as an empty or shorter answer, or as time 0.
 */
#include "lumivar/sessions/json_lines.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "core/file_stream.h"
#include "core/utf8.h"

namespace lumivar::sessions {
namespace fs = std::filesystem;

std::int64_t modified_ms(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  if (info.st_mtim.tv_sec < 0) return 0;
  // Both parts are joined and cut to whole milliseconds: 12 s and 345,678,901 ns give 12,345.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000 +
         static_cast<std::int64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

std::vector<core::json::Document> head_lines(const fs::path& path) {
  core::InFile file(path, std::ios::binary);
  if (!file) return {};
  std::string bytes(head_bytes, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than head_bytes sets the end and fail flags, which is normal here, so only
  // bad() counts as an error. gcount() then tells how much was read, and the unused zero bytes are
  // cut off before parsing.
  if (file.bad()) return {};
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return json_lines(bytes);
}

std::vector<core::json::Document> json_lines(std::string_view bytes) {
  // `rest` and `line` are views into `text`, which must therefore outlive the loop.
  const std::string text = core::utf8::to_valid(bytes);
  std::vector<core::json::Document> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    Result<core::json::Document> parsed = core::json::parse(line);
    if (parsed.has_value()) out.push_back(std::move(*parsed));
  }
  return out;
}

std::vector<std::pair<fs::path, std::int64_t>> jsonl_files(const fs::path& folder) {
  std::vector<std::pair<fs::path, std::int64_t>> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::error_code type_ec;
    // An entry whose type cannot be read counts as no file and is skipped; the walk goes on.
    if (!fs::is_regular_file(path, type_ec)) continue;
    // A file named just ".jsonl" has an empty extension for std::filesystem and is left out.
    if (path.extension() != ".jsonl") continue;
    out.emplace_back(path, modified_ms(path));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

std::vector<fs::path> subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (fs::is_directory(it->path(), type_ec)) out.push_back(it->path());
  }
  return out;
}

std::string file_name_text(const fs::path& path) {
  return core::utf8::to_valid(path.filename().native());
}

}  // namespace lumivar::sessions
