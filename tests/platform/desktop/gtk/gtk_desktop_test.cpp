// The desktop layer on real GTK windows and WebKitGTK pages. The fixture page
// (fixtures/page.js) speaks the layer's wire and reports what it saw through the
// "test_report" command; each test waits on the main loop with a bounded timeout.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "platform/desktop/desktop.h"

namespace {

namespace pd = platform::desktop;
using nlohmann::json;
using namespace std::chrono_literals;

// Generous: the first page of a process starts WebKit's helper processes.
constexpr auto wait_limit = 30s;

// The policy that fixture_source() puts on csp.html. script-src 'self' without 'unsafe-inline'
// makes WebKit drop inline scripts, which is what the policy test looks for. connect-src has to
// name ipc: because 'self' covers the page's own origin alone, and a fetch to another scheme would
// be stopped by the same policy.
constexpr std::string_view csp_header =
    "default-src 'self'; script-src 'self'; connect-src 'self' ipc:";

// Wraps the folder source instead of copying its files, so that one page can carry a header while
// the rest are served as they are on disk. The returned function holds its own copy of `folder`,
// because it is called long after this one has returned.
pd::AssetSource fixture_source() {
  pd::AssetSource folder = pd::folder_source(BRISVALE_DESKTOP_FIXTURES);
  return [folder](std::string_view path) -> std::optional<pd::Asset> {
    auto asset = folder(path);
    // The test for `asset` comes first: a path the folder doesn't have gives nullopt, which is
    // passed on as it is and must not be dereferenced to add a header.
    if (asset && path == "csp.html") {
      asset->headers.emplace_back("Content-Security-Policy", std::string(csp_header));
    }
    return asset;
  };
}

// Every test gets a desktop of its own. Pages call commands, handle() answers them on the main
// thread and files what they report, and the test body turns the main loop through wait_for() or
// report() until the entry is there. The containers have no lock, so a worker thread must go
// through a Reply, a channel or the desktop and leave them alone.
class GtkDesktopTest : public ::testing::Test {
 protected:
  // An ASSERT that fails here ends SetUp(), and gtest then skips the test body but still runs
  // TearDown(). That works with a null desktop_, since no thread has been started by then and
  // resetting an empty pointer does nothing.
  void SetUp() override {
    pd::Options options;
    options.backend = pd::Backend::gtk;
    options.assets = fixture_source();
    // The request is recorded before the path is looked at, so the dropped one is listed as well.
    // For "/drop" the handler returns without keeping a copy of the responder, and for other paths
    // the worker's copy keeps it alive until both respond() calls are done.
    options.schemes.emplace_back("bv-test", [this](pd::SchemeRequest request,
                                                   std::shared_ptr<pd::SchemeResponder> responder) {
      EXPECT_TRUE(desktop_->is_main_thread());
      scheme_requests_.push_back(request);
      if (request.uri.ends_with("/drop")) return;  // the dropped responder answers 500
      // Answered later, from another thread, as a media responder would.
      threads_.emplace_back([responder] {
        const std::string text = "partial";
        responder->respond({.status = 206,
                            .mime_type = "text/plain",
                            .headers = {{"Content-Language", "en"}},
                            .body = {text.begin(), text.end()}});
        responder->respond({.status = 200});  // only the first answer counts
      });
    });
    // Both arguments are views that need not outlive the call, so they are copied into strings
    // before they are kept.
    options.refused_navigation = [this](std::string_view webview, std::string_view url) {
      refused_.emplace_back(std::string(webview), std::string(url));
    };
    auto made = pd::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error();
    desktop_ = std::move(*made);
    // Set before the test opens its first window: a page calls "test_report" as soon as its script
    // runs, and open_page() waits for exactly that report.
    desktop_->set_invoke_handler([this](pd::Invocation&& call, std::shared_ptr<pd::Reply> reply) {
      return handle(std::move(call), std::move(reply));
    });
  }

  // The workers are joined before the desktop goes, because they may still be sending through
  // replies and channels, and destroying a joinable std::thread ends the process. The join doesn't
  // turn the main loop, so work put in threads_ must be able to finish without it.
  void TearDown() override {
    for (std::thread& t : threads_) t.join();
    desktop_.reset();
  }

