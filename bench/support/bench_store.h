// A scratch folder (on /dev/shm when present) holding a bench user's encrypted
// database and retrieval store with the mode-file tables, for the benches of the
// mode files. Its destructor resets the store and removes the folder.
#pragma once

#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "mode_files/storage/tables.h"
#include "rag/lifecycle.h"
#include "rag/seams.h"

namespace bench_support {

class BenchStore {
 public:
  // The folder is named "bv-<name>-bench-XXXXXX".
  explicit BenchStore(std::string_view name) {
    std::string pattern = (scratch_base() / fmt::format("bv-{}-bench-XXXXXX", name)).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    env_.set("HOME", (dir_ / "home").string());
    host_.env = &env_;
    host_.temp_dir = dir_ / "tmp";
    host_.signed_in_uid = []() -> Result<std::string> { return std::string("bench"); };
    host_.stored_key = [](std::string_view) -> std::optional<std::string> { return "bench-key"; };
    rag::seams::set_init_mode_file_tables(mode_files::storage::init_mode_files_tables);
    if (!db::user_db::connection::prepare_and_open(host_).has_value()) std::abort();
    if (!rag::commands::ensure_rag_for_current_user(host_).has_value()) std::abort();
  }
  ~BenchStore() {
    rag::commands::reset_rag_state();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BenchStore(const BenchStore&) = delete;
  BenchStore& operator=(const BenchStore&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  static std::filesystem::path scratch_base() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }

  std::filesystem::path dir_;
  core::env::FakeEnv env_;
  db::user_db::host::Host host_;  // reads env_
};

}  // namespace bench_support
