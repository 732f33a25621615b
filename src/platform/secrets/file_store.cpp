/*
 * Loads and saves a map of strings as one JSON file. Loading checks the parent folder, then the
 * file, then parses the text, and a failure at any of these steps gives an empty map rather than
 * an error. Saving goes through the folder check that can create and repair, then replaces the
 * file, and does report failures.
 */
#include "platform/secrets/file_store.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"
#include "core/file_modes.h"
#include "core/json.h"
#include "core/whole_file.h"

namespace platform::secrets::file_store {
namespace {

std::string system_failure(std::string_view what, const std::filesystem::path& path, int err) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(err));
}

// A bare name such as "items.json" has an empty parent path, which lstat would reject, so the
// current folder stands in.
std::filesystem::path parent_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

// Without the separator, "ab" with "c" and "a" with "bc" would both give "abc".
std::string key(std::string_view service, std::string_view account) {
  std::string joined;
  joined.reserve(service.size() + 1 + account.size());
  joined += service;
  joined += '\x01';
  joined += account;
  return joined;
}

std::map<std::string, std::string> read(const std::filesystem::path& path) {
  const std::optional<std::string> text = read_trusted_file(path);
  if (!text.has_value()) return {};
  Result<std::map<std::string, std::string>> items =
      core::json::read_text<std::map<std::string, std::string>>(*text);
  if (!items.has_value()) return {};
  return std::move(*items);
}

Status write(const std::filesystem::path& path, const std::map<std::string, std::string>& items) {
  BV_TRY(ensure_private_dir(parent_of(path)));
  return core::atomic_file::write(path, core::json::write(items), core::private_file_mode);
}

Status ensure_private_dir(const std::filesystem::path& dir) {
  // Missing parents are made owner-only too; existing ones are left as they are.
  if (auto made = core::atomic_file::create_missing_dirs(dir); !made.has_value())
    return error(system_failure("could not create folder", made.error().folder, made.error().code));
  struct stat st {};
  // lstat describes a link itself; stat would follow it, and the link test below could never
  // match.
  if (::lstat(dir.c_str(), &st) != 0) return error(system_failure("could not inspect", dir, errno));
  if (S_ISLNK(st.st_mode)) return error(dir.string() + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return error(dir.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return error(dir.string() + " belongs to another user");
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so 02700 is also
  // reset.
  if ((st.st_mode & 07777) != core::private_dir_mode &&
      ::chmod(dir.c_str(), core::private_dir_mode) != 0)
    return error(system_failure("could not set the mode of", dir, errno));
  return {};
}

bool is_trusted_dir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  // Unlike ensure_private_dir, this changes nothing and accepts readable folders: 0755 passes,
  // 0775 fails on group write.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> read_trusted_file(const std::filesystem::path& file) {
  if (!is_trusted_dir(parent_of(file))) return std::nullopt;
  auto text = core::whole_file::read(
      file, {.follow_links = false, .regular_only = true, .owner = ::geteuid()});
  if (!text.has_value()) return std::nullopt;
  return std::move(*text);
}

// Built on first use, which the language makes thread-safe.
std::mutex& file_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace platform::secrets::file_store