  // The test commands. Runs on the main thread.
  bool handle(pd::Invocation&& call, std::shared_ptr<pd::Reply> reply) {
    EXPECT_TRUE(desktop_->is_main_thread());
    // Noted before the command is looked up, so calls that are refused, held or dropped are listed
    // too. The labels are those the layer passed along with the call, not something read from the
    // payload.
    calls_.push_back({call.command, call.webview_label, call.window_label});
    if (call.command == "test_report") {
      const json args = json::parse(std::get<std::string>(call.payload));
      // A second report under the same webview and id replaces the first. Code that asks for the
      // same id again must erase the old entry beforehand, or report() returns the stale one
      // without waiting.
      reports_[{call.webview_label, args.at("id").get<std::string>()}] = args.at("outcome");
      reply->json("null");
      return true;
    }
    if (call.command == "test:echo|text") {
      const json args = json::parse(std::get<std::string>(call.payload));
      const std::string text = args.at("text").get<std::string>();
      const bool reject = args.at("reject").get<bool>();
      // Captures by value, because with "async" set it runs on a worker after handle() has
      // returned. A rejection sends the text raw, while a value is sent as JSON: the text `null`
      // is rejected as null without quotes but answered as "null" with them, so the page can tell
      // it from a JSON null.
      auto answer = [reply, text, reject] {
        if (reject) {
          reply->reject(text);
        } else {
          reply->json(json(text).dump());
        }
      };
      if (args.at("async").get<bool>()) {
        // The thread takes a copy of the lambda and with it a share of the reply, which stays
        // alive until the answer is given even though this call returns at once.
        threads_.emplace_back(answer);
      } else {
        answer();
      }
      return true;
    }
    // Stands in for the command table's event rows (ipc/event_commands.h).
    if (call.command == "plugin:event|listen" || call.command == "plugin:event|unlisten") {
      const std::string event =
          json::parse(std::get<std::string>(call.payload)).at("event").get<std::string>();
      if (call.command == "plugin:event|listen") {
        call.subscriptions->listen(event);
      } else {
        call.subscriptions->unlisten(event);
      }
      reply->json("null");
      return true;
    }
    if (call.command == "plugin:event|emit" || call.command == "plugin:event|emit_to") {
      const json args = json::parse(std::get<std::string>(call.payload));
      // An emit without a payload becomes the text "null", since a default json value dumps as
      // that. The source is the calling webview as the layer named it, and the target stays empty,
      // meaning no particular page, unless the arguments name one.
      pd::Event event{args.at("event").get<std::string>(), args.value("payload", json()).dump(),
                      std::nullopt, call.webview_label};
      if (args.contains("target")) event.target = args.at("target").get<std::string>();
      const Status sent = desktop_->emit_from_page(std::move(event));
      // A refused emit becomes a rejection of the page's call with the layer's own error text, so
      // the page's report shows why it failed.
      sent.has_value() ? reply->json("null") : reply->reject(sent.error());
      return true;
    }
    if (call.command == "zeros") {
      reply->bytes(std::vector<std::uint8_t>(4096, 0));
      return true;
    }
    if (call.command == "inspect") {
      json out;
      // The payload is either text or bytes, and "kind" tells the page which one arrived. Bytes
      // are dumped as an array of numbers, so a body of 0, 1, 2, 254, 255 comes back as
      // [0,1,2,254,255] and can be compared without any decoding.
      if (const auto* text = std::get_if<std::string>(&call.payload)) {
        out = {{"kind", "text"}, {"text", *text}};
      } else {
        out = {{"kind", "bytes"}, {"bytes", std::get<std::vector<std::uint8_t>>(call.payload)}};
      }
      reply->json(out.dump());
      return true;
    }
    if (call.command == "stream") {
      const json args = json::parse(std::get<std::string>(call.payload));
      // The channel is opened here on the main thread, while the call is at hand, and its handle
      // is then copied into the worker. The id is the number the page put under "__channel" in its
      // own argument.
      auto channel = call.open_channel(args.at("channel").at("__channel").get<std::uint64_t>());
      const int count = args.at("count").get<int>();
      threads_.emplace_back([channel, count] {
        for (int i = 0; i < count; ++i) {
          // Kinds alternate so that the receiving side has to keep order across both: i = 2 sends
          // {"n":2} and i = 3 sends the bytes 3, 0, 255. The index is cut to one byte, so counts
          // up to 256 keep the byte messages distinct.
          if (i % 2 == 0) {
            channel->send_json(json{{"n", i}}.dump());
          } else {
            channel->send_bytes({static_cast<std::uint8_t>(i), 0, 255});
          }
        }
      });
      // Answered at once, while the worker may still be sending. The call's answer therefore
      // doesn't mean that the messages have arrived; tests wait for the page's "channel" report
      // instead.
      reply->json("null");
      return true;
    }
    if (call.command == "drop") return true;  // the dropped reply answers for itself
    if (call.command == "hold") {
      // Keeping the last share of the reply leaves the page's call open until the test answers it
      // or lets go of it.
      held_.push_back(std::move(reply));
      return true;
    }
    // False tells the layer that the command is unknown, and the page then gets status 400 with
    // "Command <name> not found". Returning true takes on the duty of answering through the reply.
    return false;
  }

  // Turns the main loop until `done` holds, and returns false if that takes longer than
  // wait_limit. It has to be called on the main thread, since `done` usually reads the unlocked
  // containers that handle() fills from this loop. A `done` may itself call wait_for(), as the
  // script readers below do.
  bool wait_for(const std::function<bool()>& done) { return desktop_->run_until(done, wait_limit); }

  // The outcome the page in `webview` reported under `id`, once it has.
  json report(const std::string& webview, const std::string& id) {
    // Returns at once if the report is already there, and leaves it in place, so one report can be
    // read several times. After a timeout the test is marked as failed and a null is returned; a
    // caller's `.at()` on that null throws, which ends the test at that point.
    const auto key = std::make_pair(webview, id);
    const bool arrived = wait_for([&] { return reports_.contains(key); });
    EXPECT_TRUE(arrived) << "no report " << id << " from " << webview;
    return arrived ? reports_.at(key) : json();
  }

  // Opens a window showing the test page and waits until its script runs.
  void open_page(const std::string& label, pd::WindowOptions options = {}) {
    // Label and address are set over whatever the caller passed, so `options` is for the other
    // settings. The ASSERT below leaves only this helper, not the test that called it.
    options.label = label;
    options.url = pd::app_url("page.html");
    const Status created = desktop_->create_window(std::move(options));
    ASSERT_TRUE(created.has_value()) << created.error();
    report(label, "ready");
  }

