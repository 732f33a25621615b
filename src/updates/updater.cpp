#include "updates/updater.h"

#include <fmt/format.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <utility>

#include "core/blocking_pool.h"
#include "core/http_request.h"
#include "core/http_stream.h"
#include "core/json.h"
#include "core/text_case.h"
#include "updates/minisign.h"
#include "updates/semver.h"
#include "web_url/url.h"

namespace updates::updater {
namespace http = core::http_client;
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool has_header(const http::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (core::text::equal_ignoring_ascii_case(key, name)) return true;
  }
  return false;
}

// The configured headers, with `accept` and the user-agent unless configured.
http::Headers request_headers(const Settings& settings, std::string_view accept) {
  http::Headers headers = settings.headers;
  if (!has_header(headers, "Accept")) headers.emplace_back("Accept", accept);
  if (!has_header(headers, "User-Agent")) headers.emplace_back("User-Agent", user_agent);
  return headers;
}

// The client of the archive downloads, created at the first download and kept
// for the life of the process (a download still running at exit may use it).
Result<std::shared_ptr<core::http_stream::StreamClient>> download_client() {
  static std::mutex mutex;
  static auto* client = new std::shared_ptr<core::http_stream::StreamClient>();
  std::lock_guard lock(mutex);
  if (*client == nullptr) {
    Result<std::shared_ptr<core::http_stream::StreamClient>> created =
        core::http_stream::StreamClient::create({.thread_name = "update-download"});
    if (!created.has_value()) return created;
    *client = std::move(*created);
  }
  return *client;
}

Result<std::optional<std::string>> optional_text(const core::json::Value& root,
                                                 std::string_view key) {
  const std::optional<core::json::Value> value = root.find(key);
  if (!value || value->kind() == core::json::Kind::null) return std::optional<std::string>();
  if (value->kind() != core::json::Kind::string) {
    return error(fmt::format("the update feed's \"{}\" is not a text", key));
  }
  return std::optional<std::string>(std::string(value->as_string()));
}

// "url" and "signature" of one release entry (the feed's top level or a
// platform's entry), or nothing when the entry has neither.
Result<std::optional<std::pair<std::string, std::string>>> url_and_signature(
    const core::json::Value& entry, std::string_view where) {
  BV_ASSIGN_OR_RETURN(std::optional<std::string> url, optional_text(entry, "url"));
  BV_ASSIGN_OR_RETURN(std::optional<std::string> signature, optional_text(entry, "signature"));
  if (!url && !signature) return std::optional<std::pair<std::string, std::string>>();
  if (!url) return error(fmt::format("the update feed's release for {} has no url", where));
  if (!signature) {
    return error(fmt::format("the update feed's release for {} has no signature", where));
  }
  return std::optional(std::pair(std::move(*url), std::move(*signature)));
}

}  // namespace

Result<Updater> create(Settings settings) {
  if (Result<web_url::Url> url = web_url::parse(settings.endpoint, nullptr, {}); !url.has_value()) {
    return error(fmt::format("bad update feed URL {}: {}", settings.endpoint, url.error()));
  } else {
    settings.endpoint = url->href();
  }
  if (Result<semver::Version> running = semver::parse(settings.current_version);
      !running.has_value()) {
    return error(fmt::format("the running version {} is not a semantic version: {}",
                             settings.current_version, running.error()));
  }
  return Updater{std::move(settings)};
}

std::string feed_url(const Updater& updater) {
  const Settings& s = updater.settings;
  std::string url = s.endpoint;
  const std::pair<std::string_view, std::string_view> values[] = {
      {"target", s.target}, {"arch", s.arch}, {"current_version", s.current_version}};
  for (const auto& [name, value] : values) {
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
    replace_all(url, fmt::format("%7b%7b{}%7d%7d", name), value);
  }
  return url;
}

std::vector<std::string> platform_keys(const Updater& updater) {
  const Settings& s = updater.settings;
  std::string plain = s.target + "-" + s.arch;
  std::vector<std::string> keys;
  if (s.package_kind) keys.push_back(plain + "-" + *s.package_kind);
  keys.push_back(std::move(plain));
  return keys;
}

