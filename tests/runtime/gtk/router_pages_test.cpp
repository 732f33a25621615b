// The command router behind real WebKitGTK pages: pages call commands through the
// window layer's ipc scheme, the real guard and router answer them, and the page
// reports what it received through a command of its own ("test_report").
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "shell/commands.h"

namespace {

namespace pd = platform::desktop;
namespace ic = ipc;
using nlohmann::json;
using namespace std::chrono_literals;

// Generous: the first page of a process starts WebKit's helper processes.
constexpr auto wait_limit = 30s;

// What the pages reported, by (webview label, case id). Main thread only.
struct Reports {
  // A second report under the same label and id replaces the first, so ids must differ within one
  // webview.
  std::map<std::pair<std::string, std::string>, json> by_case;
};

// The page supplies only the id and the outcome. The reports and the calling window are injected,
// so the label a report is filed under comes from the window layer and not from what the page
// says.
void test_report(std::shared_ptr<Reports> reports, ic::CallingWindow window, std::string id,
                 nlohmann::json outcome) {
  reports->by_case[{window.webview_label, id}] = std::move(outcome);
}

// The same text comes back as the value or as the error, so one string can be followed down both
// paths.
Result<std::string> echo_text(std::string text, bool reject) {
  if (reject) return error(std::move(text));
  return text;
}

// The text is taken by value so that it lives in the coroutine's own frame, however late the body
// runs.
boost::asio::awaitable<Result<std::string>> echo_text_later(std::string text, bool reject) {
  if (reject) co_return error(std::move(text));
  co_return text;
}

// The unsigned 32-bit parameter is the point: -5, 1.5 or a missing height must be rejected while
// the arguments are read, before this body runs.
std::uint32_t set_height(std::uint32_t height) { return height; }

// Even numbers go as JSON and odd ones as raw bytes. A count of 5 sends {"n":0}, the bytes 1 0
// 255, {"n":2}, the bytes 3 0 255, then {"n":4}.
void count_to(std::shared_ptr<pd::Channel> channel, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      channel->send_json(json{{"n", i}}.dump());
    } else {
      channel->send_bytes({static_cast<std::uint8_t>(i), 0, 255});
    }
  }
}

// Each row ties a command name to its function and lists, in the order of the function's
// parameters, where each argument comes from: injected by the router, or read from the named key
// of the page's args.
struct PageCommands {
  static constexpr auto rows = std::tuple{
      ic::sync<"test_report", &test_report>(ic::injected, ic::injected, ic::key("id"),
                                            ic::key("outcome")),
      ic::sync<"echo_text", &echo_text>(ic::key("text"), ic::key("reject")),
      ic::async<"echo_text_later", &echo_text_later>(ic::key("text"), ic::key("reject")),
      ic::sync<"set_height", &set_height>(ic::key("height")),
      ic::sync<"count_to", &count_to>(ic::key("channel"), ic::key("count")),
      ic::sync<"probe_ipc_transport", &shell::commands::probe_ipc_transport>(),
  };
};

class RouterPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.start();
    pd::Options options;
    options.assets = pd::folder_source(BRISVALE_DESKTOP_FIXTURES);
    auto made = pd::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error();
    desktop_ = std::move(*made);
    auto states = std::make_shared<pd::StateRegistry>();
    // The fixture and the registry share this object: test_report receives it by injection and
    // writes to it, and report() reads it.
    states->manage(reports_);
    // The handler is set before any window exists, because a page reports "ready" through it as it
    // loads.
    desktop_->set_invoke_handler(ipc::router::make_invoke_handler_for<PageCommands>(
        {.states = states, .runtime = &runtime_}));
  }

  // The desktop goes first, so no page can call a command while the runtime that the handler
  // points to is shutting down.
  void TearDown() override {
    desktop_.reset();
    runtime_.stop();
    runtime_.join();
  }

  // Runs the desktop's loop until the report is there, which is what lets test_report run
  // meanwhile. On a timeout it records a failure and answers a null json, on which at() and
  // value() throw.
  json report(const std::string& webview, const std::string& id) {
    const auto key = std::make_pair(webview, id);
    const bool arrived =
        desktop_->run_until([&] { return reports_->by_case.contains(key); }, wait_limit);
    EXPECT_TRUE(arrived) << "no report " << id << " from " << webview;
    return arrived ? reports_->by_case.at(key) : json();
  }

  // Returns after the page's own "ready" report, so the page's functions can be called from then
  // on.
  void open_page(const std::string& label) {
    const Status created =
        desktop_->create_window({.label = label, .url = pd::app_url("page.html")});
    ASSERT_TRUE(created.has_value()) << created.error();
    report(label, "ready");
  }

  // Evaluates `script` in the webview once `ready` is true there, then polls
  // `value` until it is no longer null, and answers it.
  json evaluate_until_set(const std::string& webview, const std::string& ready,
                          const std::string& script, const std::string& value) {
    const auto poll = [&](const std::string& expression) {
      json last;
      const bool got = desktop_->run_until(
          [&] {
            // Two layers: an empty optional means no answer yet, while a Result holding an error
            // means the script failed and the expression is tried again.
            std::optional<Result<std::string>> answer;
            (void)desktop_->evaluate_script(webview, expression,
                                            [&](Result<std::string> r) { answer = std::move(r); });
            desktop_->run_until([&] { return answer.has_value(); }, wait_limit);
            if (!answer || !answer->has_value()) return false;
            last = json::parse(**answer, nullptr, false);
            // Null and false both mean "not yet": a typeof test is false until the page's script
            // has loaded. An expression whose final value is false would therefore never be
            // accepted.
            return !last.is_null() && last != false;
          },
          wait_limit);
      EXPECT_TRUE(got) << "no answer to " << expression;
      return last;
    };
    // Only the two expressions are polled. The script between them is evaluated once, so the
    // command it calls is not repeated.
    poll(ready);
    const Status done = desktop_->evaluate_script(webview, script);
    EXPECT_TRUE(done.has_value()) << done.error();
    return poll(value);
  }

  // A JSON dump is also a JavaScript array literal, so its escapes carry quotes and newlines into
  // the page intact. This only starts the cases; report() collects each outcome by id.
  void run_cases(const std::string& webview, const json& cases) {
    const Status done = desktop_->evaluate_script(webview, "runCases(" + cases.dump() + ")");
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 2}};
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::unique_ptr<pd::Desktop> desktop_;
};

TEST_F(RouterPagesTest, values_and_rejections_reach_the_page_byte_for_byte) {
  open_page("main");
  struct Case {
    std::string id;
    json call;
    bool ok;
    json expected;  // the value, or the rejection text
  };
  // Holds what JSON and JavaScript must escape, a two-byte UTF-8 letter (C3 A9), and a closing
  // script tag, which would end an inline script if it were pasted in raw.
  const std::string awkward = "quote \" back\\slash\nnew line \xC3\xA9 </script>";
  const std::vector<Case> cases = {
      {"sync value",
       {{"command", "echo_text"}, {"args", {{"text", awkward}, {"reject", false}}}},
       true,
       awkward},
      {"sync rejection",
       {{"command", "echo_text"}, {"args", {{"text", awkward}, {"reject", true}}}},
       false,
       awkward},
      {"empty rejection",
       {{"command", "echo_text"}, {"args", {{"text", ""}, {"reject", true}}}},
       false,
       ""},
      {"async value",
       {{"command", "echo_text_later"}, {"args", {{"text", awkward}, {"reject", false}}}},
       true,
       awkward},
      {"async rejection",
       {{"command", "echo_text_later"}, {"args", {{"text", awkward}, {"reject", true}}}},
       false,
       awkward},
      {"unknown name",
       {{"command", "Echo_text"}, {"args", json::object()}},
       false,
       "Command Echo_text not found"},
      {"missing key",
       {{"command", "set_height"}, {"args", json::object()}},
       false,
       "command set_height missing required key height"},
      {"negative height",
       {{"command", "set_height"}, {"args", {{"height", -5}}}},
       false,
       "invalid args `height` for command `set_height`: invalid value: integer `-5`, expected u32"},
      {"fractional height",
       {{"command", "set_height"}, {"args", {{"height", 1.5}}}},
       false,
       "invalid args `height` for command `set_height`: invalid type: floating point `1.5`, "
       "expected u32"},
  };
  // The id travels inside each call so the page can report under it. All cases go in one batch,
  // and since outcomes are looked up by id, the order in which they finish does not matter.
  json page_cases = json::array();
  for (const Case& c : cases) {
    json one = c.call;
    one["id"] = c.id;
    page_cases.push_back(one);
  }
  run_cases("main", page_cases);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const json got = report("main", c.id);
    // The default is the opposite of what is expected, so an outcome without "ok" fails here
    // instead of passing by chance.
    ASSERT_EQ(got.value("ok", !c.ok), c.ok) << got.dump();
    if (c.ok) {
      EXPECT_EQ(got.at("value"), c.expected);
    } else {
      // at() throws when the key is absent, so the empty rejection must arrive as an "error" of ""
      // and not as a missing one.
      EXPECT_EQ(got.at("error"), c.expected);
    }
  }
}

