#include "staged_update/staged_update.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <system_error>

#include "core/atomic_file.h"

namespace staged_update {
namespace fs = std::filesystem;
namespace {

constexpr const char* stage_folder_name = "_update";
constexpr const char* note_name = "last-error.txt";

// Digits with an optional leading '+', fitting an unsigned 32-bit integer.
bool is_u32_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

void write_note(const fs::path& exe, std::string_view text) {
  const fs::path folder = exe.parent_path().parent_path();
  if (folder.empty() || folder == exe.parent_path()) return;
  (void)core::atomic_file::write(folder / note_name, text, 0644);
}

Status finish(const std::optional<fs::path>& exe, bool /*reopen*/) {
  if (!exe || exe->parent_path().empty()) return error("no stage folder");
  const fs::path stage = exe->parent_path().parent_path();
  if (stage.filename() != stage_folder_name || !stage.has_parent_path() ||
      stage.parent_path() == stage) {
    return error("not run from a stage folder");
  }
  // Nothing in this build stages an update, so what looks like a stage folder
  // holds no staged version of ours.
  return error("no stage folder");
}

std::optional<int> finish_from_args(std::span<const std::string> args,
                                    const std::optional<fs::path>& exe) {
  if (args.size() < 2 || args[1] != finish_flag) return std::nullopt;
  if (args.size() < 4 || args[3].empty() || !is_u32_text(args[3])) return malformed;
  const bool reopen = args.size() >= 5 && args[4] == "reopen";
  const Status done = finish(exe, reopen);
  if (done.has_value()) return finished;
  if (exe) write_note(*exe, fmt::format("update to {} not applied: {}", args[2], done.error()));
  return failed;
}

std::optional<int> finish_from_args(std::span<const std::string> args) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return finish_from_args(args, ec ? std::nullopt : std::optional<fs::path>(std::move(exe)));
}

}  // namespace staged_update