  // Checks that the layer took the script, not what the script came to. What the page finds out
  // arrives later through "test_report", to be fetched with report().
  void evaluate(const std::string& webview, const std::string& script) {
    const Status done = desktop_->evaluate_script(webview, script);
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  // The page in `webview` listens to `names` (or stops) through the listen rows'
  // stand-ins, and has been answered.
  void listen_to(const std::string& webview, const std::vector<std::string>& names,
                 bool listen = true) {
    const std::string id = listen ? "listening" : "unlistened";
    // The same page may be asked more than once in a test. Without the erase, the report of the
    // earlier call would satisfy the wait below before the page had done anything.
    reports_.erase({webview, id});
    // The dumped JSON array doubles as a JavaScript literal, giving a call such as
    // listenTo("listening", ["test:note","test:flush"]).
    evaluate(webview, std::string(listen ? "listenTo" : "unlistenFrom") + "(\"" + id + "\", " +
                          json(names).dump() + ")");
    EXPECT_EQ(report(webview, id), json({{"names", names}}));
  }

  // The names of the events the page in `webview` got, reported when it got
  // "test:flush" (emitted here to that page alone).
  std::vector<std::string> events_until_flush(const std::string& webview) {
    // The page must be listening to "test:flush", or it reports nothing and the wait runs out. The
    // old report is removed first because each flush uses the same id. Events are sent in order,
    // so whatever was emitted before the flush is in the list by the time the page reports.
    reports_.erase({webview, "events"});
    EXPECT_TRUE(desktop_->emit_to(webview, "test:flush", "null").has_value());
    std::vector<std::string> names;
    // The page keeps its list across flushes, so a later call returns the earlier names again. If
    // the report never came, the null loops zero times and the result is empty.
    for (const json& e : report(webview, "events")) names.push_back(e.at("event"));
    return names;
  }

  struct Call {
    std::string command;
    std::string webview;
    std::string window;
  };

  std::unique_ptr<pd::Desktop> desktop_;
  // Keyed by webview label and report id, since several pages report under the same ids: {"one",
  // "ready"} and {"two", "ready"} are separate entries.
  std::map<std::pair<std::string, std::string>, json> reports_;  // main thread
  std::vector<Call> calls_;                                      // main thread
  std::vector<std::pair<std::string, std::string>> refused_;     // main thread
  std::vector<std::shared_ptr<pd::Reply>> held_;                 // main thread
  std::vector<std::thread> threads_;                             // main thread
  std::vector<pd::SchemeRequest> scheme_requests_;               // main thread
};

TEST_F(GtkDesktopTest, replies_reach_the_page_byte_for_byte) {
  open_page("main");
  // Each text breaks a different shortcut in passing strings on: the empty one, one that reads as
  // JSON, quotes, line ends, a closing script tag, and characters of two, three and four UTF-8
  // bytes. U+2028 and U+2029 at the end may stand bare in JSON but were long line ends in
  // JavaScript source.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "null",
      "with \"double\" and 'single' quotes",
      "line one\nline two\r\nline three\ttabbed",
      "back\\slash and </script> and <!--",
      "non-ASCII: \xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80",
      "separators \xE2\x80\xA8 and \xE2\x80\xA9",
  };
  struct Mode {
    std::string name;
    bool reject;
    bool async;
  };
  const std::vector<Mode> modes = {
      {"value", false, false},
      {"rejection", true, false},
      {"async value", false, true},
      {"async rejection", true, true},
  };
  // The scheme and the script message handler answer alike.
  for (const std::string path : {"scheme", "message"}) {
    // Eight texts in four modes make 32 calls for each path, all sent in one script. The
    // asynchronous answers may come back in any order, so each call has an id of its own, such as
    // "scheme rejection 3", under which its outcome is looked up.
    json cases = json::array();
    for (std::size_t t = 0; t < texts.size(); ++t) {
      for (const Mode& mode : modes) {
        cases.push_back(
            {{"id", path + " " + mode.name + " " + std::to_string(t)},
             {"command", "test:echo|text"},
             {"args", {{"text", texts[t]}, {"reject", mode.reject}, {"async", mode.async}}}});
      }
    }
    evaluate("main", "runCases(" + cases.dump() + ", \"" + path + "\")");

    for (std::size_t t = 0; t < texts.size(); ++t) {
      for (const Mode& mode : modes) {
        SCOPED_TRACE(path + " " + mode.name + " of text " + std::to_string(t));
        const json got = report("main", path + " " + mode.name + " " + std::to_string(t));
        // A rejection travels as plain text and must match without any unquoting. A value travels
        // as JSON, and the page has parsed it by the time it reports.
        if (mode.reject) {
          EXPECT_EQ(got.at("ok"), false);
          EXPECT_EQ(got.at("status"), 400);
          EXPECT_EQ(got.at("type"), "text/plain");
          EXPECT_EQ(got.at("error").get<std::string>(), texts[t]);
        } else {
          EXPECT_EQ(got.at("ok"), true);
          EXPECT_EQ(got.at("type"), "application/json");
          EXPECT_EQ(got.at("value").get<std::string>(), texts[t]);
        }
      }
    }
  }
}

TEST_F(GtkDesktopTest, command_names_are_decoded_and_unknown_ones_refused) {
  open_page("main");
  evaluate("main", R"(runCases([
      {id: "unknown", command: "no_such|command", args: {}},
      {id: "decoded", command: "test:echo|text", args: {text: "x", reject: false, async: false}}]))");
  const json unknown = report("main", "unknown");
  EXPECT_EQ(unknown.at("status"), 400);
  // The name is quoted with its bar intact, which shows that it was decoded before the lookup and
  // not just matched in its encoded form.
  EXPECT_EQ(unknown.at("error"), "Command no_such|command not found");
  EXPECT_EQ(report("main", "decoded").at("value"), "x");
}

TEST_F(GtkDesktopTest, calls_through_the_script_message_handler) {
  open_page("main");
  evaluate("main", R"(runCases([{id: "zeros", command: "zeros", args: {}},
                                {id: "unknown", command: "no_such|command", args: {}},
                                {id: "json body", command: "inspect", args: {a: [1, "\u00e9"]}},
                                {id: "dropped", command: "drop", args: {}},
                                {id: "unit", command: "test_report",
                                 args: {id: "unit call", outcome: 7}}], "message");
                     postRaw("no separator", "zeros");
                     postRaw("an array", ["zeros", "{}"]);
                     postRaw("a number", 42);
                     reportHandlerShape();)");

  // The interface finds the handler as plain objects and a function.
  EXPECT_EQ(report("main", "handler shape"), json({{"webkit", "object"},
                                                   {"messageHandlers", "object"},
                                                   {"bvIpc", "object"},
                                                   {"postMessage", "function"}}));

  const json zeros = report("main", "zeros");
  EXPECT_EQ(zeros.at("type"), "application/octet-stream");
  EXPECT_EQ(zeros.at("byteLength"), 4096);
  EXPECT_EQ(zeros.at("nonZero"), 0);
  const json unknown = report("main", "unknown");
  EXPECT_EQ(unknown.at("status"), 400);
  EXPECT_EQ(unknown.at("error"), "Command no_such|command not found");
  const json text_body = report("main", "json body").at("value");
  EXPECT_EQ(text_body.at("kind"), "text");
  EXPECT_EQ(text_body.at("text"), "{\"a\":[1,\"\xC3\xA9\"]}");
  // A reply dropped unanswered rejects the call.
  EXPECT_NE(report("main", "dropped")
                .at("thrown")
                .get<std::string>()
                .find("the command ended without an answer"),
            std::string::npos);
  // A command without a result answers a bare null.
  EXPECT_EQ(report("main", "unit"), json({{"ok", true}, {"bareNull", true}, {"value", nullptr}}));
  // One call leaves two reports: "unit call" is the outcome handle() filed from the arguments, and
  // "unit" is what the page made of the answer to that same call.
  EXPECT_EQ(report("main", "unit call"), 7);
  for (const std::string id : {"no separator", "an array", "a number"}) {
    SCOPED_TRACE(id);
    // The default "" turns an outcome without a "thrown" field into an ordinary failed check
    // instead of an exception, so the remaining ids are still looked at.
    EXPECT_NE(report("main", id).value("thrown", "").find("malformed IPC message"),
              std::string::npos);
  }
  // The caller is the webview the message came from.
  const auto zeros_call = std::find_if(calls_.begin(), calls_.end(),
                                       [](const Call& c) { return c.command == "zeros"; });
  // Stops the test here when the call was not recorded, because the next lines dereference the
  // iterator.
  ASSERT_NE(zeros_call, calls_.end());
  EXPECT_EQ(zeros_call->webview, "main");
  EXPECT_EQ(zeros_call->window, "main");
}

