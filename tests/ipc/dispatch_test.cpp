/*
 * Sends calls through a handler built over the test commands and compares one line of text per
 * call with a table row. That text starts with the kind of answer, json, bytes or reject, or is a
 * bracketed marker when there was no answer or the command was unknown. Many rows also compare
 * what the command left in World, which shows whether its body ran. The tables go from name lookup
 * through argument reading, injected parameters and result kinds to channels, and end with the two
 * checks that come before lookup.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/router.h"
#include "platform/desktop/state_registry.h"
#include "router_fixture.h"
#include "slow_call/record_reader.h"
#include "test_commands.h"

namespace {

using platform::desktop::Invocation;
using router_test::call;
using router_test::FakeReply;

// A handler over the test commands with a World and Gates registered.
class Router {
 public:
  // No runtime is given here, so these tables keep to commands that answer before the handler
  // returns. The handler holds pointers to the clock and the log; both belong to members declared
  // before handler_, so they are destroyed after it.
  Router() {
    auto states = std::make_shared<platform::desktop::StateRegistry>();
    states->manage(world_);
    states->manage(gates_);
    handler_ = ipc::router::make_invoke_handler_for<router_test::TestCommands>(
        {.states = states, .clock = &world_->clock, .persistence_log = &records_.log()});
  }

  // Dispatches `invocation`; the first answer, "(no answer)" when there was none
  // by the time the handler returned, or "(not handled)" when it answered false.
  std::string answer(Invocation invocation) {
    auto reply = std::make_shared<FakeReply>();
    // A false return has to leave the reply untouched. The check inside catches a handler that
    // answers and also disowns the call, which the returned marker alone would hide.
    if (!handler_(std::move(invocation), reply)) {
      EXPECT_EQ(reply->answers(), std::vector<std::string>{}) << "answered although unknown";
      return "(not handled)";
    }
    const std::vector<std::string> answers = reply->answers();
    // A second answer fails the test here, but the run goes on and still compares the first one.
    EXPECT_LE(answers.size(), 1u);
    return answers.empty() ? "(no answer)" : answers.front();
  }

  router_test::World& world() { return *world_; }
  slow_call_test::RecordedLog& records() { return records_; }

 private:
  std::shared_ptr<router_test::World> world_ = std::make_shared<router_test::World>();
  std::shared_ptr<router_test::Gates> gates_ = std::make_shared<router_test::Gates>();
  slow_call_test::RecordedLog records_;
  platform::desktop::InvokeHandler handler_;
};

// `touched` defaults to empty, so a row that leaves it out still makes a claim: the call must have
// had no recorded effect in World. Rejection rows rely on this to show that the body was not
// reached.
struct DispatchCase {
  std::string name;
  Invocation invocation;
  std::string answer;
  std::vector<std::string> touched = {};
};

// Every row gets a new Router, so effects recorded in World by one row cannot appear in the next.
// The trace adds the row's name to a failure message, since all rows share the same two
// expectations.
void run_cases(const std::vector<DispatchCase>& cases) {
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Router router;
    Invocation invocation = c.invocation;
    EXPECT_EQ(router.answer(std::move(invocation)), c.answer);
    EXPECT_EQ(router.world().touched(), c.touched);
  }
}

TEST(router_dispatch, names_match_exactly) {
  // The rows differ from "quit_app" in case, blanks, length or one letter, so a match on length
  // alone or on a prefix would fail. In the NUL row the explicit length 9 matters: built from the
  // bare literal, the string would stop after 8 characters and equal the real name.
  run_cases({
      {"the exact name", call("quit_app"), "json null", {"quit"}},
      {"a capital letter", call("Quit_app"), "(not handled)"},
      {"a trailing blank", call("quit_app "), "(not handled)"},
      {"a leading blank", call(" quit_app"), "(not handled)"},
      {"a prefix", call("quit_ap"), "(not handled)"},
      {"a longer name", call("quit_app_now"), "(not handled)"},
      {"the same length, another name", call("quit_apq"), "(not handled)"},
      {"an empty name", call(""), "(not handled)"},
      {"longer than every name", call(std::string(300, 'q')), "(not handled)"},
      {"a NUL inside", call(std::string("quit_app\0", 9)), "(not handled)"},
  });
}

TEST(router_dispatch, keyed_arguments_are_read_strictly) {
  const std::string height = "set_window_height";
  // Two kinds of refusal are kept apart. A payload in which the key cannot be found, including an
  // empty text or the array [5], reports a missing key; a key that is present with a bad value
  // reports the value and the expected type. The u32 limit is tested on both sides: 4294967295
  // passes and 4294967296 does not. A repeated key is refused instead of letting the last one win.
  // The broken JSON is 10 characters long, hence column 10 in its error.
  run_cases({
      {"a valid height", call(height, R"({"height":5})"), "json null", {"main height=5"}},
      {"the largest u32",
       call(height, R"({"height":4294967295})"),
       "json null",
       {"main height=4294967295"}},
      {"unknown keys are ignored",
       call(height, R"({"height":7,"extra":[1,2]})"),
       "json null",
       {"main height=7"}},
      {"a negative height", call(height, R"({"height":-5})"),
       "reject invalid args `height` for command `set_window_height`: invalid value: integer "
       "`-5`, expected u32"},
      {"a fractional height", call(height, R"({"height":1.5})"),
       "reject invalid args `height` for command `set_window_height`: invalid type: floating "
       "point `1.5`, expected u32"},
      {"beyond 32 bits", call(height, R"({"height":4294967296})"),
       "reject invalid args `height` for command `set_window_height`: invalid value: integer "
       "`4294967296`, expected u32"},
      {"a text", call(height, R"({"height":"5"})"),
       "reject invalid args `height` for command `set_window_height`: invalid type: string "
       "\"5\", expected u32"},
      {"null for a required key", call(height, R"({"height":null})"),
       "reject invalid args `height` for command `set_window_height`: invalid type: null, "
       "expected u32"},
      {"a missing key", call(height, "{}"),
       "reject command set_window_height missing required key height"},
      {"a key in another case", call(height, R"({"Height":5})"),
       "reject command set_window_height missing required key height"},
      {"an empty payload", call(height, ""),
       "reject command set_window_height missing required key height"},
      {"a payload that is not an object", call(height, "[5]"),
       "reject command set_window_height missing required key height"},
      {"a key given twice", call(height, R"({"height":5,"height":6})"),
       "reject invalid args `height` for command `set_window_height`: duplicate field `height`"},
      {"a payload that is not JSON", call(height, R"({"height":)"),
       "reject invalid args `height` for command `set_window_height`: EOF while parsing a value "
       "at line 1 column 10"},
      {"a raw byte payload", router_test::bytes_call(height, {1, 2, 3}),
       "reject command set_window_height expected a value for key height but the IPC call used a "
       "bytes payload"},
  });
}

TEST(router_dispatch, optional_keys_take_absent_and_null_as_empty) {
  const std::string open = "open_summary_window";
  // Absent and null give the same empty optional, and the body sees no difference. Being optional
  // excuses only those two: a wrong type or a bytes payload is refused just as for a required key.
  run_cases({
      {"an empty object", call(open, "{}"), "json null", {"force=absent"}},
      {"null", call(open, R"({"force":null})"), "json null", {"force=absent"}},
      {"true", call(open, R"({"force":true})"), "json null", {"force=true"}},
      {"false", call(open, R"({"force":false})"), "json null", {"force=false"}},
      {"a wrong type", call(open, R"({"force":"yes"})"),
       "reject invalid args `force` for command `open_summary_window`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"a raw byte payload", router_test::bytes_call(open, {0}),
       "reject command open_summary_window expected a value for key force but the IPC call used "
       "a bytes payload"},
  });
}

TEST(router_dispatch, values_convert_by_parameter_type) {
  // Integer parameters accept only numbers written as integers, so 1.0 is refused for u32 although
  // its value is whole, while f64 accepts 3 and answers 3.0. The u64 maximum,
  // 18446744073709551615, must come back digit for digit; a detour through a double would round it
  // up to 18446744073709551616. Errors inside a list or record carry the argument's name, `value`,
  // and then describe the inner element or field.
  run_cases({
      {"i32 negative", call("take_i32", R"({"value":-2147483648})"), "json -2147483648"},
      {"i32 too small", call("take_i32", R"({"value":-2147483649})"),
       "reject invalid args `value` for command `take_i32`: invalid value: integer "
       "`-2147483649`, expected i32"},
      {"u8 too large", call("take_u8", R"({"value":256})"),
       "reject invalid args `value` for command `take_u8`: invalid value: integer `256`, "
       "expected u8"},
      {"u32 written as a float", call("take_u32", R"({"value":1.0})"),
       "reject invalid args `value` for command `take_u32`: invalid type: floating point `1.0`, "
       "expected u32"},
      {"bool from a number", call("take_bool", R"({"value":1})"),
       "reject invalid args `value` for command `take_bool`: invalid type: integer `1`, expected "
       "a boolean"},
      {"f64 from an integer", call("take_f64", R"({"value":3})"), "json 3.0"},
      {"f64 fraction", call("take_f64", R"({"value":0.1})"), "json 0.1"},
      {"text", call("take_text", R"({"value":"héllo \"q\""})"), "json \"héllo \\\"q\\\"\""},
      {"list", call("take_list", R"({"value":["a","b"]})"), "json [\"a\",\"b\"]"},
      {"list with a wrong element", call("take_list", R"({"value":["a",2]})"),
       "reject invalid args `value` for command `take_list`: invalid type: integer `2`, expected "
       "a string"},
      {"optional u64 absent answers null", call("take_opt_u64", "{}"), "json null"},
      {"optional u64 present", call("take_opt_u64", R"({"value":18446744073709551615})"),
       "json 18446744073709551615"},
      {"optional u64 negative", call("take_opt_u64", R"({"value":-1})"),
       "reject invalid args `value` for command `take_opt_u64`: invalid value: integer `-1`, "
       "expected u64"},
      {"record", call("take_record", R"({"value":{"count":2,"title":"x"}})"),
       R"(json {"count":2,"title":"x"})"},
      {"record missing a field", call("take_record", R"({"value":{"count":2}})"),
       "reject invalid args `value` for command `take_record`: missing field `title`"},
  });
}

TEST(router_dispatch, injected_parameters) {
  // These parameters come from the calling window or the state registry, not from the payload,
  // which is why a bytes payload does no harm to calling_labels. Parameters are read in
  // declaration order and the first failure is the answer. With "{}" both the state and the height
  // are unavailable, so state_then_key reports the state and key_then_state reports the key.
  run_cases({
      {"the calling window's labels", call("calling_labels", "{}", "summary", "summary-view"),
       "json \"summary/summary-view\""},
      {"the calling window, whatever the payload", router_test::bytes_call("calling_labels", {1}),
       "json \"main/main\""},
      {"an unregistered state", call("state_then_key", R"({"height":1})"),
       "reject state() called before manage() for router_test::Unregistered"},
      {"the first unreadable parameter decides: state first", call("state_then_key", "{}"),
       "reject state() called before manage() for router_test::Unregistered"},
      {"the first unreadable parameter decides: key first", call("key_then_state", "{}"),
       "reject command key_then_state missing required key height"},
  });
}

TEST(router_dispatch, a_command_without_keys_ignores_the_payload) {
  // The payload is parsed only when a parameter asks for a key. quit_app asks for none, so even
  // "{{{" passes, whereas set_window_height rejects broken JSON.
  run_cases({
      {"a bytes payload", router_test::bytes_call("quit_app", {1, 2}), "json null", {"quit"}},
      {"a payload that is not JSON", call("quit_app", "{{{"), "json null", {"quit"}},
  });
}

TEST(router_dispatch, results_answer_as_json_bytes_or_rejections) {
  // Raw bytes are shown as a count and then hex, so "bytes 3: 010203" is three bytes. A Result
  // answers with its value in the usual form or rejects with its error text alone. An exception is
  // turned into a rejection that names the command, so it does not escape from the handler.
  run_cases({
      {"raw bytes", call("raw_result"), "bytes 3: 010203"},
      {"raw bytes in a Result", call("raw_or_error", R"({"fail":false})"), "bytes 1: 09"},
      {"an error instead of bytes", call("raw_or_error", R"({"fail":true})"),
       "reject no bytes today"},
      {"a Status error, unchanged", call("status_fails"),
       "reject The local database cannot be written to: busy"},
      {"a record in key order", call("summary", R"({"fail":false})"),
       R"(json {"count":3,"title":"standup"})"},
      {"a Result error", call("summary", R"({"fail":true})"), "reject Unauthorized"},
      {"a body that throws", call("throws_sync"),
       "reject throws_sync join error: task failed: boom"},
  });
}

TEST(router_dispatch, channel_arguments_open_the_callers_channel) {
  struct ChannelCase {
    std::string name;
    std::string payload;
    std::string answer;
    std::vector<std::string> sent;
  };
  // Only the first row reaches the channel, which is why the others expect nothing sent. The
  // refusals follow the stages of reading: the key, the object, its `__channel` field, the id's
  // type, and last whether the page has that channel. So -1 fails as a u64, while 7 is a valid id
  // that finds no channel.
  const ChannelCase cases[] = {
      {"a channel reference", R"({"onEvent":{"__channel":42}})", "json 42", {"json \"hello\""}},
      {"a missing key", "{}", "reject command stream_to missing required key onEvent", {}},
      {"not an object",
       R"({"onEvent":42})",
       "reject invalid args `onEvent` for command `stream_to`: invalid type: integer `42`, "
       "expected a channel reference",
       {}},
      {"no id",
       R"({"onEvent":{}})",
       "reject invalid args `onEvent` for command `stream_to`: missing field `__channel`",
       {}},
      {"a negative id",
       R"({"onEvent":{"__channel":-1}})",
       "reject invalid args `onEvent` for command `stream_to`: invalid value: integer `-1`, "
       "expected u64",
       {}},
      {"a channel the page does not have",
       R"({"onEvent":{"__channel":7}})",
       "reject invalid args `onEvent` for command `stream_to`: invalid value: integer `7`, "
       "expected an open channel",
       {}},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Router router;
    // The test keeps its own reference to the channel, so what was sent can be read after the
    // invocation has been moved away.
    auto channel = std::make_shared<router_test::FakeChannel>(42);
    std::vector<std::uint64_t> opened;
    Invocation invocation = call("stream_to", c.payload);
    // Captures locals by reference, which holds because the command answers before answer()
    // returns. A null result tells the router that the page has no channel with this id.
    invocation.open_channel = [&](std::uint64_t id) -> std::shared_ptr<platform::desktop::Channel> {
      opened.push_back(id);
      return id == 42 ? channel : nullptr;
    };
    EXPECT_EQ(router.answer(std::move(invocation)), c.answer);
    EXPECT_EQ(channel->sent(), c.sent);
  }
}

TEST(router_dispatch, the_guard_refuses_browser_pages_before_anything_else) {
  struct GuardCase {
    std::string name;
    Invocation invocation;
    std::string answer;
    std::vector<std::string> touched;
  };
  // Either label is enough for a refusal: the first row has an ordinary window with a browser tab
  // inside it, the second a browser window with an ordinary view. The unknown command is refused
  // too instead of giving "(not handled)", which shows that the guard runs before the name lookup.
  // The last row is the control, with both labels ordinary.
  const GuardCase cases[] = {
      {"a tab of the in-app browser",
       call("quit_app", "{}", "main", "lumivar-web-tab-1"),
       "reject Not allowed from a web page.",
       {}},
      {"a browser window",
       call("quit_app", "{}", "lumivar-web", "view"),
       "reject Not allowed from a web page.",
       {}},
      {"an unknown command from a browser page",
       call("Quit_app", "{}", "lumivar-web", "v"),
       "reject Not allowed from a web page.",
       {}},
      {"the assist bar", call("quit_app", "{}", "main", "main"), "json null", {"quit"}},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    Router router;
    Invocation invocation = c.invocation;
    EXPECT_EQ(router.answer(std::move(invocation)), c.answer);
    EXPECT_EQ(router.world().touched(), c.touched);
  }
}

}  // namespace

namespace {

// Plugin commands meet the access check before anything else; application
// commands never do.
TEST(router_dispatch, plugin_commands_pass_the_access_check_first) {
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(std::make_shared<router_test::World>());
  std::vector<std::string> checked;
  // One handler serves all rows here, and the access check writes to `checked` by reference, so
  // the vector is declared first and has to outlive the handler.
  auto handler = ipc::router::make_invoke_handler_for<router_test::TestCommands>(
      {.states = states, .plugin_access = [&checked](const Invocation& call) -> Status {
         checked.push_back(call.command + " from " + call.window_label);
         // An empty Status grants the call. An error refuses it, and its text becomes the
         // rejection unchanged.
         if (call.window_label == "main") return {};
         return error("Command " + call.command + " not allowed by ACL");
       }});
  struct AccessCase {
    std::string name;
    Invocation invocation;
    std::string answer;
    std::vector<std::string> checked;
  };
  // The first row is granted and still ends as "(not handled)", so passing the check does not make
  // a command known. The last row comes from the window that the check would refuse, yet it
  // succeeds with nothing checked, because its name has no plugin prefix.
  const std::vector<AccessCase> cases = {
      {"granted: on to the table, which does not know it",
       call("plugin:x|y", "{}", "main"),
       "(not handled)",
       {"plugin:x|y from main"}},
      {"refused with the check's text",
       call("plugin:x|y", "{}", "summary", "summary"),
       "reject Command plugin:x|y not allowed by ACL",
       {"plugin:x|y from summary"}},
      {"an application command is not checked",
       call("calling_labels", "{}", "summary", "summary"),
       R"(json "summary/summary")",
       {}},
  };
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the names noted by the previous row, since the handler and its check are shared
    // between rows.
    checked.clear();
    auto reply = std::make_shared<FakeReply>();
    const bool handled = handler(Invocation(c.invocation), reply);
    const std::vector<std::string> answers = reply->answers();
    // The return value is looked at first, so a command that was not handled is reported as such
    // whatever the reply holds.
    EXPECT_EQ(handled ? (answers.empty() ? "(no answer)" : answers.front()) : "(not handled)",
              c.answer);
    EXPECT_EQ(checked, c.checked);
  }
}

}  // namespace
