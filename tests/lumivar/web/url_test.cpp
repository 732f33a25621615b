#include "lumivar/web/url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/child_process.h"

namespace {

using lumivar::web::parse_url;
using lumivar::web::Url;

std::optional<std::string> href_of(std::string_view input) {
  const Result<Url> url = parse_url(input);
  if (!url) return std::nullopt;
  return url->href();
}

TEST(parse_url, pieces_of_an_absolute_url) {
  const Result<Url> url =
      parse_url("HTTPS://us%20er:p@ss@Example.COM:8443/a/./b/../c?x=1 2#frag ment");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "us%20er");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/c");
  EXPECT_EQ(url->query, "x=1%202");
  EXPECT_EQ(url->fragment, "frag%20ment");
  EXPECT_EQ(url->href(), "https://us%20er:p%40ss@example.com:8443/a/c?x=1%202#frag%20ment");

  const Result<Url> data = parse_url("data:text/plain,hi");
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(data->scheme, "data");
  EXPECT_EQ(data->host_kind, lumivar::web::HostKind::none);
  EXPECT_EQ(data->host, "");
  EXPECT_EQ(data->path, "text/plain,hi");
}

TEST(parse_url, errors_name_what_is_wrong) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"", "relative URL without a base"},
      {"example.com", "relative URL without a base"},
      {"/path/only", "relative URL without a base"},
      {"1http://x/", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://user@/", "empty host"},
      {"http://:80/", "empty host"},
      {"http://x:8o/", "invalid port number"},
      {"http://x:65536/", "invalid port number"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://a%00b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"http://a|b/", "invalid domain character"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://09/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://[::1.2.3.256]/", "invalid IPv6 address"},
      {"http://xn--a.com/", "invalid international domain name"},
      {"http://a\xff.com/", "invalid international domain name"},
      {"foo://a b/", "invalid domain character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<Url> url = parse_url(c.input);
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_EQ(url.error(), c.error);
  }
}

TEST(parse_url, file_urls_give_their_scheme_and_host) {
  struct Case {
    std::string input;
    std::string href;
  };
  const Case cases[] = {
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"FILE://localhost/home/a b", "file:///home/a%20b"},
      {"file://Server/share/../x", "file://server/x"},
      {"file:relative", "file:///relative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(href_of(c.input), c.href);
  }
}

TEST(form_encode, bytes_outside_the_safe_set_are_escaped) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"a & b", "a+%26+b"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"~!'()+,/:;=?@[]#%", "%7E%21%27%28%29%2B%2C%2F%3A%3B%3D%3F%40%5B%5D%23%25"},
      {"é€😀", "%C3%A9%E2%82%AC%F0%9F%98%80"},
      {"tab\there\nline", "tab%09here%0Aline"},
      {std::string("nul\0x", 5), "nul%00x"},
      {"bad\xff", "bad%EF%BF%BD"},  // repaired to U+FFFD first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lumivar::web::form_encode(c.text), c.encoded);
  }
}

// --- The same corpus through the system's node, whose URL and URLSearchParams
// are the WHATWG parser browsers follow.