TEST_F(GtkDesktopTest, byte_replies_and_byte_bodies) {
  open_page("main");
  evaluate("main", R"(runCases([{id: "zeros", command: "zeros", args: {}},
                                {id: "json body", command: "inspect", args: {a: [1, "\u00e9"]}}]);
                     sendBytes("byte body", "inspect", [0, 1, 2, 254, 255]);)");

  const json zeros = report("main", "zeros");
  EXPECT_EQ(zeros.at("type"), "application/octet-stream");
  EXPECT_EQ(zeros.at("isArrayBuffer"), true);
  EXPECT_EQ(zeros.at("byteLength"), 4096);
  EXPECT_EQ(zeros.at("nonZero"), 0);

  const json text_body = report("main", "json body").at("value");
  EXPECT_EQ(text_body.at("kind"), "text");
  EXPECT_EQ(text_body.at("text"), "{\"a\":[1,\"\xC3\xA9\"]}");

  const json byte_body = report("main", "byte body").at("value");
  EXPECT_EQ(byte_body.at("kind"), "bytes");
  // The values include both ends of the byte range, so a body that was treated as text or as
  // signed numbers somewhere on the way would differ.
  EXPECT_EQ(byte_body.at("bytes"), json({0, 1, 2, 254, 255}));
}

TEST_F(GtkDesktopTest, calls_carry_the_labels_the_layer_assigned) {
  open_page("host");
  pd::WebviewOptions child;
  child.label = "lumivar-web-1";
  child.url = pd::app_url("page.html");
  child.position = {10, 10};
  child.size = {200, 150};
  ASSERT_TRUE(desktop_->add_webview("host", child).has_value());

  // Waiting for the child's own report also makes sure that calls_ holds at least one call from
  // it, which the loop below depends on.
  const json ready = report("lumivar-web-1", "ready");
  EXPECT_EQ(ready.at("label"), "lumivar-web-1");
  EXPECT_EQ(ready.at("platform"), "linux");
  EXPECT_EQ(report("host", "ready").at("label"), "host");

  bool seen = false;
  for (const Call& call : calls_) {
    if (call.webview == "lumivar-web-1") {
      EXPECT_EQ(call.window, "host");
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
  const auto info = desktop_->find_window("host");
  ASSERT_TRUE(info.has_value());
  // The window's first webview carries the window's own label, and the added one follows it, so
  // the order of the list is part of the check.
  EXPECT_EQ(info->webview_labels, (std::vector<std::string>{"host", "lumivar-web-1"}));
}

TEST_F(GtkDesktopTest, events_reach_every_app_page_in_order) {
  open_page("one");
  open_page("two");
  // Both pages listen to "test:only-two". If "one" didn't, its absence there would show only that
  // it hadn't asked, not that emit_to() kept the event to its target.
  listen_to("one", {"test:note", "test:only-two", "test:flush"});
  listen_to("two", {"test:note", "test:only-two", "test:flush"});
  std::vector<std::string> heard;
  desktop_->listen("test:note", [&](const pd::Event& e) { heard.push_back(e.payload_json); });

  const std::vector<std::string> payloads = {
      "null", "0", R"("text with \"quotes\" and \n and </script>")",
      "\"\xE2\x80\xA8\xE2\x80\xA9 \xC3\xA9\"", R"({"nested":{"list":[1,2,3]}})"};
  for (const std::string& payload : payloads) {
    ASSERT_TRUE(desktop_->emit("test:note", payload).has_value());
  }
  ASSERT_TRUE(desktop_->emit_to("two", "test:only-two", "true").has_value());
  // Emitted from another thread, after the others.
  std::thread([this] { ASSERT_TRUE(desktop_->emit("test:flush", "null").has_value()); }).join();

  // The main loop hasn't turned since the first emit, so this also shows that emit() on the main
  // thread calls native listeners before it returns.
  EXPECT_EQ(heard, payloads);
  for (const std::string page : {"one", "two"}) {
    SCOPED_TRACE(page);
    const json events = report(page, "events");
    std::vector<std::string> names;
    for (const json& e : events) names.push_back(e.at("event"));
    // Page "one" expects five notes and the flush, six names in all; page "two" has
    // "test:only-two" between them and expects seven.
    std::vector<std::string> expected(payloads.size(), "test:note");
    if (page == "two") expected.push_back("test:only-two");
    expected.push_back("test:flush");
    ASSERT_EQ(names, expected);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      EXPECT_EQ(events[i].at("payload"), json::parse(payloads[i]));
      // Compares the event's text byte for byte, where the line above compares parsed values. The
      // payload has to be placed in the message as it was given: writing it anew could change
      // escapes or spacing without changing its value.
      EXPECT_EQ(events[i].at("text"), R"({"event":"test:note","payload":)" + payloads[i] + "}");
    }
  }
}

TEST_F(GtkDesktopTest, page_emits_reach_listeners_first_then_every_page) {
  open_page("one");
  open_page("two");
  listen_to("one", {"test:from-page", "test:flush"});
  std::vector<pd::Event> heard;
  desktop_->listen("test:from-page", [&](const pd::Event& e) { heard.push_back(e); });
  evaluate("one", R"(emitFromPage("test:from-page", {"says": "hi"}))");
  EXPECT_TRUE(report("one", "emit").at("value").is_null());
  // The page gets its answer only after emit_from_page() has returned, so once the report is in,
  // the native listener must already have run.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].source_webview, "one");
  EXPECT_EQ(heard[0].payload_json, R"({"says":"hi"})");
  EXPECT_FALSE(heard[0].target.has_value());

  evaluate("two", R"(emitToFromPage("one", "test:flush", 1))");
  EXPECT_TRUE(report("two", "emit_to").at("value").is_null());
  const json events = report("one", "events");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("event"), "test:from-page");
  EXPECT_EQ(events[0].at("payload"), json({{"says", "hi"}}));
  EXPECT_EQ(events[1].at("event"), "test:flush");
}

// The page's script (fixtures/page.js) records every event script the layer runs
// in it, whether or not it asked for the name.
TEST_F(GtkDesktopTest, pages_run_scripts_only_for_events_they_listen_to) {
  open_page("one");
  open_page("two");
  EXPECT_FALSE(desktop_->is_heard("test:note"));
  listen_to("one", {"test:note", "test:flush"});
  listen_to("two", {"test:flush"});
  EXPECT_TRUE(desktop_->is_heard("test:note"));
  ASSERT_TRUE(desktop_->emit("test:note", R"("big")").has_value());
  // A page that didn't ask for the name must not run its script at all, so "two" holds the flush
  // alone although the note was emitted earlier.
  EXPECT_EQ(events_until_flush("two"), (std::vector<std::string>{"test:flush"}));
  EXPECT_EQ(events_until_flush("one"), (std::vector<std::string>{"test:note", "test:flush"}));

  listen_to("one", {"test:note"}, false);
  EXPECT_FALSE(desktop_->is_heard("test:note"));
  ASSERT_TRUE(desktop_->emit("test:note", "1").has_value());
  // The first note and flush are still in the page's list from the round before. The second note
  // is missing between the two flushes because nobody listened to it any more.
  EXPECT_EQ(events_until_flush("one"),
            (std::vector<std::string>{"test:note", "test:flush", "test:flush"}));

  // A reloaded page is a new document: it listens to nothing it asked for before.
  listen_to("one", {"test:note"});
  // The first load left a "ready" report. Unless it goes before the reload, the wait below would
  // end at once and the checks could still see the old document.
  reports_.erase({"one", "ready"});
  ASSERT_TRUE(desktop_->reload("one").has_value());
  report("one", "ready");
  EXPECT_FALSE(desktop_->is_heard("test:note"));
  // The flush has to be asked for again as well, since the reload dropped that subscription along
  // with the note's.
  listen_to("one", {"test:flush"});
  ASSERT_TRUE(desktop_->emit("test:note", "2").has_value());
  EXPECT_EQ(events_until_flush("one"), (std::vector<std::string>{"test:flush"}));
}

