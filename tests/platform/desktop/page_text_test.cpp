/*
 * Table-driven checks of string helpers: some build JavaScript or JSON text for a page, others
 * take addresses and content types apart. The loops trace the row's name or input, so a failure
 * tells which row broke. For the decoder and the address parsers an empty string is a valid
 * result, while nullopt means the input was refused. The last test covers choosing the primary
 * monitor in a list.
 */
#include "platform/desktop/detail/page_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/desktop/detail/monitors.h"

namespace {

namespace pdd = platform::desktop::detail;

// The literal has to hold both as JavaScript and inside an HTML script element, so "</" becomes
// "<\/" while a slash alone stays. U+2028 and U+2029 are escaped because older JavaScript ends a
// line at them even inside a string. Other well-formed non-ASCII text passes unchanged, and an
// ill-formed sequence becomes U+FFFD (EF BF BD): the cut-off pair E2 80 gives one replacement, not
// two.
TEST(page_text, js_string_literal) {
  struct Case {
    std::string name;
    std::string text;
    std::string literal;
  };
  // Split literals such as "a\x01" "b" must stay split: a hex escape takes all hex digits that
  // follow, so the b would become part of it. The NUL row passes its length, as the string would
  // otherwise end at the NUL.
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain", "abc", R"("abc")"},
      {"quotes", "a\"b'c", R"("a\"b'c")"},
      {"backslash", "a\\b", R"("a\\b")"},
      {"line breaks", "a\nb\r\n\t", R"("a\nb\r\n\t")"},
      {"control",
       std::string("a\x01"
                   "b",
                   3),
       R"("a\u0001b")"},
      {"nul", std::string("a\0b", 3), R"("a\u0000b")"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       R"("a\u2028b")"},
      {"paragraph separator",
       "a\xE2\x80\xA9"
       "b",
       R"("a\u2029b")"},
      {"other E2 80 characters stay", "\xE2\x80\xA6", "\"\xE2\x80\xA6\""},
      {"closing script tag", "</script>", R"("<\/script>")"},
      {"slash alone stays", "a/b", R"("a/b")"},
      {"non-ASCII stays", "\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"ill-formed UTF-8",
       "a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"separator at the end", "\xE2\x80\xA8", R"("\u2028")"},
      {"truncated separator", "\xE2\x80", "\"\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pdd::js_string_literal(c.text), c.literal);
  }
}

TEST(page_text, event_text_and_scripts) {
  // The event name is escaped as a string, but the payload goes in as it is, so it must already be
  // JSON.
  EXPECT_EQ(pdd::event_text("ready", "null"), R"({"event":"ready","payload":null})");
  EXPECT_EQ(pdd::event_text("a\"b", R"({"k":[1]})"), R"({"event":"a\"b","payload":{"k":[1]}})");
  // The whole event text becomes one string argument, so its quotes are escaped once more. The
  // guard makes the script do nothing on a page without the bridge.
  EXPECT_EQ(
      pdd::event_script(R"({"event":"e","payload":"</x>"})"),
      R"((function(b){if(b&&b.ev)b.ev("{\"event\":\"e\",\"payload\":\"<\/x>\"}");})(window.__BV__);)");
  EXPECT_EQ(pdd::channel_script(3, 0, "bytes", "AAE="),
            R"((function(b){if(b&&b.ch)b.ch(3,0,"bytes","AAE=");})(window.__BV__);)");
  // The property can be neither reassigned nor redefined by page scripts. Only origins is frozen;
  // the value object itself stays open, so members such as ev and ch can still be added to it.
  EXPECT_EQ(pdd::bridge_script("main", "linux"),
            R"(Object.defineProperty(window,"__BV__",{value:{label:"main",platform:"linux",)"
            R"(origins:Object.freeze({})},enumerable:false,configurable:false,writable:false});)");
  // Keys and values are both escaped, and the pairs keep their order.
  const std::vector<std::pair<std::string, std::string>> origins = {
      {"lumivar-media", "http://127.0.0.1:4711"}, {"x\"y", "</script>"}};
  EXPECT_EQ(
      pdd::bridge_script("main", "linux", origins),
      R"(Object.defineProperty(window,"__BV__",{value:{label:"main",platform:"linux",)"
      R"(origins:Object.freeze({"lumivar-media":"http://127.0.0.1:4711","x\"y":"<\/script>"})},)"
      R"(enumerable:false,configurable:false,writable:false});)");
}