const std::vector<std::string> url_corpus = {
    // Schemes, case and the slashes after them.
    "http://example.com",
    "HTTP://EXAMPLE.COM/A",
    "https://example.com:443/",
    "http://example.com:80/",
    "http://example.com:0/",
    "http://example.com:00080/",
    "https://example.com:8443",
    "http:example.com",
    "http:/example.com",
    "http:\\\\example.com\\a\\b",
    "https:///example.com//x",
    "ws://example.com:80/",
    "wss://example.com:443/",
    "ftp://example.com:21/a",
    "ftp://user:pw@example.com:2121/",
    // Spaces and controls around and inside.
    "  https://example.com/  ",
    "\t\nhttps://exa\tmple.com/a\nb\r",
    "\x01https://example.com/\x1f",
    "https://example.com/a b/c\"d<e>f`g{h}i^j|k",
    "https://example.com/?q=a b\"<>'`#x y\"<>`",
    "https://example.com/#a#b?c",
    "https://example.com?",
    "https://example.com#",
    "https://example.com/?#",
    // Paths and their dots.
    "http://example.com/a/./b/../../c",
    "http://example.com/a/%2e/b/%2E%2e/c",
    "http://example.com/..",
    "http://example.com/a/..",
    "http://example.com/a/.",
    "http://example.com/a/%2e%2",
    "http://example.com//a//b/",
    "http://example.com/%zz/%41/%e9",
    "http://example.com/é/ü?é#é",
    "http://example.com/a\\..\\b",
    // User info.
    "http://user@example.com/",
    "http://user:@example.com/",
    "http://:pass@example.com/",
    "http://us er:pa ss@example.com/",
    "http://a@b@example.com/",
    "http://user:pa:ss@x@example.com/",
    "http://u;s=e[r]@example.com/",
    "http://@example.com/",
    // Host names: case, percent-escapes, international names, odd characters.
    "http://EXAMPLE.com./",
    "http://ex%41mple.com/",
    "http://a%2eb/",
    "http://a..b/",
    "http://-x-.com/",
    "http://a_b.example/",
    "http://a$b&c'd(e)f*g+h,i;j=k.com/",
    "http://bücher.de/",
    "http://BÜCHER.de/",
    "http://faß.de/",
    "http://example。com/",
    "http://ＥＸＡＭＰＬＥ.com/",
    "http://日本語.jp/",
    "http://xn--bcher-kva.de/",
    "http://XN--BCHER-KVA.de/",
    "http://xn--a.com/",
    "http://a%zz.com/",
    "http://ab%00.com/",
    "http://a<b.com/",
    "http://a\"b.com/",
    "http://a`b.com/",
    "http://a{b}.com/",
    "http://a~b.com/",
    "http://ü_x.de/",
    // International names: mapping, joiners, right-to-left labels, ASCII labels
    // beside them, separators other than ".". (Names with symbols such as emoji,
    // and labels longer than 63 bytes, are left out: libidn2 follows IDNA2008 and
    // refuses them, where browsers accept them.)
    "http://a.ß.de/",
    "http://Ⅻ.com/",
    "http://ﬁ.com/",
    "http://a\u200db.com/",
    "http://עברית.com/",
    "http://a1.עברית.com/",
    "http://-abc-.ü.de/",
    "http://ab--c.ü.de/",
    "http://xn--ab.ü.de/",
    "http://ü..de/",
    "http://ü.de./",
    "http://Ü%2Eb.de/",
    "http://ü.de%2F/",
    "http://ü_x.de/",
    "http://x.ü%20.de/",
    "http://ü\u00ad.de/",
    "http://ü.de\u3002/",
    // IPv4 in every form.
    "http://192.168.0.1/",
    "http://192.168.0.1./",
    "http://0x7f.1/",
    "http://0177.0.0.1/",
    "http://2130706433/",
    "http://0x7F000001/",
    "http://1.2/",
    "http://1.2.3/",
    "http://0x/",
    "http://0X1.0x2/",
    "http://09/",
    "http://08.1/",
    "http://1.2.3.4.5/",
    "http://1.2.3.256/",
    "http://4294967295/",
    "http://4294967296/",
    "http://1.2.3.4.example/",
    "http://example.1/",
    "http://1..2/",
    "http://.1.2.3.4/",
    "http://1.2.3.4../",
    "http://999999999999999999999/",
    "http://0x100000000/",
    "http://256.0.0.1/",
    "http://1.0x1000000/",
    // IPv6 literals.
    "http://[::1]/",
    "http://[::]:80/",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[1:0:0:2:0:0:0:3]/",
    "http://[1:0:0:0:2:0:0:3]/",
    "http://[1:2:3:4:5:6:7:8]/",
    "http://[1:2:3:4:5:6:7::]/",
    "http://[::1:2:3:4:5:6:7]/",
    "http://[ABCD::EF]/",
    "http://[::ffff:192.168.0.1]/",
    "http://[::127.0.0.1]/",
    "http://[1:2:3:4:5:6:1.2.3.4]/",
    "http://[1:2:3:4:5:6:7:1.2.3.4]/",
    "http://[::1.2.3]/",
    "http://[::01.2.3.4]/",
    "http://[1::2::3]/",
    "http://[:1]/",
    "http://[1:]/",
    "http://[12345::]/",
    "http://[::1]x/",
    "http://[::1/",
    "http://[g::1]/",
    "https://[::1]:8443/a",
    // Ports.
    "http://example.com:/",
    "http://example.com:65535/",
    "http://example.com:65536/",
    "http://example.com:8o/",
    "http://example.com: 80/",
    "http://:80/",
    "http://example.com:80:80/",
    // Other schemes: opaque paths and hosts.
    "about:blank",
    "about:srcdoc",
    "ABOUT:Blank",
    "about://ipc.localhost/x",
    "data:text/html,<b>hi</b>",
    "data:text/plain,a b #frag",
    "data:,",
    "data:text/html;base64,PGI+aGk8L2I+",
    "DATA:text/plain,x?y#z",
    "blob:https://example.com/0d3c2f5e-7f4e",
    "blob:null/abc",
    "javascript:alert(1)",
    "javascript:alert('é')",
    "mailto:someone@example.com?subject=a b",
    "foo://Ex%41mple.COM/a/../b",
    "foo://host:99999/",
    "foo://host:12/",
    "foo://[::1]/",
    "foo://a b/",
    "foo://",
    "foo:///x",
    "foo:/a/../b",
    "foo:/.//x",
    "foo://h/a?b'c",
    "foo:a\x01b",
    "view-source:https://example.com/",
    "brisvale-app://localhost/index.html",
    "ipc://localhost/fs_home",
    "lumivar-media://localhost/0123",
    "a+b-c.d:x",
    "1a:x",
    ":x",
    "",
};

