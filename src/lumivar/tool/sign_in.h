// Whether an outside agent program is signed in or has a usable provider key,
// worked out from what the program reports about itself ("auth status --json",
// "login status"), from the files it keeps in its own folder, from the
// provider-key variables and, when only a key is known, from a live test of the
// key (lumivar/key_check/key_check.h). Also the shape check of a pasted key.
//
// Threads: any, but sign_in() runs the program (up to about 12 s) and may wait
// for a key test (up to 3 s): blocking pool or background threads only, never
// an async-runtime thread. The file and variable reads block briefly. Nothing
// here keeps state; the key test's verdict table has its own mutex.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/json.h"
#include "core/result.h"
#include "lumivar/tool/connector.h"

namespace lumivar::tool {

// In this order. signed_in: a sign-in, or a key the provider accepted;
// key_saved: a key or a custom endpoint is configured and not shown to be
// refused; signed_out: no sign-in, or the program is missing; key_rejected: the
// provider refused the saved key; unknown: the state cannot be told.
enum class SignIn { signed_in, key_saved, signed_out, key_rejected, unknown };

constexpr auto json_enum(core::json::Tag<SignIn>) {
  return core::json::enum_names<SignIn>({{SignIn::signed_in, "signedIn"},
                                         {SignIn::key_saved, "keySaved"},
                                         {SignIn::signed_out, "signedOut"},
                                         {SignIn::key_rejected, "keyRejected"},
                                         {SignIn::unknown, "unknown"}});
}

// The latest modification time of the connector's sign-in files in Unix
// milliseconds (Claude Code: credentials and account file; Codex and Pi:
// "auth.json"); 0 when none exists or none has a time from 1970 on.
std::int64_t login_stamp(Connector connector);
std::int64_t login_stamp(Connector connector, const core::env::Env& env);

// Whether a sign-in is stored in the agent's own files.
bool saved_login(Connector connector);
bool saved_login(Connector connector, const core::env::Env& env);

// The provider key the agent would use, trimmed: Claude Code's
// `ANTHROPIC_API_KEY`; Codex's auth.json member "OPENAI_API_KEY", else
// `OPENAI_API_KEY`, else `CODEX_API_KEY`; none for Pi. Never log the result.
std::optional<std::string> saved_key(Connector connector);
std::optional<std::string> saved_key(Connector connector, const core::env::Env& env);

// Whether the agent is pointed at an endpoint other than its provider's own
// (always for Pi), so that a key cannot be tested against the standard one.
bool custom_endpoint(Connector connector);
bool custom_endpoint(Connector connector, const core::env::Env& env);

// Whether one of the connector's provider-key variables is set to a value of
// at least one byte (Claude Code: `ANTHROPIC_API_KEY`; Codex: `OPENAI_API_KEY`,
// `CODEX_API_KEY`; Pi: those two and `GEMINI_API_KEY`).
bool key_variable_set(Connector connector, const core::env::Env& env);

// The key to save from pasted text (trimmed), or "That doesn't look like an API
// key. Paste the whole key, without spaces." for Codex, or "{} does not take an
// API key here." (display name) for Claude Code and Pi.
Result<std::string> api_key(Connector connector, std::string_view text);

// What the first verdict `first` (from the program's own report or its files)
// becomes with the provider-key variables (`key_set`) and a custom endpoint
// (`custom`): signed_in stays; with a key variable, a custom endpoint gives
// key_saved and none runs the key test; without one, key_saved without a
// custom endpoint runs the key test, and anything else stays. `key_test` is
// called only when the key test decides.
SignIn decide(SignIn first, bool key_set, bool custom, const std::function<SignIn()>& key_test);

// The sign-in state. A missing program is signed_out. Blocks (see above).
SignIn sign_in(Connector connector);
SignIn sign_in(Connector connector, const core::env::Env& env);

}  // namespace lumivar::tool
