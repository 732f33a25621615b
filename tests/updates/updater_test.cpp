// The updater's pure parts: semantic version order, the feed's URL and answer,
// and the Content-Length rule of the download's progress.
#include "updates/updater.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "updates/semver.h"

namespace {

namespace semver = updates::semver;
using updates::updater::Release;

TEST(semver, parse) {
  struct Case {
    std::string_view text;
    std::optional<std::string> failure;  // none: valid
  };
  // Numbers may go up to 18446744073709551615, the largest 64-bit value; one more is too large.
  // Leading zeros are refused in the three numbers and in numeric pre-release identifiers but
  // allowed in build metadata, so +001 passes and -01 fails. Only the first hyphen starts the
  // pre-release; later ones belong to the identifier, as in x-y-z.--. In "1.2.3-../x" the empty
  // identifier is reported before the slash is reached.
  const Case cases[] = {
      {"1.1.76", std::nullopt},
      {"0.0.0", std::nullopt},
      {"1.2.0-rc.1", std::nullopt},
      {"1.2.0-0.3.7", std::nullopt},
      {"1.2.0-x-y-z.--", std::nullopt},
      {"1.2.0+build.5", std::nullopt},
      {"1.2.0-rc.1+001", std::nullopt},
      {"18446744073709551615.0.0", std::nullopt},
      {"v1.2.0", "the major number \"v1\" is not a number"},
      {"1.2", "\"1.2\" is not major.minor.patch"},
      {"1.2.3.4", "\"1.2.3.4\" is not major.minor.patch"},
      {"01.2.3", "leading zero in the major number"},
      {"1.02.3", "leading zero in the minor number"},
      {"1..3", "empty minor number"},
      {"1.2.3-", "empty pre-release identifier"},
      {"1.2.3-rc..1", "empty pre-release identifier"},
      {"1.2.3-01", "leading zero in the pre-release identifier \"01\""},
      {"1.2.3+", "empty build metadata"},
      {"1.2.3+a/b", "the build identifier \"a/b\" holds '/'"},
      {"1.2.3-../x", "empty pre-release identifier"},
      {"18446744073709551616.0.0", "the major number is too large"},
      {"", "\"\" is not major.minor.patch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<semver::Version> got = semver::parse(c.text);
    if (c.failure) {
      EXPECT_EQ(got, error(*c.failure));
    } else {
      // The streamed error() is evaluated only when the check fails, so a valid result is never
      // asked for its error.
      EXPECT_TRUE(got.has_value()) << got.error();
    }
  }
}

TEST(semver, precedence) {
  // semver.org's own chain, then the numbers and build metadata.
  const std::vector<std::string_view> ascending = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1",
      "1.9.0",       "1.10.0",        "2.0.0-9",
      "2.0.0-10",    "2.0.0-a",       "2.0.0",
  };
  // Neighbours are compared in both directions, so each operator has to agree with the order of
  // the list. Numeric identifiers compare by value (beta.2 before beta.11) and sort below those
  // with letters (2.0.0-10 before 2.0.0-a), and a release comes after its own pre-releases. The
  // bound i + 1 keeps the second index inside the list.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + std::string(ascending[i + 1]));
    EXPECT_LT(*semver::parse(ascending[i]), *semver::parse(ascending[i + 1]));
    EXPECT_GT(*semver::parse(ascending[i + 1]), *semver::parse(ascending[i]));
  }
  // Build metadata has no part in the comparison, so two builds of one version are equal.
  EXPECT_EQ(*semver::parse("1.2.0+build.1"), *semver::parse("1.2.0+build.2"));
}

// Builds an updater for a running 1.1.76, the version that the feed cases are measured against.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
updates::updater::Updater updater(std::optional<std::string> package_kind = std::nullopt) {
  auto made = updates::updater::create(
      {.endpoint = "http://127.0.0.1:9/updates/{{target}}/{{arch}}/{{current_version}}",
       .current_version = "1.1.76",
       .package_kind = std::move(package_kind)});
  EXPECT_TRUE(made.has_value()) << made.error();
  return *made;
}

