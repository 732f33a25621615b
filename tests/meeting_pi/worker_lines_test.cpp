// The worker's own lines as the host reads them: journal read bounds, step
// events and the standard-error text of crash reports.
#include "meeting_pi/worker_lines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"

namespace {

using nlohmann::json;

template <class R>
std::string lines_failure_of(const R& result) {
  return result ? std::string() : result.error();
}

// Parsed by the strict reader the output reader uses, so number kinds match.
json strict(const std::string& text) {
  auto document = core::json::parse(text);
  EXPECT_TRUE(document) << text;
  return document ? document->root().raw() : json();
}

TEST(meeting_pi_read_request_bounds, takes_plain_integers_in_range_only) {
  const std::string offset = "Meeting Pi read offset is invalid";
  const std::string size = "Meeting Pi read size is invalid";
  struct Case {
    std::string line;
    std::string failure;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {R"({"fromOffset":0,"maxBytes":1})", ""},
      {R"({"fromOffset":18446744073709551615,"maxBytes":131072})", ""},
      {R"({"fromOffset":18446744073709551616,"maxBytes":1})", offset},
      {R"({"fromOffset":-1,"maxBytes":1})", offset},
      {R"({"fromOffset":"5","maxBytes":1})", offset},
      {R"({"fromOffset":1e2,"maxBytes":1})", offset},
      {R"({"maxBytes":1})", offset},
      {R"({"fromOffset":0,"maxBytes":0})", size},
      {R"({"fromOffset":0,"maxBytes":131073})", size},
      {R"({"fromOffset":0,"maxBytes":-1})", size},
      {R"({"fromOffset":0,"maxBytes":1.5})", size},
      {R"({"fromOffset":0})", size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto bounds = meeting_pi::read_request_bounds(strict(c.line));
    if (c.failure.empty()) {
      EXPECT_TRUE(bounds);
    } else {
      EXPECT_EQ(lines_failure_of(bounds), c.failure);
    }
  }
}

TEST(meeting_pi_step_source_entry, takes_http_addresses_up_to_500_bytes) {
  struct Case {
    json entry;
    std::optional<json> out;
  };
  const std::string long_url = "https://a/" + std::string(490, 'x');
  const std::vector<Case> cases = {
      {{{"url", "HTTPS://Example.org/a"}, {"title", "T"}},
       json{{"url", "HTTPS://Example.org/a"}, {"title", "T"}}},
      {{{"url", "http://x"}}, json{{"url", "http://x"}, {"title", nullptr}}},
      {{{"url", "http://x"}, {"title", 5}}, json{{"url", "http://x"}, {"title", nullptr}}},
      {{{"url", "http://x"}, {"title", std::string(250, 't')}},
       json{{"url", "http://x"}, {"title", std::string(200, 't')}}},
      {{{"url", long_url}}, json{{"url", long_url}, {"title", nullptr}}},
      {{{"url", long_url + "y"}}, std::nullopt},
      {{{"url", "ftp://x"}}, std::nullopt},
      {{{"url", "javascript:alert(1)"}}, std::nullopt},
      {{{"url", 1}}, std::nullopt},
      {"http://x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.dump().substr(0, 60));
    EXPECT_EQ(meeting_pi::step_source_entry(c.entry), c.out);
  }
}

TEST(meeting_pi_step_event, builds_the_payload_with_cuts_and_defaults) {
  json sources = json::array();
  for (int i = 0; i < 3; ++i) sources.push_back({{"url", "file:///" + std::to_string(i)}});
  for (int i = 3; i < 12; ++i) sources.push_back({{"url", "https://s/" + std::to_string(i)}});
  const json line = {{"step",
                      {{"id", "\x01" + std::string(200, 'i')},
                       {"kind", "grep"},
                       {"status", "done"},
                       {"sources", sources}}}};
  const auto event = meeting_pi::step_event("req", line);
  ASSERT_TRUE(event) << event.error();
  EXPECT_EQ((*event)["requestId"], "req");
  EXPECT_EQ((*event)["type"], "step");
  const json& step = (*event)["step"];
  EXPECT_EQ(step["id"], std::string(160, 'i'));
  EXPECT_EQ(step["label"], "");
  EXPECT_EQ(step["detail"], nullptr);
  ASSERT_EQ(step["sources"].size(), 8u);
  EXPECT_EQ(step["sources"][0]["url"], "https://s/3");
  EXPECT_EQ(step["sources"][7]["url"], "https://s/10");
}

TEST(meeting_pi_step_event, refuses_missing_ids_kinds_and_statuses) {
  struct Case {
    json line;
    std::string failure;
  };
  const json good = {{"id", "s"}, {"kind", "ls"}, {"status", "running"}};
  auto with = [&](const char* key, json value) {
    json step = good;
    step[key] = std::move(value);
    return json{{"step", step}};
  };
  const std::vector<Case> cases = {
      {json::object(), "Meeting Pi step is invalid"},
      {with("id", "\x01\x02\n"), "Meeting Pi step is invalid"},
      {with("id", 3), "Meeting Pi step is invalid"},
      {with("kind", "shell"), "Meeting Pi step kind is invalid"},
      {with("kind", nullptr), "Meeting Pi step kind is invalid"},
      {with("status", "pending"), "Meeting Pi step status is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.dump());
    EXPECT_EQ(lines_failure_of(meeting_pi::step_event("r", c.line)), c.failure);
  }
  EXPECT_EQ((*meeting_pi::step_event("r", with("label", "a\tb\u0090c")))["step"]["label"], "abc");
}

TEST(meeting_pi_stderr_text, starts_at_a_character_boundary_and_replaces_controls) {
  // The tail begins inside "é" (C3 A9) and holds a bell, a tab and a line feed.
  EXPECT_EQ(meeting_pi::stderr_text("\xA9"
                                    "ok\x07\t\n\xff"),
            "ok\uFFFD\t\n\uFFFD");
  EXPECT_EQ(meeting_pi::clean_tail_text("a\rb\u0085"), "a\uFFFDb\uFFFD");
}

}  // namespace
