// libFuzzer target for what the update back end sends: the feed's answer (read
// by the strict JSON reader, depth-limited), a Content-Length value and the
// signature texts. Properties, beside running clean under the sanitizers: an
// offered release has a semantic version greater than the running one, a
// download address that reads back as itself, and keeps the feed's version
// text; a Content-Length total comes only from a plain decimal text; the
// signed versions of a trusted comment hold no separator; and no input
// verifies as a release signed by the test key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/encoding.h"
#include "updates/minisign.h"
#include "updates/semver.h"
#include "updates/updater.h"
#include "web_url/url.h"

namespace {

namespace updater = updates::updater;

[[noreturn]] void finding(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(bytes.size()), bytes.data());
  std::abort();
}

// A minisign public key file whose key no signature of the fuzzer's can match.
constexpr std::string_view key_file =
    "untrusted comment: minisign public key 50E0DB3AEBDFDAEC\n"
    "RWTs2t/rOtvgULx/wOhOPvteMgHZGjmASvdFhijRB1Qoo1AJ53rtnQ7G\n";

const updater::Updater& feed_reader() {
  static const updater::Updater* made = [] {
    auto created = updater::create({.endpoint = "https://updates.test/{{target}}/{{arch}}",
                                    .current_version = "1.1.76",
                                    .package_kind = std::string("app")});
    if (!created.has_value()) finding("the updater cannot be made", created.error());
    return new updater::Updater(std::move(*created));
  }();
  return *made;
}

void check_feed(std::string_view body) {
  const auto read = updater::read_feed(feed_reader(), body);
  if (!read.has_value() || !read->has_value()) return;
  const updater::Release& release = **read;
  const auto offered = updates::semver::parse(release.version);
  const auto running = updates::semver::parse(release.current_version);
  if (!offered || !running || !(*offered > *running)) finding("offered a version not newer", body);
  const auto url = web_url::parse(release.download_url, nullptr, {});
  if (!url || url->href() != release.download_url) finding("download address unstable", body);
  if (body.find(release.version) == std::string_view::npos &&
      body.find('\\') == std::string_view::npos) {
    finding("version not from the feed", body);
  }
}

void check_length(std::string_view text) {
  const auto total = updater::content_length(text);
  if (!total) return;
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    finding("a total from a text that is no number", text);
  }
}

void check_signature(std::string_view bytes) {
  for (const std::string& version : updater::signed_versions(bytes)) {
    if (version.find_first_of(" \t") != std::string::npos) finding("separator in a version", bytes);
  }
  (void)updates::minisign::read_signature(bytes);
  (void)updates::minisign::read_public_key(bytes);
  const std::string key = core::encoding::base64_encode(key_file);
  for (const std::string& signature : {std::string(bytes), core::encoding::base64_encode(bytes)}) {
    if (updater::verify_release("archive", key, signature, "1.2.0").has_value()) {
      finding("a signature nobody made verifies", bytes);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_feed(input);
  check_length(input.substr(0, 32));
  check_signature(input);
  return 0;
}