TEST_F(GtkDesktopTest, channel_messages_arrive_in_order) {
  open_page("main");
  constexpr int count = 40;
  evaluate("main", "startStream(7, " + std::to_string(count) + ")");
  const json messages = report("main", "channel");
  // Must be an ASSERT: the loop below indexes up to `count`, and indexing a const json array past
  // its end is undefined.
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const json& m = messages[static_cast<std::size_t>(i)];
    EXPECT_EQ(m.at("id"), 7);
    // The list is in order of arrival and "index" is the number the message was sent under, so
    // their being equal proves the order.
    EXPECT_EQ(m.at("index"), i);
    if (i % 2 == 0) {
      EXPECT_EQ(m.at("kind"), "json");
      EXPECT_EQ(m.at("data"), (json{{"n", i}}.dump()));
    } else {
      EXPECT_EQ(m.at("kind"), "bytes");
      const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(i), 0, 255};
      // Without a channel stream, bytes reach the page as base64 text: for i = 1 the bytes 1, 0,
      // 255 arrive as "AQD/".
      EXPECT_EQ(m.at("data"), core::encoding::base64_encode(bytes));
    }
  }
}

// A page that holds the channel stream gets binary messages as frames on it and
// JSON ones by script; a reloaded page's new stream replaces the old one.
TEST_F(GtkDesktopTest, binary_channel_messages_take_the_page_stream) {
  open_page("main");
  for (const int round : {0, 1}) {
    SCOPED_TRACE(round);
    if (round == 1) {
      // The second round uses the same ids again, so the reports of the first must be gone before
      // the reload, "ready" among them.
      reports_.clear();
      evaluate("main", "location.reload()");
      report("main", "ready");
    }
    evaluate("main", "openChannelStream()");
    // The stream is requested before any message is sent; otherwise binary messages could still
    // take the base64 route and fail the "frame" check.
    report("main", "stream_requested");

    constexpr int count = 40;
    evaluate("main", "startStream(7, " + std::to_string(count) + ")");
    json messages = report("main", "channel");
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(count));
    // Frames and scripts are two routes with no common order of arrival, so the messages are
    // sorted by their index before they are compared with what was sent.
    std::sort(messages.begin(), messages.end(), [](const json& a, const json& b) {
      return a.at("index").get<int>() < b.at("index").get<int>();
    });
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      const json& m = messages[static_cast<std::size_t>(i)];
      EXPECT_EQ(m.at("id"), 7);
      EXPECT_EQ(m.at("index"), i);
      if (i % 2 == 0) {
        EXPECT_EQ(m.at("kind"), "json");
        EXPECT_EQ(m.at("data"), (json{{"n", i}}.dump()));
      } else {
        EXPECT_EQ(m.at("kind"), "frame");
        // A frame carries the bytes themselves, so i = 3 shows up as [3,0,255] and not as base64.
        EXPECT_EQ(m.at("data"), json::array({i, 0, 255}));
      }
    }
    const json response = report("main", "stream_response");
    EXPECT_EQ(response.at("status"), 200);
    EXPECT_EQ(response.at("type"), "application/octet-stream");
  }
}

TEST_F(GtkDesktopTest, browser_pages_cannot_reach_the_ipc_scheme) {
  pd::WindowOptions options;
  options.label = "web";
  options.url = "about:blank";
  options.context = pd::WebContextKind::browser;
  ASSERT_TRUE(desktop_->create_window(options).has_value());

  // The page's state is read back by evaluating `script` until it is not null.
  auto read = [&](const std::string& script) -> std::string {
    std::string last = "null";
    wait_for([&] {
      // Shared with the callback, which may run after the wait below has given up. A plain local
      // would be gone by then.
      auto value = std::make_shared<std::optional<std::string>>();
      const Status asked = desktop_->evaluate_script(
          "web", script, [value](Result<std::string> r) { *value = r.value_or("null"); });
      // Ends the outer wait when the layer refuses the script, since asking again wouldn't help;
      // read() then returns "null" and the caller's comparison fails.
      if (!asked.has_value()) return true;
      wait_for([&] { return value->has_value(); });
      last = value->value_or("null");
      return last != "null";
    });
    return last;
  };
  // Results come back as JSON, hence the quotes inside the expected strings. The null branch keeps
  // read() polling until the page has finished loading.
  EXPECT_EQ(read("document.readyState === 'complete' ? 'loaded' : null"), "\"loaded\"");
  EXPECT_EQ(read("typeof window.__BV__"), "\"undefined\"");

  ASSERT_TRUE(desktop_
                  ->evaluate_script("web", R"(window.outcome = null;
                      fetch("ipc://localhost/test_report", {method: "POST", body: "{}"})
                        .then(() => { window.outcome = "reached"; },
                              () => { window.outcome = "failed"; });)")
                  .has_value());
  EXPECT_EQ(read("window.outcome"), "\"failed\"");
  // The page's failed fetch alone wouldn't prove that the call was stopped on the way in, since a
  // response can be withheld after the command has run. handle() notes every call it gets, so an
  // empty list does.
  EXPECT_TRUE(calls_.empty());
}

