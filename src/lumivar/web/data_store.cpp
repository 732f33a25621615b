/*
 * Derives the browser's storage path from the environment and a fixed identifier, then creates it
 * with owner-only access.
 */
#include "lumivar/web/data_store.h"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "core/paths.h"

namespace lumivar::web {

namespace fs = std::filesystem;

std::optional<fs::path> data_store_dir(const core::env::Env& env) {
  const std::optional<fs::path> data = core::paths::data_home(env);
  if (!data) return std::nullopt;
  std::string hex;
  // Zero padding gives two digits for each byte, so 16 bytes make a 32-character name.
  for (const std::uint8_t byte : data_store_id) hex += fmt::format("{:02x}", byte);
  return *data / core::paths::app_identifier / "webdata" / hex;
}

Result<fs::path> prepare_data_store(const core::env::Env& env) {
  const std::optional<fs::path> dir = data_store_dir(env);
  if (!dir) return error("no data folder");
  std::error_code ec;
  fs::create_directories(*dir, ec);
  for (const fs::path& folder : {dir->parent_path(), *dir}) {
    // A successful call clears ec, so carrying on after a failure could hide it; the test keeps
    // the first error for the return below.
    if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (ec) return error(fmt::format("{}: {}", dir->string(), ec.message()));
  return *dir;
}

}  // namespace lumivar::web
