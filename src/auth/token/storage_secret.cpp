/*
 * Turns named-item reads, writes and deletes into calls on whichever store applies at that moment.
 * get(), set() and delete_password_if_exists() each ask current_store() anew, so two consecutive
 * operations can reach different stores if the override, the environment variable or the marker
 * file changes between them. The only state kept here is the override pointer, guarded by its
 * mutex, and a once-flag for the log line. Store failures leave as plain error text, so a decision
 * that depends on the kind of failure has to be made here, before the conversion.
 */
#include "auth/token/storage_secret.h"

#include <array>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/utf8.h"
#include "logging/logging.h"
#include "platform/secrets/file_store.h"
#include "speaker/microphone/types.h"

namespace auth::token::storage::secret {
namespace {

// Unicode White_Space, as UTF-8, beyond the ASCII ones.
constexpr std::array<std::string_view, 18> wide_spaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F"};
constexpr std::string_view ideographic_space = "\xE3\x80\x80";

// A fixed set that does not depend on the locale; unlike std::isspace, it is also well defined for
// the negative char values that UTF-8 bytes can give.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The length of the white space at the start (front) or end of `text`.
std::size_t space_at(std::string_view text, bool front) {
  // front() and back() are undefined on empty text; the 0 also ends the loops in trim().
  if (text.empty()) return 0;
  if (is_ascii_space(front ? text.front() : text.back())) return 1;
  const auto matches = [&](std::string_view space) {
    return front ? text.starts_with(space) : text.ends_with(space);
  };
  for (std::string_view space : wide_spaces) {
    if (matches(space)) return space.size();
  }
  return matches(ideographic_space) ? ideographic_space.size() : 0;
}

// Strips one white-space character per pass, whole sequences at a time: "\xC2\xA0file\n" loses two
// bytes at the front and one at the back, leaving "file". The result is a view into the caller's
// text and must not outlive it.
std::string_view trim(std::string_view text) {
  while (std::size_t n = space_at(text, true)) text.remove_prefix(n);
  while (std::size_t n = space_at(text, false)) text.remove_suffix(n);
  return text;
}

// Text (valid UTF-8) that reads "file" once trimmed.
bool selects_file(std::string_view value) {
  return core::utf8::to_valid(value) == value && trim(value) == "file";
}

std::mutex override_mutex;
std::shared_ptr<platform::secrets::Store> store_override;  // guarded by override_mutex

// Returns a shared owner, so a store already picked stays alive for its operation even if
// set_store_override() replaces it meanwhile; the mutex is not held while the store works.
std::shared_ptr<platform::secrets::Store> override_store() {
  std::lock_guard lock(override_mutex);
  return store_override;
}

void announce_file_store() {
  static std::once_flag announced;
  std::call_once(announced, [] { logging::write("[credentials] store=file (dev)"); });
}

Status status_of(platform::secrets::Outcome<void> outcome) {
  if (!outcome.has_value()) return error(std::move(outcome).error().text);
  return {};
}

}  // namespace

std::optional<std::filesystem::path> file_store(const core::env::Env& env, bool dev_build,
                                                const std::filesystem::path& temp_dir) {
  // Comes first so that other builds consult neither the environment nor the marker file.
  if (!dev_build) return std::nullopt;
  const std::filesystem::path harness = temp_dir / harness_folder_name;
  const std::optional<std::string> variable = env.get(switch_variable);
  bool chosen = variable.has_value() && selects_file(*variable);
  // The variable can only switch the file store on: set to some other value, it still leaves the
  // decision to the marker.
  if (!chosen) {
    const std::optional<std::string> marker =
        platform::secrets::file_store::read_trusted_file(harness / marker_file_name);
    chosen = marker.has_value() && selects_file(*marker);
  }
  if (!chosen) return std::nullopt;
  return harness / store_file_name;
}

std::optional<std::filesystem::path> file_store() {
  // The error_code overload reports failure without throwing, so a missing temporary folder leads
  // to the fallback path.
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return file_store(core::env::system_env(), speaker::microphone::types::dev_build(), temp);
}

std::shared_ptr<platform::secrets::Store> current_store() {
  if (std::shared_ptr<platform::secrets::Store> chosen = override_store()) return chosen;
  if (std::optional<std::filesystem::path> path = file_store()) {
    announce_file_store();
    return platform::secrets::open_file_store(std::move(*path));
  }
  return platform::secrets::secret_service();
}

Result<std::string> get(std::string_view service, std::string_view item) {
  platform::secrets::Outcome<std::string> value = current_store()->get(service, item);
  if (!value.has_value()) return error(std::move(value).error().text);
  return std::move(*value);
}

Status set(std::string_view service, std::string_view item, std::string_view value) {
  return status_of(current_store()->set(service, item, value));
}

std::map<std::string, std::string> read(const std::filesystem::path& path) {
  return platform::secrets::file_store::read(path);
}

Status write(const std::filesystem::path& path, const std::map<std::string, std::string>& items) {
  return platform::secrets::file_store::write(path, items);
}

void set_store_override(std::shared_ptr<platform::secrets::Store> store) {
  std::lock_guard lock(override_mutex);
  store_override = std::move(store);
}

}  // namespace auth::token::storage::secret

namespace auth::token::storage {

Status delete_if_exists(platform::secrets::Store& store, std::string_view service,
                        std::string_view item) {
  platform::secrets::Outcome<void> removed = store.remove(service, item);
  // Tested before the conversion to text, which drops the kind.
  if (!removed.has_value() && removed.error().kind == platform::secrets::Error::Kind::not_found) {
    return {};
  }
  if (!removed.has_value()) return error(std::move(removed).error().text);
  return {};
}

Status delete_password_if_exists(std::string_view service, std::string_view item) {
  // The temporary shared_ptr lives until the full expression ends, so the reference stays valid
  // throughout the call.
  return delete_if_exists(*secret::current_store(), service, item);
}

}  // namespace auth::token::storage
