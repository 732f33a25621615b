// The probe's request lines, answer lines and the socket path the environment asks for.
#include "platform/dev_probe/detail/protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/env.h"
#include "platform/dev_probe/dev_probe.h"

namespace {

namespace dp = platform::dev_probe;

struct RequestCase {
  std::string line;
  std::optional<dp::detail::Op> op;  // none: an error
  std::string label_or_error;
  std::string script;
};

TEST(ProbeProtocol, ReadsRequestsAndNamesWhatIsWrong) {
  const RequestCase cases[] = {
      {R"({"op":"labels"})", dp::detail::Op::labels, "", ""},
      {R"({"op":"eval","label":"summary","script":"document.title"})", dp::detail::Op::eval,
       "summary", "document.title"},
      {R"({"op":"snapshot","label":"main","script":"ignored"})", dp::detail::Op::snapshot, "main",
       ""},
      {R"({"op":"eval","label":"summary"})", std::nullopt, "missing field `script`", ""},
      {R"({"op":"snapshot"})", std::nullopt, "missing field `label`", ""},
      {R"({"op":"eval","label":7,"script":"1"})", std::nullopt, "field `label` is not a string",
       ""},
      {R"({"op":"click","label":"main"})", std::nullopt, "unknown op `click`", ""},
      {R"({"label":"main"})", std::nullopt, "missing field `op`", ""},
      {R"(["eval"])", std::nullopt, "the request is not an object", ""},
      {R"({"op":"eval")", std::nullopt, "the request is not JSON", ""},
      {"", std::nullopt, "the request is not JSON", ""},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = dp::detail::parse_request(c.line);
    if (!c.op.has_value()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.label_or_error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->op, *c.op);
    EXPECT_EQ(got->label, c.label_or_error);
    EXPECT_EQ(got->script, c.script);
  }
}

TEST(ProbeProtocol, AnswerLinesAreOneJsonObjectEach) {
  const std::string ok = dp::detail::ok_line("value", R"({"a":[1,2]})");
  ASSERT_TRUE(ok.ends_with('\n'));
  EXPECT_EQ(ok.find('\n'), ok.size() - 1);
  EXPECT_EQ(nlohmann::json::parse(ok), nlohmann::json::parse(R"({"ok":true,"value":{"a":[1,2]}})"));

  // Page exception texts may hold quotes, newlines and broken UTF-8.
  const std::string failed = dp::detail::error_line("SyntaxError: \"x\"\nline 2 \xff");
  EXPECT_EQ(failed.find('\n'), failed.size() - 1);
  const auto parsed = nlohmann::json::parse(failed);
  EXPECT_EQ(parsed["ok"], false);
  EXPECT_TRUE(parsed["error"].get<std::string>().starts_with("SyntaxError: \"x\"\nline 2 "));
}

struct EnvCase {
  std::optional<std::string> value;
  std::optional<std::string> runtime_dir;
  std::optional<std::string> path;  // the answer; "error" for an error
};

TEST(ProbeSocketPath, FollowsTheEnvironment) {
  const EnvCase cases[] = {
      {std::nullopt, "/run/user/7", std::nullopt},
      {"", "/run/user/7", std::nullopt},
      {"1", "/run/user/7", "/run/user/7/brisvale-probe.sock"},
      {"1", std::nullopt, std::nullopt},
      {"/tmp/x/probe.sock", std::nullopt, "/tmp/x/probe.sock"},
      {"probe.sock", "/run/user/7", "error"},
      {"0", "/run/user/7", "error"},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    core::env::FakeEnv env;
    if (c.value.has_value()) env.set(std::string(dp::socket_variable), *c.value);
    std::optional<std::filesystem::path> runtime;
    if (c.runtime_dir.has_value()) runtime = *c.runtime_dir;
    const auto got = dp::socket_path_from_env(env, runtime);
    if (c.path == "error") {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "BRISVALE_PROBE_SOCKET must be an absolute path or 1");
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    if (!c.path.has_value()) {
      EXPECT_FALSE(got->has_value());
    } else {
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ(got->value(), *c.path);
    }
  }
}

}  // namespace