Result<std::optional<Release>> read_feed(const Updater& updater, std::string_view body) {
  Result<core::json::Document> document = core::json::parse(body);
  if (!document.has_value()) {
    return error("the update feed answer is not JSON: " + document.error());
  }
  const core::json::Value root = document->root();
  if (root.kind() != core::json::Kind::object)
    return error("the update feed answer is not an object");

  std::optional<core::json::Value> version_value = root.find("version");
  if (!version_value) version_value = root.find("name");
  if (!version_value || version_value->kind() != core::json::Kind::string) {
    return error("the update feed answer has no version");
  }
  Release release;
  release.version = std::string(version_value->as_string());
  release.current_version = updater.settings.current_version;
  Result<semver::Version> offered = semver::parse(release.version);
  if (!offered.has_value()) {
    return error(fmt::format("the update feed's version {} is not a semantic version: {}",
                             release.version, offered.error()));
  }
  Result<semver::Version> running = semver::parse(release.current_version);
  if (!running.has_value()) {
    return error(fmt::format("the running version {} is not a semantic version: {}",
                             release.current_version, running.error()));
  }
  if (*offered <= *running) return std::optional<Release>();

  BV_ASSIGN_OR_RETURN(release.notes, optional_text(root, "notes"));
  BV_ASSIGN_OR_RETURN(release.pub_date, optional_text(root, "pub_date"));

  const std::vector<std::string> keys = platform_keys(updater);
  std::optional<std::pair<std::string, std::string>> picked;
  if (const std::optional<core::json::Value> platforms = root.find("platforms");
      platforms && platforms->kind() != core::json::Kind::null) {
    if (platforms->kind() != core::json::Kind::object) {
      return error("the update feed's \"platforms\" is not an object");
    }
    for (const std::string& key : keys) {
      const std::optional<core::json::Value> entry = platforms->find(key);
      if (!entry) continue;
      if (entry->kind() != core::json::Kind::object) {
        return error(fmt::format("the update feed's entry for {} is not an object", key));
      }
      BV_ASSIGN_OR_RETURN(picked, url_and_signature(*entry, key));
      if (picked) break;
    }
  }
  if (!picked) {
    BV_ASSIGN_OR_RETURN(picked, url_and_signature(root, keys.back()));
  }
  if (!picked) return error(fmt::format("the update feed has no release for {}", keys.back()));

  Result<web_url::Url> url = web_url::parse(picked->first, nullptr, {});
  if (!url.has_value()) {
    return error(
        fmt::format("the update feed's URL {} is not valid: {}", picked->first, url.error()));
  }
  release.download_url = url->href();
  release.signature = std::move(picked->second);
  return std::optional<Release>(std::move(release));
}

std::optional<std::uint64_t> content_length(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view text = *value;
  for (const char c : text) {
    if (c < '!' || c > '~') return std::nullopt;
  }
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t size = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

std::vector<std::string> signed_versions(std::string_view trusted_comment) {
  constexpr std::string_view field = "version:";
  std::vector<std::string> versions;
  while (!trusted_comment.empty()) {
    const std::size_t end = trusted_comment.find_first_of(" \t");
    const std::string_view part = trusted_comment.substr(0, end);
    if (part.starts_with(field)) versions.emplace_back(part.substr(field.size()));
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  return versions;
}

Status verify_release(std::string_view archive, std::string_view public_key,
                      std::string_view signature, std::string_view version) {
  BV_ASSIGN_OR_RETURN(const std::string comment,
                      minisign::verified_comment(archive, public_key, signature));
  const std::vector<std::string> versions = signed_versions(comment);
  if (versions.empty()) return error("signature check failed: the signature names no version");
  for (const std::string& named : versions) {
    if (named != version) {
      return error(fmt::format("signature check failed: the signature is for version {}, not {}",
                               named, version));
    }
  }
  return {};
}

boost::asio::awaitable<Result<std::optional<Release>>> check(const Updater& updater) {
  Result<std::shared_ptr<http::Client>> client = http::shared_client();
  if (!client.has_value()) co_return error(std::move(client).error());
  http::Request request;
  request.method = "GET";
  request.url = feed_url(updater);
  request.headers = request_headers(updater.settings, "application/json");
  http::Outcome<http::Reply> reply = co_await http::exchange(**client, std::move(request));
  if (!reply.has_value()) co_return error(reply.error().describe());
  if (reply->status == 204) co_return std::optional<Release>();
  if (!http::is_success(reply->status)) {
    co_return error("the update feed answered " + http::status_text(reply->status));
  }
  if (reply->body_error.has_value()) co_return error(reply->body_error->describe());
  co_return read_feed(updater, reply->body);
}

boost::asio::awaitable<Result<std::string>> download(const Updater& updater, const Release& release,
                                                     Progress progress) {
  Result<std::shared_ptr<core::http_stream::StreamClient>> client = download_client();
  if (!client.has_value()) co_return error(std::move(client).error());
  http::Request request;
  request.method = "GET";
  request.url = release.download_url;
  request.headers = request_headers(updater.settings, "application/octet-stream");
  http::Outcome<core::http_stream::Response> opened = co_await (*client)->open(std::move(request));
  if (!opened.has_value()) co_return error(opened.error().describe());
  if (!http::is_success(opened->status())) {
    co_return error("Download request failed with status: " + http::status_text(opened->status()));
  }
  const std::optional<std::uint64_t> total = content_length(opened->header("Content-Length"));

  auto body = std::make_shared<std::string>();
  std::uint64_t received = 0;
  for (;;) {
    http::Outcome<std::optional<std::string>> piece = co_await opened->next();
    if (!piece.has_value()) co_return error(piece.error().describe());
    if (!piece->has_value()) break;
    received += (*piece)->size();
    body->append(**piece);
    if (progress) progress(received, total);
  }

  auto verify = [body, key = updater.settings.public_key, signature = release.signature,
                 version = release.version] {
    return verify_release(*body, key, signature, version);
  };
  Status verified =
      co_await core::async::run_blocking(std::move(verify), "signature check join error: ");
  if (!verified.has_value()) co_return error(std::move(verified).error());
  co_return std::move(*body);
}

}  // namespace updates::updater
