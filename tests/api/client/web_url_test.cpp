// The web address reader against node's own URL class over a table of tricky
// addresses and references, and the cases node has no say in.
#include "api/client/web_url.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace wu = api::client::web_url;

struct UrlCase {
  std::string input;
  std::string base;  // empty: none
};

const std::vector<UrlCase>& url_table() {
  static const std::vector<UrlCase> cases = [] {
    std::vector<UrlCase> out;
    for (const char* input :
         {// IPv4 in its many spellings.
          "http://127.0.0.1/", "http://0x7f.1/", "http://0x7f000001/", "http://2130706433/",
          "http://017700000001/", "http://127.1/", "http://127.0.1/", "http://0177.0.0.1/",
          "http://0X7F.0.0.1/", "http://%31%32%37.0.0.1/", "http://1.2.3.4./", "http://0x/",
          "http://4294967295/", "http://4294967296/", "http://0x100000000/", "http://1.2.3.4.5/",
          "http://256.0.0.1/", "http://1.2.3.256/", "http://1.2.65535/", "http://1.2.65536/",
          "http://1.2.3.09/", "http://foo.09/", "http://foo.0x/", "http://1..2/",
          "http://100.64.0.1/", "http://172.31.255.255/", "http://172.32.0.1/",
          // IPv6.
          "http://[::1]/", "http://[::ffff:10.0.0.1]/", "http://[0:0:0:0:0:ffff:a00:1]/",
          "http://[fe80::1]/", "http://[FD00::AB]:8080/x", "http://[1:0:0:2:0:0:0:3]/",
          "http://[::]/", "https://[::ffff:127.0.0.1]:8443/", "http://[::127.0.0.1]/",
          "http://[1::1.2.3.4]/", "http://[1:2:3:4:5:6:7::]/", "http://[::1/", "http://[1.2.3.4]/",
          "http://[1:2:3:4:5:6:7:8:9]/", "http://[::1.2.3.04]/", "http://[1::2::3]/",
          "http://[0000:0:0:1:0:0:0:0]/",
          // Ports.
          "http://example.com:80/", "https://example.com:443/", "https://example.com:0443/",
          "http://example.com:8080/", "http://example.com:/", "http://example.com:65535/",
          "http://example.com:65536/", "http://example.com:8a/", "wss://example.com:443/",
          "ftp://example.com:21/f", "http://a:b:80/",
          // Userinfo.
          "http://user:pass@example.com/", "http://user@example.com/", "http://a@b@example.com/",
          "http://@example.com/", "http://:pw@example.com/", "http://user:@example.com/",
          "http://us er:p[w]@example.com/", "http://user@/",
          // Slashes, white space, case.
          "HTTP://EXAMPLE.COM/A", "http:example.com/x", "http:/example.com/",
          "http:\\\\example.com\\a\\b", "http:///example.com/", "  http://example.com/ \n",
          "ht\ttp://exa\nmple.com/", "http://example.com\\a\\b?c\\d",
          // Paths, queries and fragments.
          "http://example.com/a/./b/../c", "http://example.com/a/%2e%2E/c",
          "http://example.com/a/..", "http://example.com/a/.", "http://example.com/ a b",
          "http://example.com/\xC3\xA9?\xC3\xA9#\xC3\xA9", "http://example.com/?'\"<>",
          "http://example.com/#`{} ", "http://example.com/{}|`^", "http://example.com/a?b?c#d#e",
          "http://example.com/%zz/%41", "http://example.com/..%2f..%2fetc",
          // Hosts.
          "http://exa%41mple.com/", "http://ex ample.com/", "http://ex%20ample.com/", "http://a<b/",
          "http://example.com./", "http://a..b/", "http://METADATA/", "http://a_b.example/",
          "http://a%/", "http://", "http:///", "http://?x", "http://#x",
          // Not absolute.
          "//example.com/", "/pic.png", "example.com/a", "",
          // Other schemes: only the scheme counts.
          "file:///etc/passwd", "FILE:///x", "javascript:alert(1)", "data:image/png;base64,AAAA",
          "gopher://x/", "ftp://x/y"}) {
      out.push_back({input, ""});
    }
    for (const char* ref : {"/pic.png",
                            "pic.png",
                            "../x",
                            "../../../../x",
                            "?z",
                            "#g",
                            "",
                            "//other.test/p",
                            "\\\\other.test\\p",
                            "https://x.test/",
                            "http:pic.png",
                            "http:/pic.png",
                            "http://[::1]:81/",
                            "file:///etc/passwd",
                            "./",
                            ".",
                            "..",
                            "a/../../b",
                            " x ",
                            "//127.0.0.1:9/",
                            "//0x7f.1/",
                            "///three",
                            "?",
                            "#",
                            "c d?e f#g h"}) {
      out.push_back({ref, "http://h.test/a/b?q#f"});
    }
    return out;
  }();
  return cases;
}