TEST(updater, the_feed_url_names_the_platform_and_the_running_version) {
  // Neither darwin nor x86_64 is passed in here; the updater fills them in itself.
  EXPECT_EQ(updates::updater::feed_url(updater()),
            "http://127.0.0.1:9/updates/darwin/x86_64/1.1.76");
  // Placeholders in the query stay readable, percent-encoded ones are replaced too.
  auto in_query = updates::updater::create(
      {.endpoint = "https://u.test/f?t={{target}}&v=%7B%7Bcurrent_version%7D%7D",
       .current_version = "1.1.76"});
  ASSERT_TRUE(in_query.has_value());
  EXPECT_EQ(updates::updater::feed_url(*in_query), "https://u.test/f?t=darwin&v=1.1.76");

  // create refuses a bad endpoint or running version at once, before a feed is asked for or read.
  // Its message puts the parser's own reason after the offending text.
  EXPECT_EQ(updates::updater::create({.endpoint = "not a url/updates", .current_version = "1.0.0"}),
            error("bad update feed URL not a url/updates: relative URL without a base"));
  EXPECT_EQ(updates::updater::create({.endpoint = "https://u.test/", .current_version = "1.0"}),
            error("the running version 1.0 is not a semantic version: \"1.0\" is not "
                  "major.minor.patch"));
}

TEST(updater, read_feed) {
  // The B values belong to a platform entry and the A values to the other source in a case, so the
  // result shows which one was chosen.
  const std::string entry = R"({"url":"https://dl.test/b/1.2.0.dmg","signature":"SIG-B"})";
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> package_kind;
    // There are three outcomes: a release to offer, an empty optional when the feed holds nothing
    // newer, and an error when the answer cannot be used.
    Result<std::optional<Release>> expected;
  };
  const Release offered{.version = "1.2.0",
                        .current_version = "1.1.76",
                        .download_url = "https://dl.test/a/1.2.0.dmg",
                        .signature = "SIG-A",
                        .notes = std::nullopt,
                        .pub_date = std::nullopt};
  Release from_entry = offered;
  from_entry.download_url = "https://dl.test/b/1.2.0.dmg";
  from_entry.signature = "SIG-B";
  Release with_text = offered;
  with_text.notes = "Fixes";
  with_text.pub_date = "2026-01-02T03:04:05Z";
  Release named = offered;
  // A pre-release of a later version counts as newer than 1.1.76 and is offered. 1.1.76-rc.9 is
  // not, because it sorts below 1.1.76.
  named.version = "1.1.77-rc.1";
  const std::optional<Release> none;

  // The download is looked up in the entry for the package kind first, then in the plain platform
  // entry, then at the top level. The version is compared before any of that: an answer with only
  // "version":"1.1.76" is no error although it has no URL, and for 1.0.99 even "platforms":7 goes
  // unnoticed. A newer version without a usable entry, signature or URL is an error.
  const Case cases[] = {
      {"top-level url and signature",
       R"({"version":"1.2.0","url":"https://dl.test/a/1.2.0.dmg","signature":"SIG-A"})",
       std::nullopt, offered},
      {"notes, date and unknown keys",
       R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-01-02T03:04:05Z","extra":[1],)"
       R"("url":"https://dl.test/a/1.2.0.dmg","signature":"SIG-A"})",
       std::nullopt, with_text},
      {"the platform entry before the top level",
       R"({"version":"1.2.0","url":"https://dl.test/a/1.2.0.dmg","signature":"SIG-A",)"
       R"("platforms":{"darwin-x86_64":)" +
           entry + "}}",
       std::nullopt, from_entry},
      {"another platform only: the top level",
       R"({"version":"1.2.0","url":"https://dl.test/a/1.2.0.dmg","signature":"SIG-A",)"
       R"("platforms":{"linux-x86_64":)" +
           entry + "}}",
       std::nullopt, offered},
      {"the package kind's entry first",
       R"({"version":"1.2.0","platforms":{"darwin-x86_64":{"url":"https://dl.test/a/1.2.0.dmg",)"
       R"("signature":"SIG-A"},"darwin-x86_64-app":)" +
           entry + "}}",
       "app", from_entry},
      {"without its kind's entry, the plain one",
       R"({"version":"1.2.0","platforms":{"darwin-x86_64":)" + entry + "}}", "app", from_entry},
      {"a pre-release under name",
       R"({"name":"1.1.77-rc.1","url":"https://dl.test/a/1.2.0.dmg","signature":"SIG-A"})",
       std::nullopt, named},
      {"the running version", R"({"version":"1.1.76"})", std::nullopt, none},
      {"its pre-release", R"({"version":"1.1.76-rc.9"})", std::nullopt, none},
      {"an older version", R"({"version":"1.0.99","platforms":7})", std::nullopt, none},
      {"no entry for this platform",
       R"({"version":"1.2.0","platforms":{"linux-x86_64":)" + entry + "}}", std::nullopt,
       error("the update feed has no release for darwin-x86_64")},
      {"an entry without a signature",
       R"({"version":"1.2.0","platforms":{"darwin-x86_64":{"url":"https://dl.test/x.dmg"}}})",
       std::nullopt, error("the update feed's release for darwin-x86_64 has no signature")},
      {"no version", R"({"url":"https://dl.test/x.dmg","signature":"S"})", std::nullopt,
       error("the update feed answer has no version")},
      {"a version that is not one", R"({"version":"v1.2.0"})", std::nullopt,
       error("the update feed's version v1.2.0 is not a semantic version: the major number "
             "\"v1\" is not a number")},
      {"a url that is not one", R"({"version":"1.2.0","url":"dl.dmg","signature":"S"})",
       std::nullopt,
       error("the update feed's URL dl.dmg is not valid: relative URL without a base")},
      {"not an object", "[]", std::nullopt, error("the update feed answer is not an object")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updates::updater::read_feed(updater(c.package_kind), c.body), c.expected);
  }
  const auto not_json = updates::updater::read_feed(updater(), "{");
  ASSERT_FALSE(not_json.has_value());
  // Only the start of the message is compared, since the rest is the JSON reader's own wording.
  EXPECT_TRUE(not_json.error().starts_with("the update feed answer is not JSON: "))
      << not_json.error();
}