// The live meeting paces its audio with 32 ms timers in a window that is often
// hidden; WebKit slows a hidden page's timers to about one a second unless the
// app's pages opt out.
TEST_F(GtkDesktopTest, timers_keep_their_pace_in_a_hidden_app_window) {
  open_page("main");
  auto read = [&](const std::string& script) -> std::string {
    auto value = std::make_shared<std::optional<std::string>>();
    const Status asked = desktop_->evaluate_script(
        "main", script, [value](Result<std::string> r) { *value = r.value_or("null"); });
    EXPECT_TRUE(asked.has_value());
    wait_for([&] { return value->has_value(); });
    return value->value_or("null");
  };
  ASSERT_TRUE(desktop_->hide("main").has_value());
  // The count starts only once the page itself says it is hidden; ticks from before that would
  // count towards the target at full speed.
  ASSERT_TRUE(wait_for([&] { return read("document.visibilityState") == "\"hidden\""; }));
  // The counter sits on `window` so that later scripts can read it. It comes back as bare digits,
  // which std::stoi() in the wait below takes as they are.
  evaluate("main", "window.ticks = 0; setInterval(() => { window.ticks += 1; }, 32);");
  // 150 ticks take under 5 s at 32 ms; a page slowed to one tick a second needs 150 s.
  const bool paced = desktop_->run_until([&] { return std::stoi(read("window.ticks")) >= 150; },
                                         std::chrono::seconds(20));
  EXPECT_TRUE(paced) << "ticks after 20 s: " << read("window.ticks");
}

TEST_F(GtkDesktopTest, app_pages_cannot_leave_the_app_origin) {
  open_page("main");
  evaluate("main", R"(tryLeaving("http://127.0.0.1:9/elsewhere"))");
  EXPECT_EQ(report("main", "leaving").at("openedWindow"), false);
  // The link's navigation is refused by the layer (window.open() may already be
  // stopped by the engine's pop-up rule, which the layer leaves on).
  ASSERT_TRUE(wait_for([&] { return !refused_.empty(); }));
  // Either one or both of the page's attempts may have been refused here, so each entry is checked
  // and their number is left open.
  for (const auto& [webview, url] : refused_) {
    EXPECT_EQ(webview, "main");
    EXPECT_EQ(url, "http://127.0.0.1:9/elsewhere");
  }
  const auto info = desktop_->find_webview("main");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->url, pd::app_url("page.html"));
  EXPECT_EQ(desktop_->window_labels(), (std::vector<std::string>{"main"}));
}

TEST_F(GtkDesktopTest, content_security_policy_header_is_enforced) {
  ASSERT_TRUE(
      desktop_->create_window({.label = "csp", .url = pd::app_url("csp.html")}).has_value());
  EXPECT_EQ(report("csp", "csp").at("inlineRan"), false);
}

TEST_F(GtkDesktopTest, extra_schemes_answer_from_any_thread_once) {
  open_page("main");
  evaluate("main", R"((async () => {
    const out = {};
    for (const name of ["late", "drop"]) {
      const r = await fetch("bv-test://localhost/" + name, {headers: {"Range": "bytes=0-3"}});
      out[name] = {status: r.status, header: r.headers.get("Content-Language"), text: await r.text()};
    }
    report("scheme", out);
  })())");
  // The script awaits each fetch before starting the next, so "late" is recorded before "drop" and
  // the indexes below are fixed.
  const json out = report("main", "scheme");
  // Status 206 with the header and text shows that the first answer was used; the worker's second
  // respond() would have given 200.
  EXPECT_EQ(out.at("late"), (json{{"status", 206}, {"header", "en"}, {"text", "partial"}}));
  EXPECT_EQ(out.at("drop").at("status"), 500);
  ASSERT_EQ(scheme_requests_.size(), 2u);
  EXPECT_EQ(scheme_requests_[0].uri, "bv-test://localhost/late");
  EXPECT_EQ(scheme_requests_[0].method, "GET");
  EXPECT_EQ(scheme_requests_[0].webview_label, "main");
  EXPECT_TRUE(std::ranges::any_of(scheme_requests_[0].headers,
                                  [](const auto& h) { return h.first == "Range"; }));
}

TEST_F(GtkDesktopTest, window_events_reach_the_handler_and_may_refuse_a_close) {
  std::vector<std::pair<std::string, pd::WindowEventKind>> seen;
  desktop_->set_window_event_handler([&](const pd::WindowEvent& event) {
    seen.emplace_back(event.label, event.kind);
    // True refuses the close. The answer is the same for other kinds of event about "keep", so the
    // test relies on its effect on close requests alone.
    return event.label == "keep";
  });
  for (const char* label : {"keep", "go"}) {
    ASSERT_TRUE(desktop_->create_window({.label = label, .title = label}).has_value());
  }
  // Close both as the title-bar button would (close_window), and move the focus in and out.
  for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = l->next) {
    GtkWindow* window = GTK_WINDOW(l->data);
    const char* title = gtk_window_get_title(window);
    // The list covers the toplevel windows of the whole process, and one without a title gives
    // null, which must not reach the string_view below.
    if (title == nullptr) continue;
    if (std::string_view(title) == "keep") {
      for (const bool in : {true, false}) {
        // The focus change is made by hand and given straight to the widget, so the result doesn't
        // depend on the display actually moving the focus. gtk_widget_send_focus_change() requires
        // an event of this type with `in` set.
        GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
        focus->focus_change.in = in ? 1 : 0;
        gtk_widget_send_focus_change(GTK_WIDGET(window), focus);
        gdk_event_free(focus);
      }
    }
  }
  // Asking "keep" to close succeeds as well: the handler's refusal keeps the window open but isn't
  // an error of the call. Only an unknown label is.
  for (const char* label : {"keep", "go"}) EXPECT_TRUE(desktop_->close_window(label).has_value());
  EXPECT_FALSE(desktop_->close_window("none").has_value());
  EXPECT_TRUE(wait_for([&] { return !desktop_->find_window("go").has_value(); }));
  EXPECT_TRUE(desktop_->find_window("keep").has_value());
  using K = pd::WindowEventKind;
  EXPECT_TRUE(std::ranges::count(seen, std::pair<std::string, K>{"keep", K::close_requested}) == 1);
  EXPECT_TRUE(std::ranges::count(seen, std::pair<std::string, K>{"keep", K::focused}) == 1);
  EXPECT_TRUE(std::ranges::count(seen, std::pair<std::string, K>{"keep", K::unfocused}) == 1);
  const auto go_close =
      std::ranges::find(seen, std::pair<std::string, K>{"go", K::close_requested});
  const auto go_gone = std::ranges::find(seen, std::pair<std::string, K>{"go", K::destroyed});
  // Compares positions in the order of arrival. If the close request was never seen, go_close is
  // the end and the first comparison is false, so a missing event fails as well as a wrong order.
  EXPECT_TRUE(go_close < go_gone && go_gone != seen.end());
}

// Finds a window through GTK itself, so that tests can check what the layer really set. Returns
// null when no title matches, and the last match when several do. No reference is taken: the
// pointer is good only while the window lives.
GtkWindow* toplevel_titled(std::string_view title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t != nullptr && title == t) found = GTK_WINDOW(l->data);
  }
  // Frees the list nodes only; the windows in it belong to GTK.
  g_list_free(all);
  return found;
}