// One bad escape refuses the whole text, also when it is cut off at the end. A plus sign stays a
// plus sign, since this is not form decoding.
TEST(page_text, percent_decode) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a%20b", "a b"},
      {"plugin%3Aevent%7Cemit", "plugin:event|emit"},
      {"%7c%7C", "||"},
      {"%E2%80%A8", "\xE2\x80\xA8"},
      {"%00", std::string(1, '\0')},
      {"a+b", "a+b"},
      {"%", std::nullopt},
      {"%2", std::nullopt},
      {"ab%2", std::nullopt},
      {"%zz", std::nullopt},
      {"%g0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pdd::percent_decode(c.text), c.decoded);
  }
}

// Query and fragment are cut off, and scheme and host match in any case. The slash after the host
// is required: with it an empty command is answered, without it nothing.
TEST(page_text, ipc_command) {
  struct Case {
    std::string uri;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"ipc://localhost/ping", "ping"},
      {"ipc://localhost/plugin%3Aevent%7Cemit", "plugin:event|emit"},
      {"ipc://localhost/cmd?x=1", "cmd"},
      {"ipc://localhost/cmd#frag", "cmd"},
      {"IPC://LocalHost/cmd", "cmd"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", std::nullopt},
      {"ipc://otherhost/cmd", std::nullopt},
      {"ipc://localhost.evil/cmd", std::nullopt},
      {"http://localhost/cmd", std::nullopt},
      {"ipc://localhost/bad%", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(pdd::ipc_command(c.uri), c.command);
  }
}

// Unlike ipc_command, an address that ends at the host is accepted and gives the empty path. The
// host must match as a whole, so localhostevil is refused.
TEST(page_text, app_path) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"brisvale-app://localhost/index.html", "index.html"},
      {"brisvale-app://localhost/assets/a%20b.js", "assets/a b.js"},
      {"brisvale-app://localhost/", ""},
      {"brisvale-app://localhost", ""},
      {"brisvale-app://localhost?x=1", ""},
      {"brisvale-app://localhost/x.js?v=1#top", "x.js"},
      {"BRISVALE-APP://LOCALHOST/x", "x"},
      {"brisvale-app://evil/x", std::nullopt},
      {"brisvale-app://localhostevil/x", std::nullopt},
      {"http://localhost/x", std::nullopt},
      {"brisvale://localhost/x", std::nullopt},
      {"brisvale-app://localhost/%zz", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(pdd::app_path(c.uri), c.path);
    // Both functions must agree on each row, so an address with a bad escape is no app URL even if
    // its scheme and host fit.
    EXPECT_EQ(pdd::is_app_url(c.uri), c.path.has_value());
  }
}

// The prefix is matched case-sensitively here, unlike in app_path.
TEST(page_text, app_blob_url) {
  const std::pair<std::string_view, bool> cases[] = {
      {"blob:brisvale-app://localhost/6739f399-c968-4f51-b680-0678afb6f369", true},
      {"blob:brisvale-app://evil/6739f399", false},
      {"blob:https://example.com/6739f399", false},
      {"blob:", false},
      {"brisvale-app://localhost/index.html", false},
      {"BLOB:brisvale-app://localhost/x", false},
  };
  for (const auto& [uri, expected] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(pdd::is_app_blob_url(uri), expected);
  }
}

// Parameters from the semicolon on are dropped, blanks trimmed and letters lowered; a missing type
// gives "".
TEST(page_text, media_type) {
  struct Case {
    std::string content_type;
    std::string media_type;
  };
  const Case cases[] = {
      {"application/json", "application/json"},
      {"Application/JSON; charset=utf-8", "application/json"},
      {"  text/plain ;x=y", "text/plain"},
      {"application/octet-stream", "application/octet-stream"},
      {"", ""},
      {";charset=utf-8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(pdd::media_type(c.content_type), c.media_type);
  }
}

// A list that isn't empty ends with exactly one primary: later marks are cleared, and the first
// monitor steps in when there is no mark.
TEST(monitors, first_monitor_is_primary_when_none_is_marked) {
  using platform::desktop::Monitor;
  struct Case {
    std::string name;
    std::vector<bool> marked;
    std::vector<bool> primary;
  };
  const Case cases[] = {
      {"none marked", {false, false, false}, {true, false, false}},
      {"second marked", {false, true, false}, {false, true, false}},
      {"two marked: the first wins", {false, true, true}, {false, true, false}},
      {"one monitor", {false}, {true}},
      {"no monitor", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Monitor> monitors;
    for (const bool marked : c.marked) monitors.push_back(Monitor{.is_primary = marked});
    pdd::mark_primary(monitors);
    std::vector<bool> primary;
    for (const Monitor& m : monitors) primary.push_back(m.is_primary);
    EXPECT_EQ(primary, c.primary);
  }
}

}  // namespace
