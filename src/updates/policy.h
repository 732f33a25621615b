// The update policy: one question to the back end, "is there a newer version
// for this platform, architecture and running version?", and its answer, the
// record UpdatePolicy, which the interface turns into badges, banners and the
// download page. No caching, retries or authentication: the interface owns the
// schedule of checks, and calls share nothing.
//
//   auto policy = co_await updates::policy::check_update_policy(std::nullopt, std::nullopt);
//   // GET <base>/updates/policy?platform=darwin&arch=x86_64&currentVersion=1.1.76
//
// The base URL is the back end's (BACKEND_URL in a development build, else the
// built-in address; trailing "/" removed). Platform and version come from the
// call's overrides, then UPDATE_POLICY_PLATFORM / UPDATE_POLICY_VERSION (read in
// every build), then "darwin" and the application's own version.
//
// Threads: fetch() runs on the async runtime and suspends (never blocks) for
// the one request, which has a limit over the whole exchange (5 s unless the
// Setup says otherwise). The other functions are pure.
//
// Failure: one of three texts, the client's error after the prefix:
//   "update policy request failed: …"  no response head (transport, time limit)
//   "update policy HTTP 404 Not Found"  a status outside 200-299
//   "update policy decode failed: …"   the body broke off (also the time limit)
//                                      or is not an UpdatePolicy
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/json.h"
#include "core/result.h"

namespace updates::policy {

struct UpdatePolicy {
  bool update_available = false;
  std::optional<std::string> latest_version;
  bool mandatory = false;
  bool silent = false;
  std::string notes;  // absent: empty; null is an error
  std::string current_version;
  std::optional<std::string> download_url;
  std::optional<std::string> relogin_required_version;

  bool operator==(const UpdatePolicy&) const = default;
};

// Read from the back end and written to the interface with these keys, in this
// order; unknown keys are ignored, a repeated key is an error, and absent
// optional values are written as null.
constexpr auto json_record(core::json::Tag<UpdatePolicy>) {
  using core::json::field;
  return core::json::record<UpdatePolicy>(
      "UpdatePolicy", field<&UpdatePolicy::update_available>("updateAvailable"),
      field<&UpdatePolicy::latest_version>("latestVersion"),
      field<&UpdatePolicy::mandatory>("mandatory"), field<&UpdatePolicy::silent>("silent"),
      field<&UpdatePolicy::notes>("notes", {.default_if_missing = true}),
      field<&UpdatePolicy::current_version>("currentVersion"),
      field<&UpdatePolicy::download_url>("downloadUrl"),
      field<&UpdatePolicy::relogin_required_version>("reloginRequiredVersion"));
}

// The words the update back end files this application's releases under, sent
// whatever system the build runs on; UPDATE_POLICY_PLATFORM or the call's
// override names another platform.
inline constexpr std::string_view default_platform = "darwin";
inline constexpr std::string_view architecture = "x86_64";

// The limit over the whole exchange, the body included.
inline constexpr std::chrono::milliseconds request_limit{5'000};

// What a check depends on besides its arguments.
struct Setup {
  const core::env::Env* env = &core::env::system_env();
  bool dev_build = false;   // whether BACKEND_URL is honoured
  std::string app_version;  // the running version, when nothing overrides it
  std::chrono::milliseconds limit = request_limit;
};

// This process: its environment, dev_build() and the version it was built with.
Setup process_setup();

// The update back end's base URL, every trailing "/" removed.
std::string base_url(const core::env::Env& env, bool dev_build);

// The first of: the override, `variable` of `env` (valid UTF-8 only), both
// trimmed of white space and taken only when something is left; else `fallback`.
std::string choose(const std::optional<std::string>& override_value, const core::env::Env& env,
                   std::string_view variable, std::string_view fallback);

// The request's URL. The three values are inserted as they are, unencoded.
std::string policy_url(const Setup& setup, const std::optional<std::string>& platform_override,
                       const std::optional<std::string>& version_override);

// The back end's body as an UpdatePolicy, or the JSON reader's text.
Result<UpdatePolicy> decode(std::string_view body);

// Asks the back end (see the header comment).
boost::asio::awaitable<Result<UpdatePolicy>> fetch(Setup setup,
                                                   std::optional<std::string> platform_override,
                                                   std::optional<std::string> version_override);

// check_update_policy (keys "platformOverride", "versionOverride"): fetch() with
// process_setup().
boost::asio::awaitable<Result<UpdatePolicy>> check_update_policy(
    std::optional<std::string> platform_override, std::optional<std::string> version_override);

}  // namespace updates::policy
