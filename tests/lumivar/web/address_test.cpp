/*
 * Fixes how typed text becomes a URL and which URLs a page may be taken to. Typed text ends as the
 * home page, a completed or kept web address, or a search with the text in q; the home page and
 * search address come from settings that the environment can replace. A separate filter decides by
 * scheme and host whether a URL may be opened, and the last test feeds it the results of the first
 * step, so that the two stay in agreement. The tables name the current row in a trace, so a
 * failure shows its input.
 */
#include "lumivar/web/address.h"

#include <gtest/gtest.h>

#include <string>

#include "core/env.h"

namespace {

using lumivar::web::AddressSettings;

// The search address has no query of its own, so in the table below the text follows as "?q=".
const AddressSettings settings{.home_page = "https://start.example/",
                               .search = "https://find.example/search"};

TEST(address, typed_text_becomes_a_page_or_a_search) {
  struct Case {
    std::string typed;
    std::string url;
  };
  // Expected addresses are in parsed form: the host is in lower case and in its ASCII form, the
  // path keeps its case, an empty path becomes "/", and port 80 is dropped from http. In q a space
  // becomes "+" and other characters become their UTF-8 bytes in hex, so "é" is %C3%A9. The blanks
  // around the text are removed first, as "  fish & chips = 100%  " shows.
  const Case cases[] = {
      // Nothing typed: the home page.
      {"", "https://start.example/"},
      {"   ", "https://start.example/"},
      {"\t\n ", "https://start.example/"},
      {"\u3000", "https://start.example/"},  // ideographic space
      // A dotted host name, with or without a path, completed with https.
      {"example.com", "https://example.com/"},
      {"  example.com  ", "https://example.com/"},
      {"example.com/docs/a?b=c#d", "https://example.com/docs/a?b=c#d"},
      {"Example.COM/Path", "https://example.com/Path"},
      {"bücher.de", "https://xn--bcher-kva.de/"},
      {"192.168.1.10:8080", "https://192.168.1.10:8080/"},
      {"example.com:8080/x", "https://example.com:8080/x"},
      {"example.com/a/../b", "https://example.com/b"},
      // A space anywhere searches, even when the rest is an address.
      {"example.com foo", "https://find.example/search?q=example.com+foo"},
      {"example.com/a b", "https://find.example/search?q=example.com%2Fa+b"},
      {"example.com\u00a0x", "https://find.example/search?q=example.com%C2%A0x"},
      // Typed http and https addresses are kept, as parsed.
      {"http://example.com", "http://example.com/"},
      {"http://example.com:80/a", "http://example.com/a"},
      {"https://example.com/a/b?x=1&y=2#top", "https://example.com/a/b?x=1&y=2#top"},
      {"HTTPS://EXAMPLE.com/A", "https://example.com/A"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"https://localhost", "https://localhost/"},
      // localhost with a port; in capitals it is a word.
      {"localhost:3000", "https://localhost:3000/"},
      {"localhost", "https://localhost/"},
      {"localhost:3000/api?x=1", "https://localhost:3000/api?x=1"},
      {"LOCALHOST:3000", "https://find.example/search?q=LOCALHOST%3A3000"},
      // Single words and dots at either end search.
      {"weather", "https://find.example/search?q=weather"},
      {".com", "https://find.example/search?q=.com"},
      {"example.com.", "https://find.example/search?q=example.com."},
      {"...", "https://find.example/search?q=..."},
      // Other schemes with "://" search, and so do script, data, file and about
      // texts, whatever follows them.
      {"ftp://files.example.com/a",
       "https://find.example/search?q=ftp%3A%2F%2Ffiles.example.com%2Fa"},
      {"ws://example.com", "https://find.example/search?q=ws%3A%2F%2Fexample.com"},
      {"javascript:alert(1)", "https://find.example/search?q=javascript%3Aalert%281%29"},
      {"JavaScript:alert(document.domain)",
       "https://find.example/search?q=JavaScript%3Aalert%28document.domain%29"},
      {"vbscript:msgbox.x", "https://find.example/search?q=vbscript%3Amsgbox.x"},
      {"data:text/html,<b>x.y</b>",
       "https://find.example/search?q=data%3Atext%2Fhtml%2C%3Cb%3Ex.y%3C%2Fb%3E"},
      {"file:///etc/passwd", "https://find.example/search?q=file%3A%2F%2F%2Fetc%2Fpasswd"},
      {"file:example.com", "https://find.example/search?q=file%3Aexample.com"},
      {"about:blank.example.com", "https://find.example/search?q=about%3Ablank.example.com"},
      {"blob:example.com", "https://find.example/search?q=blob%3Aexample.com"},
      // An address that cannot be completed searches.
      {"exa_mple.com:99999", "https://find.example/search?q=exa_mple.com%3A99999"},
      {"999.999.999.999", "https://find.example/search?q=999.999.999.999"},
      {"a<b>.com", "https://find.example/search?q=a%3Cb%3E.com"},
      {"http://exa mple.com", "https://find.example/search?q=http%3A%2F%2Fexa+mple.com"},
      // The searched text travels whole in q, form-encoded.
      {"a & b", "https://find.example/search?q=a+%26+b"},
      {"  fish & chips = 100%  ", "https://find.example/search?q=fish+%26+chips+%3D+100%25"},
      {"c++ #include?", "https://find.example/search?q=c%2B%2B+%23include%3F"},
      {"café ~ naïve", "https://find.example/search?q=caf%C3%A9+%7E+na%C3%AFve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Comparing with a Result rather than its value makes an error a plain mismatch that the trace
    // can name.
    EXPECT_EQ(lumivar::web::address(c.typed, settings), Result<std::string>(c.url));
  }
}

// The q parameter goes behind the query that the address already has and before its fragment:
// "hl=en" grows to "hl=en&q=a+b", and "#results" stays last.
TEST(address, the_search_address_keeps_its_own_query_and_fragment) {
  const AddressSettings with_query{.home_page = "https://start.example/",
                                   .search = "https://find.example/s?hl=en#results"};
  EXPECT_EQ(lumivar::web::address("a b", with_query),
            Result<std::string>("https://find.example/s?hl=en&q=a+b#results"));
  // A query that is present but empty gets no "&" in front of q, so "s?" becomes "s?q=a".
  const AddressSettings empty_query{.home_page = "https://start.example/",
                                    .search = "https://find.example/s?"};
  EXPECT_EQ(lumivar::web::address("a", empty_query),
            Result<std::string>("https://find.example/s?q=a"));
}

// A setting is parsed only when the typed text needs it, and the parser's message comes back
// unchanged. Blank text reaches the home page and "cats" reaches the search address, so each row
// breaks just the setting that its text leads to.
TEST(address, a_setting_that_is_not_a_url_is_the_error) {
  struct Case {
    std::string name;
    AddressSettings settings;
    std::string typed;
    std::string error;
  };
  // Port 70000 is above the highest port, 65535, and an IPv6 address may shorten its zeros with
  // "::" only once, which "1::2::3" does twice.
  const Case cases[] = {
      {"home page without scheme",
       {.home_page = "start page", .search = settings.search},
       "",
       "relative URL without a base"},
      {"home page with a bad port",
       {.home_page = "https://start.example:70000/", .search = settings.search},
       " ",
       "invalid port number"},
      {"search without host",
       {.home_page = settings.home_page, .search = "https://"},
       "cats",
       "empty host"},
      {"search with a bad IPv6 host",
       {.home_page = settings.home_page, .search = "https://[1::2::3]/s"},
       "cats",
       "invalid IPv6 address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> url = lumivar::web::address(c.typed, c.settings);
    ASSERT_FALSE(url.has_value()) << *url;
    EXPECT_EQ(url.error(), c.error);
  }
  // A broken search address does not matter while nothing is searched.
  EXPECT_EQ(lumivar::web::address("example.com", {.home_page = "x", .search = "y"}),
            Result<std::string>("https://example.com/"));
}

// Each setting has its own variable. The defaults are also passed through address(), which shows
// that they parse as URLs.
TEST(address_settings, defaults_unless_the_environment_names_others) {
  const core::env::FakeEnv empty;
  const AddressSettings defaults = lumivar::web::address_settings(empty);
  EXPECT_EQ(defaults.home_page, "https://www.google.com/");
  EXPECT_EQ(defaults.search, "https://www.google.com/search");
  EXPECT_EQ(lumivar::web::address("", defaults), Result<std::string>("https://www.google.com/"));
  EXPECT_EQ(lumivar::web::address("a & b", defaults),
            Result<std::string>("https://www.google.com/search?q=a+%26+b"));

  const core::env::FakeEnv configured{{"BRISVALE_BROWSER_HOME_PAGE", "https://intranet.example/"},
                                      {"BRISVALE_BROWSER_SEARCH", "https://find.example/q"}};
  const AddressSettings chosen = lumivar::web::address_settings(configured);
  EXPECT_EQ(chosen.home_page, "https://intranet.example/");
  EXPECT_EQ(chosen.search, "https://find.example/q");

  // A variable that is set but empty or made of spaces counts as unset. Without this, a blank
  // variable would reach address() and make blank text or a search end in an error.
  const core::env::FakeEnv blank{{"BRISVALE_BROWSER_HOME_PAGE", ""},
                                 {"BRISVALE_BROWSER_SEARCH", "  "}};
  const AddressSettings fallback = lumivar::web::address_settings(blank);
  EXPECT_EQ(fallback.home_page, "https://www.google.com/");
  EXPECT_EQ(fallback.search, "https://www.google.com/search");
}

// The scheme is checked first and then the host, because an allowed scheme can still carry one of
// the application's hosts.
TEST(allowed, pages_on_web_schemes_outside_the_application) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // Hosts are compared after parsing. In "ip%63.localhost" the %63 stands for "c", so it is
  // refused like "ipc.localhost"; capitals, a trailing dot, a port or a user name make no
  // difference either. The match is on the whole host, so "x.ipc.localhost" and "app.localhost"
  // remain ordinary pages.
  const Case cases[] = {
      {"https://example.com/", true},
      {"http://example.com/a?b#c", true},
      {"HTTPS://Example.com", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"data:text/html,<p>hi</p>", true},
      {"data:image/png;base64,iVBORw0KGgo=", true},
      {"blob:https://example.com/0d3c2f5e-7f4e-4d2b-9c1a-2b7a6f0e9d11", true},
      {"blob:null/0d3c2f5e", true},
      // A local development server is an ordinary page.
      {"http://localhost:3000/", true},
      {"https://localhost/", true},
      {"http://127.0.0.1:8080/", true},
      {"http://[::1]:5173/", true},
      {"https://app.localhost/", true},
      // Local files, scripts and every other scheme.
      {"file:///etc/passwd", false},
      {"FILE:///home", false},
      {"javascript:alert(1)", false},
      {"JavaScript:void(0)", false},
      {"vbscript:msgbox", false},
      {"ftp://files.example.com/", false},
      {"ws://example.com/", false},
      {"mailto:someone@example.com", false},
      {"chrome://settings", false},
      {"view-source:https://example.com/", false},
      // The application's own schemes, whatever their host.
      {"brisvale-app://localhost/index.html", false},
      {"ipc://localhost/fs_home", false},
      {"lumivar-media://localhost/0123abcd", false},
      {"brisvale://auth-complete", false},
      // Its hosts written as web addresses, in any case, with a trailing dot, a
      // port, or hidden in an allowed scheme's authority.
      {"http://ipc.localhost/fs_home", false},
      {"https://IPC.localhost/", false},
      {"http://ipc.localhost./x", false},
      {"http://ipc.localhost:8080/", false},
      {"http://brisvale-app.localhost/", false},
      {"http://lumivar-media.localhost/0123abcd", false},
      {"http://user:pw@lumivar-media.localhost/", false},
      {"http://ip%63.localhost/", false},
      {"about://ipc.localhost/x", false},
      {"data://brisvale-app.localhost/", false},
      {"http://x.ipc.localhost/", true},
      // What has no scheme, or cannot be parsed, is refused.
      {"", false},
      {"   ", false},
      {"example.com", false},
      {"//example.com/", false},
      {":foo", false},
      {"http://", false},
      {"http://exa mple.com/", false},
      {"https://[::1/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(lumivar::web::allowed(c.url), c.allowed);
  }
}

// Script and file texts pass because address() has already turned them into searches: for
// "javascript:alert(1)" the filter sees an https URL on find.example with the text inside q.
TEST(allowed, every_address_result_that_is_not_internal_may_be_opened) {
  // What the address field produces is always something the filter lets through.
  for (const std::string typed :
       {"", "example.com", "localhost:3000", "a & b", "javascript:alert(1)", "http://example.com",
        "file:///etc/passwd"}) {
    SCOPED_TRACE(typed);
    const Result<std::string> url = lumivar::web::address(typed, settings);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_TRUE(lumivar::web::allowed(*url));
  }
}

}  // namespace