TEST_F(RouterPagesTest, the_transport_probe_arrives_as_an_array_buffer_of_zeros) {
  open_page("main");
  run_cases("main",
            json::array(
                {{{"id", "probe"}, {"command", "probe_ipc_transport"}, {"args", json::object()}}}));
  const json got = report("main", "probe");
  EXPECT_EQ(got.at("type"), "application/octet-stream");
  EXPECT_EQ(got.at("isArrayBuffer"), true);
  EXPECT_EQ(got.at("byteLength"), 4096);
  EXPECT_EQ(got.at("nonZero"), 0);
}

// The added webview sits in the same window and loads the same page.html as the interface, so
// neither the window nor the address explains the refusal.
TEST_F(RouterPagesTest, in_app_browser_webviews_are_refused_by_the_guard) {
  open_page("main");
  const Status added =
      desktop_->add_webview("main", {.label = "lumivar-web-1", .url = pd::app_url("page.html")});
  ASSERT_TRUE(added.has_value()) << added.error();
  // The tab's own reports are refused as well, so its outcome is read from the page.
  const json kept =
      evaluate_until_set("lumivar-web-1", "typeof callAndKeep === 'function'",
                         "callAndKeep('echo_text', {text: 'x', reject: false})", "kept");
  EXPECT_EQ(kept.value("ok", true), false) << kept.dump();
  EXPECT_EQ(kept.value("error", ""), "Not allowed from a web page.");
  // The page reports "ready" when it loads, as open_page relies on; here that call must have been
  // refused too.
  EXPECT_FALSE(reports_->by_case.contains({"lumivar-web-1", "ready"}));

  // The same command from an interface window is answered.
  run_cases("main", json::array({{{"id", "after"},
                                  {"command", "echo_text"},
                                  {"args", {{"text", "y"}, {"reject", false}}}}}));
  EXPECT_EQ(report("main", "after").at("value"), "y");
}

// The 7 comes back as the id of each message and the 5 is the count. The page hands over all five
// in a single report, with indexes 0 to 4 and kinds alternating from "json".
TEST_F(RouterPagesTest, channel_messages_arrive_in_order) {
  open_page("main");
  const Status started = desktop_->evaluate_script("main", "startCountTo(7, 5)");
  ASSERT_TRUE(started.has_value()) << started.error();
  const json got = report("main", "channel");
  ASSERT_EQ(got.size(), 5u) << got.dump();
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].at("id"), 7);
    EXPECT_EQ(got[i].at("index"), i);
    EXPECT_EQ(got[i].at("kind"), i % 2 == 0 ? "json" : "bytes");
  }
}

}  // namespace
