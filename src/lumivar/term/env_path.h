// The PATH of every process the agent tabs start: the user's login-shell PATH
// first, then this process's own PATH, then the folders where agent programs
// are commonly installed, without duplicates.
//
// The login shell is asked once for its PATH (a 5 s budget) and the answer is
// cached for the process. A cached value older than 60 s is still returned at
// once while one background refresh renews it (stale-while-refresh); only an
// empty cache makes the caller wait for the login shell.
//
// Threads: any. search_path() and login::path() may block up to about 5 s while
// the cache is empty, so they run on the blocking pool or background threads,
// never on the main thread. The cache's mutex is held only to copy or replace
// the entry.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"

namespace lumivar::env_path {

// The PATH value for processes started by the agent tabs.
std::string search_path();

// search_path()'s rule over given parts: the login shell's PATH (none when
// absent), this process's PATH (none when unset) and the home folder (none:
// the home-based extra folders drop out). Entries that are not absolute are
// dropped, and duplicates (equal once trailing "/" and "\" are removed) keep
// their first spelling.
std::string merge(const std::optional<std::string>& login_path,
                  const std::optional<std::string>& own_path,
                  const std::optional<std::string>& home);

// Renews the login-shell PATH now (blocks up to about 5 s).
void refresh();

// Starts a thread that fills the cache, and returns at once.
void warm();

namespace login {

// The marker the login shell prints around its PATH.
inline constexpr std::string_view marker = "__BRISVALE_PATH__";

// The cached login-shell PATH: at once when cached (starting one background
// refresh when it is older than 60 s), else read now.
std::optional<std::string> path();

// Asks the login shell for its PATH now; absent when it cannot be started,
// prints nothing within 5 s or prints no PATH between markers.
std::optional<std::string> read();
std::optional<std::string> read(const core::env::Env& env);

// The login shell's program: `SHELL` when it is absolute and names a regular
// file, else /bin/zsh, else (zsh not being installed) /bin/bash.
std::string shell_program(const core::env::Env& env);

// The PATH between the last two markers of the login shell's output, trimmed of
// white space; absent with fewer than two markers or an empty PATH.
std::optional<std::string> parse(std::string_view output);

// Fills the cache with (now, value); an absent value keeps the PATH cached
// before and only renews the time.
void store(const std::optional<std::string>& value);

// read() then store().
void refresh();

// Test seam: ages the cached entry by `age` (a refresh is due after 60 s).
void age_cache_for_test(std::chrono::steady_clock::duration age);

}  // namespace login

}  // namespace lumivar::env_path