TEST(updater, a_feed_nested_past_the_reader_s_depth_is_refused_not_followed) {
  // 20,000 arrays deep inside an unknown key: the reader stops at its depth
  // limit instead of recursing down the whole body.
  const std::string deep = std::string(20'000, '[') + std::string(20'000, ']');
  // The deep value stands under a key that is otherwise ignored, as the whole body, and as the
  // platform entry, so skipping a value must respect the limit as much as reading one. The
  // brackets balance, which leaves the depth as the only reason for the JSON reader to refuse
  // these bodies.
  for (const std::string& body :
       {R"({"version":"1.2.0","extra":)" + deep + "}", deep,
        R"({"version":"1.2.0","platforms":{"darwin-x86_64":)" + deep + "}}"}) {
    const auto read = updates::updater::read_feed(updater(), body);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().starts_with("the update feed answer is not JSON: recursion limit"))
        << read.error();
  }
}

TEST(updater, content_length) {
  struct Case {
    std::optional<std::string_view> header;
    std::optional<std::uint64_t> total;
  };
  // One leading plus sign is accepted, but no minus sign, hex prefix or white space, not even at
  // the ends. 18446744073709551615 is the last value that fits in 64 bits; the next one gives no
  // total instead of wrapping round. "0" is a known total of 0, which differs from having no
  // total.
  const Case cases[] = {
      {"1024", 1024},
      {"+1024", 1024},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1 024", std::nullopt},
      {" 1024", std::nullopt},
      {"1024\t", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // A missing header has no text to show, so the trace names it instead of dereferencing an
    // empty optional.
    SCOPED_TRACE(c.header ? std::string(*c.header) : "(no header)");
    EXPECT_EQ(updates::updater::content_length(c.header), c.total);
  }
}

}  // namespace
