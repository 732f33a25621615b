// The updater: asks the update feed whether a release newer than the running
// version exists, and downloads a release's archive with progress, verifying
// its minisign signature before handing it over.
//
//   Result<Updater> u = create({.endpoint = base +
//   "/updates/{{target}}/{{arch}}/{{current_version}}",
//                               .current_version = "1.1.76", .public_key = key});
//   auto release = co_await check(*u);              // none: nothing newer
//   auto bytes = co_await download(*u, **release, on_progress);
//
// The feed: GET the endpoint with its placeholders replaced (also in their
// percent-encoded form) by the target, the architecture and the running version,
// Accept "application/json". 204 is no release, another status outside 2xx a
// failure, and a 2xx body holds "version" (or "name"), "notes", "pub_date", and
// either "url" and "signature" or "platforms" with one such entry per platform
// ("darwin-x86_64"; with a package kind, "darwin-x86_64-<kind>" is tried first).
// A release is offered only when its version is greater than the running one.
//
// The download: GET the release's URL, Accept "application/octet-stream" unless
// a header says otherwise; the whole body is kept in memory and reported chunk
// by chunk; at the end it must verify against the release's signature with the
// configured public key, and the signature's trusted comment must name the
// feed's version (verify_release): the feed's version is only a claim, the
// signed one binds the archive to it, so a validly signed older build offered
// under a newer version is refused. No time limit and no size limit are set.
//
// Threads: check() and download() run on the async runtime and suspend for the
// network (the verification runs on the blocking pool); the progress function
// is called on the downloading coroutine's executor, once per chunk. The other
// functions are pure.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.h"
#include "core/result.h"

namespace updates::updater {

// The user-agent text of every request the updater sends.
inline constexpr std::string_view user_agent = "brisvale-updater/1";

// One release the feed offers.
struct Release {
  std::string version;          // as the feed wrote it
  std::string current_version;  // the running version it was compared with
  std::string download_url;     // serialized
  std::string signature;        // the base64 text of a minisign signature file, as given
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;

  bool operator==(const Release&) const = default;
};

struct Settings {
  // The feed URL with its placeholders {{target}}, {{arch}}, {{current_version}}.
  std::string endpoint;
  std::string target = "darwin";
  std::string arch = "x86_64";
  std::string current_version;
  // Tried before the plain platform name when set.
  std::optional<std::string> package_kind;
  // The base64 text of a minisign public key file.
  std::string public_key;
  // Sent with every request; an Accept header here replaces the default one.
  core::http_client::Headers headers;
};

struct Updater {
  Settings settings;
};

// Checks the endpoint (it must parse as a web address) and the running version
// (a semantic version); the errors are "bad update feed URL {}: {}" and
// "the running version {} is not a semantic version: {}".
Result<Updater> create(Settings settings);

// The feed's URL for this updater: the placeholders replaced.
std::string feed_url(const Updater& updater);

// The platform names tried in the feed's "platforms", in order.
std::vector<std::string> platform_keys(const Updater& updater);

// Reads a 2xx feed body: the release when it is newer than the running version,
// none when it is not.
Result<std::optional<Release>> read_feed(const Updater& updater, std::string_view body);

// A Content-Length value as a size: visible ASCII forming a plain decimal number
// (a leading "+" allowed); none for anything else or no header.
std::optional<std::uint64_t> content_length(std::optional<std::string_view> value);

// The versions a signature's trusted comment names: the text after "version:" of
// each of its fields, which are separated by tabs or spaces, as in
// "timestamp:1767225600\tfile:Brisvale_1.2.0.app.tar.gz\tversion:1.2.0".
std::vector<std::string> signed_versions(std::string_view trusted_comment);

// Checks `archive` against `signature` with `public_key` (the base64 texts of
// minisign files, see minisign.h), then that the trusted comment names
// `version` and no other: "signature check failed: the signature names no
// version", "signature check failed: the signature is for version {}, not {}",
// or minisign's texts.
Status verify_release(std::string_view archive, std::string_view public_key,
                      std::string_view signature, std::string_view version);

// Asks the feed (see the header comment).
boost::asio::awaitable<Result<std::optional<Release>>> check(const Updater& updater);

// Called after each received chunk with the bytes received so far and the
// announced size.
using Progress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// Downloads and verifies the release's archive; its bytes, or "Download request
// failed with status: {}" for a status outside 2xx, the client's text for a
// transfer that failed, or the verification's text (verify_release).
boost::asio::awaitable<Result<std::string>> download(const Updater& updater, const Release& release,
                                                     Progress progress);

}  // namespace updates::updater