// What node's URL class makes of each case: its href, or null when it throws.
nlohmann::json node_results(const std::vector<UrlCase>& cases) {
  test_support::TempDir dir("bv-web-url");
  nlohmann::json input = nlohmann::json::array();
  for (const UrlCase& c : cases) input.push_back({c.input, c.base});
  test_support::write_file(dir.file("cases.json"), input.dump());
  test_support::write_file(dir.file("run.js"), R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = cases.map(([input, base]) => {
  try {
    const u = base === '' ? new URL(input) : new URL(input, base);
    return {href: u.href, protocol: u.protocol};
  } catch (e) { return null; }
});
process.stdout.write(JSON.stringify(out));
)");
  const std::string printed = test_support::command_output(
      "node '" + dir.file("run.js").string() + "' '" + dir.file("cases.json").string() + "'");
  return nlohmann::json::parse(printed);
}

TEST(web_url, agrees_with_node_url_on_a_table_of_tricky_addresses) {
  const std::vector<UrlCase>& cases = url_table();
  const nlohmann::json expected = node_results(cases);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const UrlCase& c = cases[i];
    SCOPED_TRACE("input [" + c.input + "] base [" + c.base + "]");
    Result<wu::Url> base;
    if (!c.base.empty()) {
      base = wu::parse(c.base);
      ASSERT_TRUE(base.has_value());
    }
    const Result<wu::Url> got = wu::parse(c.input, c.base.empty() ? nullptr : &*base);
    const nlohmann::json& want = expected[i];
    if (want.is_null()) {
      EXPECT_FALSE(got.has_value()) << got->href();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error() << " node: " << want["href"];
    EXPECT_EQ(got->scheme + ":", want["protocol"].get<std::string>());
    if (got->is_special()) {
      EXPECT_EQ(got->href(), want["href"].get<std::string>());
    }
  }
}

TEST(web_url, hosts_ports_and_the_request_target) {
  const Result<wu::Url> url = wu::parse("HTTPS://User@[::FFFF:7F00:1]:8443/p?q#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host, "[::ffff:7f00:1]");
  EXPECT_EQ(url->host_kind, wu::HostKind::ipv6);
  EXPECT_EQ(url->effective_port(), 8443);
  EXPECT_EQ(url->request_target(), "https://User@[::ffff:7f00:1]:8443/p?q");

  const Result<wu::Url> plain = wu::parse("http://0x7f.1");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->host_kind, wu::HostKind::ipv4);
  EXPECT_EQ(plain->effective_port(), 80);
  EXPECT_EQ(plain->href(), "http://127.0.0.1/");

  const Result<wu::Url> file = wu::parse("file:///etc/passwd");
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->is_special());
  EXPECT_EQ(file->scheme, "file");
}

TEST(web_url, refusals_say_why) {
  struct Case {
    const char* input;
    const char* reason;
  };
  const Case cases[] = {
      {"/a/b", "relative URL without a base"},
      {"http://b\xC3\xBC"
       "cher.de/",
       "international host names are not supported"},
      {"http://256.1.1.1/", "invalid IPv4 address"},
      {"http://[::g]/", "invalid IPv6 address"},
      {"http://h:99999/", "invalid port number"},
      {"http://a b/", "invalid domain character"},
      {"http:///", "empty host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<wu::Url> got = wu::parse(c.input);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.reason);
  }
}

}  // namespace
