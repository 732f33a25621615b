// Where browser pages keep cookies, storage and caches: a private folder of the
// application's data folder named by a fixed identifier, the same one the
// desktop is started with and close_all() has removed.
//
// Threads: any. prepare_data_store() blocks on small file-system calls.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/env.h"
#include "core/result.h"

namespace lumivar::web {

inline constexpr std::array<std::uint8_t, 16> data_store_id{
    0x6c, 0x75, 0x6d, 0x69, 0x76, 0x61, 0x72, 0x2d, 0x77, 0x65, 0x62, 0x2d, 0x64, 0x61, 0x74, 0x61};

// $XDG_DATA_HOME/io.brisvale.brisvale/webdata/<identifier in lower-case hex>;
// none without a data folder.
std::optional<std::filesystem::path> data_store_dir(const core::env::Env& env);

// The folder, created when missing with it and "webdata" private (0700).
Result<std::filesystem::path> prepare_data_store(const core::env::Env& env);

}  // namespace lumivar::web