TEST_F(GtkDesktopTest, window_hints_at_creation_and_later) {
  ASSERT_TRUE(desktop_
                  ->create_window({.label = "panel",
                                   .title = "panel",
                                   .min_inner_size = pd::LogicalSize{200, 40},
                                   .accept_focus = false,
                                   .kind = pd::WindowKind::utility,
                                   .background_color = pd::Rgba{217, 238, 80, 255}})
                  .has_value());
  GtkWindow* window = toplevel_titled("panel");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(gtk_window_get_type_hint(window), GDK_WINDOW_TYPE_HINT_UTILITY);
  EXPECT_FALSE(gtk_window_get_accept_focus(window));

  ASSERT_TRUE(desktop_->set_window_kind("panel", pd::WindowKind::dock).has_value());
  ASSERT_TRUE(desktop_->set_accept_focus("panel", true).has_value());
  ASSERT_TRUE(desktop_->set_skip_taskbar("panel", true).has_value());
  // Reads through the pointer found before the change, so the new kind has to be applied to the
  // same GtkWindow and not by building another.
  EXPECT_EQ(gtk_window_get_type_hint(window), GDK_WINDOW_TYPE_HINT_DOCK);
  EXPECT_TRUE(gtk_window_get_accept_focus(window));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(window));
  // set_skip_taskbar() is expected to keep the window out of the pager too, which is why both
  // hints are checked after that one call.
  EXPECT_TRUE(gtk_window_get_skip_pager_hint(window));
  EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(window)));  // mapped again after the new kind
  EXPECT_FALSE(desktop_->set_window_kind("nope", pd::WindowKind::dock).has_value());
}

// The test's X server runs no compositor, so a see-through window could not blend: it
// keeps the screen's ordinary visual and GTK paints behind the page, which leaves no
// stale pixels where the page is transparent.
TEST_F(GtkDesktopTest, a_transparent_window_without_a_compositor_is_not_see_through) {
  GdkScreen* screen = gdk_screen_get_default();
  // A precondition of the test: on a composited screen the window could blend, and the checks
  // below would not apply.
  ASSERT_FALSE(gdk_screen_is_composited(screen));
  open_page("glass",
            {.title = "glass", .inner_size = pd::LogicalSize{320, 60}, .transparent = true});
  GtkWindow* window = toplevel_titled("glass");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(window)), gdk_screen_get_system_visual(screen));
  EXPECT_FALSE(gtk_widget_get_app_paintable(GTK_WIDGET(window)));
}

TEST_F(GtkDesktopTest, left_button_state_follows_the_pointer) {
  EXPECT_EQ(desktop_->left_button_down(), false);
  ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
  // The loop isn't turned between the press and this check, so the state has to be asked of the
  // display and can't come from GTK events. EXPECT rather than ASSERT lets the test go on and
  // release the button, which would otherwise stay down for later tests.
  EXPECT_EQ(desktop_->left_button_down(), true);
  ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
  EXPECT_EQ(desktop_->left_button_down(), false);
}

TEST_F(GtkDesktopTest, module_workers_load_from_the_app_scheme) {
  open_page("main");
  evaluate("main", "startModuleWorker()");
  EXPECT_EQ(report("main", "worker").at("message"), "worker says 42");
}

TEST_F(GtkDesktopTest, a_reply_after_its_webview_is_gone_is_harmless) {
  open_page("main");
  evaluate("main", R"(runCases([{id: "a", command: "hold", args: {}},
                                {id: "b", command: "hold", args: {}}]);
                     runCases([{id: "c", command: "hold", args: {}},
                               {id: "d", command: "hold", args: {}}], "message"))");
  // Four calls must be open before the window goes, two through each path, so that both kinds of
  // reply outlive their webview.
  ASSERT_TRUE(wait_for([&] { return held_.size() == 4; }));
  ASSERT_TRUE(desktop_->destroy_window("main").has_value());
  EXPECT_FALSE(desktop_->find_window("main").has_value());
  EXPECT_FALSE(desktop_->find_webview("main").has_value());

  // Two answered from another thread, two dropped unanswered.
  std::vector<std::shared_ptr<pd::Reply>> answered = {held_[0], held_[2]};
  // Lets go of the two replies that are not in `answered`, which drops them unanswered now that
  // their page is gone.
  held_.clear();
  std::thread([answered] {
    for (const auto& reply : answered) reply->json("1");
  }).join();
  // Releases the last shares of the answered replies on this thread; the worker's copies ended
  // with it.
  answered.clear();
  // Posted after the replies were answered and dropped, so work they queued on the main loop
  // before it gets its turn before the marker is set.
  bool marker = false;
  ASSERT_TRUE(desktop_->post_to_main([&marker] { marker = true; }));
  EXPECT_TRUE(wait_for([&] { return marker; }));
}

TEST_F(GtkDesktopTest, one_window_per_label_under_concurrent_creation) {
  constexpr int threads = 6;
  std::atomic<int> created{0};
  std::atomic<int> refused{0};
  // Sized up front so that each worker writes a slot of its own and no lock is needed. A slot that
  // stays empty belongs to the one that got the window.
  std::vector<std::string> errors(threads);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      // Called from several threads at once, while the main thread turns the loop in the wait
      // below.
      const Status made = desktop_->create_window({.label = "same", .visible = false});
      if (made.has_value()) {
        ++created;
      } else {
        errors[static_cast<std::size_t>(i)] = made.error();
        ++refused;
      }
      desktop_->post_to_main([] {});  // wakes the loop to look again
    });
  }
  // Waits on the counters before joining. A join first would stop the loop, and the workers may
  // need it to get their windows created.
  EXPECT_TRUE(wait_for([&] { return created + refused == threads; }));
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(created, 1);
  for (const std::string& e : errors) {
    if (!e.empty()) {
      EXPECT_EQ(e, "a window labelled `same` already exists");
    }
  }
  EXPECT_EQ(desktop_->window_labels(), (std::vector<std::string>{"same"}));
}

