// The shared URL parser's two caller choices (host names outside ASCII, other
// schemes), references read against a base, and what a parsed URL reports. The
// callers' own tests (tests/api/client, tests/lumivar/web) compare each choice
// with node's URL class.
#include "web_url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using web_url::HostKind;
using web_url::Hosts;
using web_url::Options;
using web_url::OtherSchemes;
using web_url::Url;

// The two option sets are opposites in both choices: this one refuses hosts outside ASCII and
// leaves what follows an unknown scheme unread, while the next maps such hosts and parses every
// scheme in full.
constexpr Options ascii_scheme_only{.hosts = Hosts::ascii_only,
                                    .other_schemes = OtherSchemes::scheme_only};
constexpr Options international_whole{.hosts = Hosts::international,
                                      .other_schemes = OtherSchemes::whole};

// The href, or "error: <text>".
std::string outcome(std::string_view input, const Options& options, const Url* base = nullptr) {
  // Success and failure become one string, so a table column can hold either an href or an error
  // text. Without a base, only an absolute URL can succeed.
  const Result<Url> url = web_url::parse(input, base, options);
  return url ? url->href() : "error: " + url.error();
}

TEST(web_url, host_names_outside_ascii_are_mapped_or_refused) {
  struct Case {
    std::string input;
    std::string ascii_only;
    std::string international;
  };
  const std::string refused = "error: international host names are not supported";
  const Case cases[] = {
      {"http://bücher.de/", refused, "http://xn--bcher-kva.de/"},
      // Percent-encoding does not carry a name past the refusal.
      {"http://b%C3%BCcher.de/", refused, "http://xn--bcher-kva.de/"},
      {"http://example\u3002com/", refused, "http://example.com/"},
      {"http://a\xff.com/", refused, "error: invalid international domain name"},
      // ASCII names are only lower-cased when there is no mapping at all.
      {"http://xn--a.com/", "http://xn--a.com/", "error: invalid international domain name"},
      {"http://Example.COM/", "http://example.com/", "http://example.com/"},
      {"http://a b/", "error: invalid domain character", "error: invalid domain character"},
      {"http://0x7f.1/", "http://127.0.0.1/", "http://127.0.0.1/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(c.input, {.hosts = Hosts::ascii_only}), c.ascii_only);
    EXPECT_EQ(outcome(c.input, {.hosts = Hosts::international}), c.international);
  }
  // A file URL's host follows the same choice.
  EXPECT_EQ(outcome("file://bücher.de/x", {.other_schemes = OtherSchemes::whole}), refused);
  // The check before this one sets no host choice and expects the refusal, so the default is
  // ascii_only.
  EXPECT_EQ(outcome("file://bücher.de/x", international_whole), "file://xn--bcher-kva.de/x");
}

TEST(web_url, other_schemes_are_read_whole_or_only_as_far_as_their_name) {
  struct Case {
    std::string input;
    std::string scheme_only;
    std::string whole;
  };
  // With scheme_only just the scheme is lower-cased and the rest stays as written, dot segments
  // and invalid ports included; file URLs are treated this way too. With whole, file drops the
  // host localhost and /a/../b shrinks to /b. The host of foo keeps its letter case and its %41,
  // port 99999 is refused for being above 65535, and the control byte \x01 becomes %01.
  const Case cases[] = {
      {"file:///etc/passwd", "file:///etc/passwd", "file:///etc/passwd"},
      {"FILE://LocalHost/a/../b", "file://LocalHost/a/../b", "file:///b"},
      // Without a reading of the path, no "/." may be put before its "//".
      {"file:////x", "file:////x", "file:////x"},
      {"foo:/.//x", "foo:/.//x", "foo:/.//x"},
      {"foo://Ex%41mple.COM/a/../b", "foo://Ex%41mple.COM/a/../b", "foo://Ex%41mple.COM/b"},
      {"foo://a b/", "foo://a b/", "error: invalid domain character"},
      {"foo://host:99999/", "foo://host:99999/", "error: invalid port number"},
      {"data:text/plain,a\x01 b", "data:text/plain,a\x01 b", "data:text/plain,a%01 b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(c.input, {.other_schemes = OtherSchemes::scheme_only}), c.scheme_only);
    EXPECT_EQ(outcome(c.input, {.other_schemes = OtherSchemes::whole}), c.whole);
  }

  // Everything after "data:" ends up in the path, so there is neither a query nor a fragment. As a
  // result request_target still contains "#c", having no separate fragment to leave out.
  const Result<Url> kept = web_url::parse("data:a?b#c", nullptr, ascii_scheme_only);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(kept->scheme, "data");
  EXPECT_EQ(kept->path, "a?b#c");
  EXPECT_TRUE(kept->opaque_path);
  EXPECT_EQ(kept->host_kind, HostKind::none);
  EXPECT_EQ(kept->query, std::nullopt);
  EXPECT_EQ(kept->fragment, std::nullopt);
  EXPECT_EQ(kept->request_target(), "data:a?b#c");

  // The same text read in full is split at ? and #, and request_target now drops the fragment.
  const Result<Url> read = web_url::parse("data:a?b#c", nullptr, international_whole);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->path, "a");
  EXPECT_EQ(read->query, "b");
  EXPECT_EQ(read->fragment, "c");
  EXPECT_EQ(read->request_target(), "data:a?b");
}

TEST(web_url, each_host_reports_its_kind) {
  struct Case {
    std::string input;
    HostKind kind;
    std::string host;
  };
  const Case cases[] = {
      {"http://Example.com/", HostKind::name, "example.com"},
      {"http://1.2/", HostKind::ipv4, "1.0.0.2"},
      {"http://[0:0::1]/", HostKind::ipv6, "[::1]"},
      {"foo://[::1]/", HostKind::ipv6, "[::1]"},
      {"foo://Host/", HostKind::opaque, "Host"},
      {"foo:///x", HostKind::empty, ""},
      {"file:///x", HostKind::empty, ""},
      {"file://localhost/x", HostKind::empty, ""},
      {"file://server/x", HostKind::name, "server"},
      {"foo:/x", HostKind::none, ""},
      {"about:blank", HostKind::none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<Url> url = web_url::parse(c.input, nullptr, international_whole);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->host_kind, c.kind);
    EXPECT_EQ(url->host, c.host);
  }
}

TEST(web_url, references_are_read_against_a_network_base) {
  // The base has credentials, a port, two path segments, a query and a fragment, so each row shows
  // which of them a reference inherits.
  const Result<Url> base =
      web_url::parse("https://u:p@h.test:8443/a/b?q#f", nullptr, international_whole);
  ASSERT_TRUE(base.has_value()) << base.error();
  struct Case {
    std::string reference;
    std::string href;
  };
  // A plain "c" replaces the last segment, extra ".." steps stop at the root, and a backslash
  // works like a slash. An empty reference keeps the query but not the fragment. "//o.test/x"
  // takes over only the scheme and loses the credentials and the port. "https:c" has the scheme of
  // the base and is relative to it, while "http:c" has another one and makes c the host.
  const Case cases[] = {
      {"c", "https://u:p@h.test:8443/a/c"},          {"c/./d/..", "https://u:p@h.test:8443/a/c/"},
      {"../../../z", "https://u:p@h.test:8443/z"},   {"/x/../y", "https://u:p@h.test:8443/y"},
      {"\\x", "https://u:p@h.test:8443/x"},          {"?z", "https://u:p@h.test:8443/a/b?z"},
      {"#g", "https://u:p@h.test:8443/a/b?q#g"},     {"", "https://u:p@h.test:8443/a/b?q"},
      {"https:c", "https://u:p@h.test:8443/a/c"},    {"//o.test/x?y#z", "https://o.test/x?y#z"},
      {"\\\\[::1]:81", "https://[::1]:81/"},         {"http:c", "http://c/"},
      {"//bücher.de/", "https://xn--bcher-kva.de/"}, {"//", "error: empty host"},
      {"//a:x/", "error: invalid port number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(outcome(c.reference, international_whole, &*base), c.href);
  }
  // The host choice holds for a scheme-relative reference too.
  EXPECT_EQ(outcome("//bücher.de/", ascii_scheme_only, &*base),
            "error: international host names are not supported");
  // A reference to another scheme is not read against the base.
  EXPECT_EQ(outcome("javascript:x", ascii_scheme_only, &*base), "javascript:x");

  // These parse without error on their own and are refused only once a reference is read against
  // them. That covers file and foo URLs with ordinary paths, not just the opaque path of data.
  for (const char* unusable : {"data:x", "file:///a/b", "foo://h/a"}) {
    SCOPED_TRACE(unusable);
    const Result<Url> other = web_url::parse(unusable, nullptr, international_whole);
    ASSERT_TRUE(other.has_value()) << other.error();
    EXPECT_EQ(outcome("c", international_whole, &*other),
              "error: relative URL with a base that cannot hold one");
  }
  // A missing base has a different message from a base that cannot be used.
  EXPECT_EQ(outcome("c", international_whole), "error: relative URL without a base");
}

TEST(web_url, ports_and_the_request_target) {
  struct Case {
    std::string input;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> effective;
    bool special;
  };
  // port is empty when the URL names the default of its scheme, so http with :80 looks the same as
  // http without a port; effective_port fills the default back in. foo has no default, so its :80
  // is kept and leaving it out gives no effective port. file reports false for is_special, like
  // foo.
  const Case cases[] = {
      {"http://h/", std::nullopt, 80, true},
      {"http://h:80/", std::nullopt, 80, true},
      {"https://h:8443/", 8443, 8443, true},
      {"ws://h/", std::nullopt, 80, true},
      {"wss://h:443/", std::nullopt, 443, true},
      {"ftp://h/", std::nullopt, 21, true},
      {"foo://h:80/", 80, 80, false},
      {"foo://h/", std::nullopt, std::nullopt, false},
      {"file:///x", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<Url> url = web_url::parse(c.input, nullptr, international_whole);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->effective_port(), c.effective);
    EXPECT_EQ(url->is_special(), c.special);
  }
  // An empty user name next to a password is kept, so the ":pw@" part survives in the output.
  // request_target leaves out only the fragment and still carries the password.
  const Result<Url> url =
      web_url::parse("http://:pw@h.test:81/p?q#frag", nullptr, ascii_scheme_only);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->username, "");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->request_target(), "http://:pw@h.test:81/p?q");
  EXPECT_EQ(url->href(), "http://:pw@h.test:81/p?q#frag");
}

}  // namespace