// The texts after "https://" that the address field completes.
const std::vector<std::string> completion_corpus = {
    "example.com",
    "Example.COM/Path?Q=1#F",
    "localhost:3000",
    "localhost:3000/api",
    "192.168.1.10:8080",
    "bücher.de/straße",
    "user@example.com",
    "example.com:99999",
    "a..b",
    "example.com/a\\b",
    "example.com/%",
    "exa_mple.com",
    "[::1]:8080",
    "0x7f.1",
    "1.2",
};

// Texts searched for: their form encoding in the query parameter q.
const std::vector<std::string> search_corpus = {
    "a & b",
    "c++ #include?",
    "100% = done",
    "café ~ naïve",
    "日本語 テキスト",
    "emoji 😀",
    "quotes \"'`",
    "slashes / \\ and : colons",
    "tabs\tand\nlines",
    "*-._ stay",
    "a=b&c=d",
};

TEST(parse_url, agrees_with_the_whatwg_parser_of_node) {
  const std::optional<std::filesystem::path> node = core::child_process::find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";

  nlohmann::json corpus = {
      {"urls", url_corpus}, {"completions", completion_corpus}, {"searches", search_corpus}};
  // Each URL gives [href, hostname] or null when the parser refuses it.
  const std::string script = R"js(
    const corpus = JSON.parse(process.argv[1]);
    const parse = (text) => {
      try { const u = new URL(text); return [u.href, u.hostname]; } catch { return null; }
    };
    const search = (text) => {
      const u = new URL("https://find.example/search");
      u.searchParams.append("q", text);
      return u.href;
    };
    process.stdout.write(JSON.stringify({
      urls: corpus.urls.map(parse),
      completions: corpus.completions.map((t) => parse("https://" + t)),
      searches: corpus.searches.map(search),
    }));
  )js";
  const auto outcome =
      core::child_process::run({.program = node->string(), .args = {"-e", script, corpus.dump()}},
                               {.time_limit = std::chrono::seconds(60)});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text;
  ASSERT_TRUE(outcome->exit.success()) << outcome->err;
  const nlohmann::json answers = nlohmann::json::parse(outcome->out);

  const auto compare = [](const std::string& input, const nlohmann::json& expected) {
    SCOPED_TRACE(nlohmann::json(input).dump());
    const Result<Url> url = parse_url(input);
    if (expected.is_null()) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      return;
    }
    ASSERT_TRUE(url.has_value()) << url.error() << ", node: " << expected[0].get<std::string>();
    EXPECT_EQ(url->href(), expected[0].get<std::string>());
    EXPECT_EQ(url->host, expected[1].get<std::string>());
  };
  for (std::size_t i = 0; i < url_corpus.size(); ++i) compare(url_corpus[i], answers["urls"][i]);
  for (std::size_t i = 0; i < completion_corpus.size(); ++i) {
    compare("https://" + completion_corpus[i], answers["completions"][i]);
  }
  for (std::size_t i = 0; i < search_corpus.size(); ++i) {
    SCOPED_TRACE(search_corpus[i]);
    Result<Url> url = parse_url("https://find.example/search");
    ASSERT_TRUE(url.has_value());
    lumivar::web::append_query_pair(*url, "q", search_corpus[i]);
    EXPECT_EQ(url->href(), answers["searches"][i].get<std::string>());
  }
}

}  // namespace