TEST_F(GtkDesktopTest, work_runs_on_the_main_thread_inline_or_posted) {
  const auto main_id = std::this_thread::get_id();
  // Inline: no loop turn is needed on the main thread.
  auto inline_result = desktop_->call_on_main([&] { return std::this_thread::get_id(); });
  ASSERT_TRUE(inline_result.has_value());
  EXPECT_EQ(*inline_result, main_id);

  std::atomic<bool> finished{false};
  // Starts as an error, so that a call that never ran can't pass for a result.
  Result<std::thread::id> posted_result = error("not run");
  std::vector<int> order;
  std::thread worker([&] {
    // The worker waits here for the main thread's answer, which is why 1 is in the list before 2
    // is even asked for. `order` needs no lock, since the three pieces of work run on the main
    // thread.
    posted_result = desktop_->call_on_main([&] {
      order.push_back(1);
      return std::this_thread::get_id();
    });
    desktop_->run_on_main([&] { order.push_back(2); });
    desktop_->post_to_main([&] {
      order.push_back(3);
      finished = true;
    });
  });
  EXPECT_TRUE(wait_for([&] { return finished.load(); }));
  // posted_result is written by the worker, so it is read only after the join.
  worker.join();
  ASSERT_TRUE(posted_result.has_value());
  EXPECT_EQ(*posted_result, main_id);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(GtkDesktopTest, posts_are_refused_once_the_loop_has_ended) {
  bool ran_before_quit = false;
  ASSERT_TRUE(desktop_->post_to_main([&] { ran_before_quit = true; }));
  // Quit is asked for before run() starts. The loop must still do the work posted before that,
  // then end.
  desktop_->quit();
  desktop_->run();
  EXPECT_TRUE(ran_before_quit);
  EXPECT_FALSE(desktop_->post_to_main([] {}));
  Result<int> late = error("not run");
  // Another thread would otherwise wait for a loop that no longer turns, and this join would hang
  // with it. The call has to come back with an error instead.
  std::thread([&] { late = desktop_->call_on_main([] { return 1; }); }).join();
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), pd::loop_ended_text);
}

TEST_F(GtkDesktopTest, window_geometry_and_state) {
  pd::WindowOptions options;
  options.label = "geo";
  options.position = pd::LogicalPosition{40, 60};
  options.inner_size = {320, 240};
  // Without a frame the inner and outer rectangles are the same, which lets the checks below
  // compare either of them with the requested position and size.
  options.decorations = false;
  ASSERT_TRUE(desktop_->create_window(options).has_value());

  const double scale = desktop_->scale_factor("geo").value_or(0);
  // A failed scale query became 0 on the line above and stops the test here, before it could turn
  // every expected value into 0.
  ASSERT_GT(scale, 0);
  // Turns requested logical units into the pixels the queries answer in, cutting off any fraction:
  // at a scale of 2, a width of 320 is expected as 640.
  auto physical = [scale](double logical) { return static_cast<std::int32_t>(logical * scale); };
  // Asked in a loop, because the display applies sizes and positions some time after the request
  // and the first answers may still be old ones.
  EXPECT_TRUE(wait_for([&] {
    return desktop_->inner_size("geo") ==
           Result<pd::PhysicalSize>(pd::PhysicalSize{static_cast<std::uint32_t>(physical(320)),
                                                     static_cast<std::uint32_t>(physical(240))});
  }));
  EXPECT_TRUE(wait_for([&] {
    return desktop_->outer_position("geo") ==
           Result<pd::PhysicalPosition>(pd::PhysicalPosition{physical(40), physical(60)});
  }));

  ASSERT_TRUE(desktop_->set_position("geo", pd::LogicalPosition{100, 120}).has_value());
  EXPECT_TRUE(wait_for([&] {
    return desktop_->inner_position("geo") ==
           Result<pd::PhysicalPosition>(pd::PhysicalPosition{physical(100), physical(120)});
  }));
  ASSERT_TRUE(desktop_->set_size("geo", pd::LogicalSize{400, 300}).has_value());
  EXPECT_TRUE(wait_for([&] {
    return desktop_->outer_size("geo") ==
           Result<pd::PhysicalSize>(pd::PhysicalSize{static_cast<std::uint32_t>(physical(400)),
                                                     static_cast<std::uint32_t>(physical(300))});
  }));

  struct Flag {
    std::string name;
    std::function<Status(bool)> set;
    std::function<bool(const pd::WindowInfo&)> get;
  };
  const std::vector<Flag> flags = {
      {"always on top", [&](bool on) { return desktop_->set_always_on_top("geo", on); },
       [](const pd::WindowInfo& w) { return w.always_on_top; }},
      {"ignore cursor", [&](bool on) { return desktop_->set_ignore_cursor_events("geo", on); },
       [](const pd::WindowInfo& w) { return w.ignores_cursor_events; }},
      {"content protected", [&](bool on) { return desktop_->set_content_protected("geo", on); },
       [](const pd::WindowInfo& w) { return w.content_protected; }},
      {"visible", [&](bool on) { return on ? desktop_->show("geo") : desktop_->hide("geo"); },
       [](const pd::WindowInfo& w) { return w.visible; }},
  };
  for (const Flag& flag : flags) {
    // Switching on, off and on again catches a setter that works just once, or that ignores a
    // value it has seen before. The last round leaves the window visible for set_focus() below.
    for (const bool on : {true, false, true}) {
      SCOPED_TRACE(flag.name + (on ? " on" : " off"));
      ASSERT_TRUE(flag.set(on).has_value());
      // Fetched anew after each change and read without turning the loop, so the new state has to
      // show as soon as the setter returns.
      const auto info = desktop_->find_window("geo");
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(flag.get(*info), on);
    }
  }
  EXPECT_TRUE(desktop_->set_focus("geo").has_value());
}

TEST_F(GtkDesktopTest, calls_about_unknown_labels_fail) {
  EXPECT_EQ(desktop_->show("nobody").error(), "window `nobody` not found");
  EXPECT_EQ(desktop_->outer_size("nobody").error(), "window `nobody` not found");
  EXPECT_EQ(desktop_->destroy_window("nobody").error(), "window `nobody` not found");
  EXPECT_EQ(desktop_->close_webview("nobody").error(), "webview `nobody` not found");
  EXPECT_EQ(desktop_->evaluate_script("nobody", "1").error(), "webview `nobody` not found");
  // It is the host that is missing here, so the error names the window and not the webview that
  // was to be added.
  EXPECT_EQ(desktop_->add_webview("nobody", {.label = "x"}).error(), "window `nobody` not found");
  EXPECT_EQ(desktop_->create_window({.label = ""}).error(), "a window needs a label");
}

TEST_F(GtkDesktopTest, monitors_have_one_primary_and_the_cursor_is_on_the_display) {
  const auto monitors = desktop_->monitors();
  ASSERT_TRUE(monitors.has_value()) << monitors.error();
  ASSERT_FALSE(monitors->empty());
  int primaries = 0;
  for (const pd::Monitor& m : *monitors) {
    // Counted instead of stopping at the first one, so that two monitors both marked as primary
    // fail as well as none.
    primaries += m.is_primary ? 1 : 0;
    EXPECT_GT(m.bounds.size.width, 0u);
    EXPECT_GE(m.scale_factor, 1.0);
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_TRUE(desktop_->cursor_position().has_value());
}

}  // namespace
