// Recorded page calls read against the application's command table without
// running them: the argument check itself, then the calls the interface harness
// recorded (BRISVALE_RECORDED_INVOKES names its JSON file of {cmd, args}; the
// test reports skipped without it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/whole_file.h"
#include "platform/desktop/ipc.h"
#include "runtime/command_table.h"

namespace {

platform::desktop::Invocation recorded_call(std::string command, std::string payload) {
  return {.command = std::move(command), .payload = std::move(payload)};
}

TEST(recorded_invokes, arguments_are_read_as_the_row_reads_them) {
  struct Case {
    const char* name;
    const char* command;
    const char* payload;
    std::optional<std::string> outcome;  // nothing: no such command; "": accepted
  };
  const std::vector<Case> cases = {
      {"keyed arguments of the right types", "move_window", R"({"direction":"up","step":8})", ""},
      {"an unknown command", "no_such_command", "{}", std::nullopt},
      {"a key of the wrong type", "move_window", R"({"direction":"up","step":"8"})",
       "invalid args `step` for command `move_window`: invalid type: string \"8\", expected i32"},
      {"a missing key", "move_window", R"({"direction":"up"})",
       "command move_window missing required key step"},
      {"a key given twice", "move_window", R"({"direction":"up","step":1,"step":2})",
       "invalid args `step` for command `move_window`: duplicate field `step`"},
      {"a channel argument needs only its key", "register_audio_pcm_channel",
       R"({"channel":{"__channel":3}})", ""},
      {"an injected argument needs nothing", "open_dashboard", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Status> checked =
        runtime::command_table::check_recorded_arguments(recorded_call(c.command, c.payload));
    if (!c.outcome) {
      EXPECT_FALSE(checked.has_value());
      continue;
    }
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->has_value() ? std::string() : checked->error(), *c.outcome);
  }
}

TEST(recorded_invokes, the_interface_harness_calls_read_without_an_argument_error) {
  const char* file = std::getenv("BRISVALE_RECORDED_INVOKES");
  if (file == nullptr || !std::filesystem::exists(file)) {
    GTEST_SKIP() << "no recorded calls (BRISVALE_RECORDED_INVOKES)";
  }
  const auto text = core::whole_file::read(file);
  ASSERT_TRUE(text.has_value());
  const nlohmann::json calls = nlohmann::json::parse(*text);
  ASSERT_TRUE(calls.is_array());
  EXPECT_FALSE(calls.empty());
  std::size_t known = 0;
  for (const nlohmann::json& call : calls) {
    const std::string command = call.at("cmd").get<std::string>();
    const std::string payload = call.contains("args") ? call.at("args").dump() : "{}";
    const std::optional<Status> checked =
        runtime::command_table::check_recorded_arguments(recorded_call(command, payload));
    if (!checked) continue;  // a plugin or a command of a later feature
    ++known;
    EXPECT_TRUE(checked->has_value()) << command << " " << payload << ": " << checked->error();
  }
  EXPECT_GT(known, 0U);
}

}  // namespace
