// Tests of opening tabs through the command rows as the interface calls them:
// a private home folder (the agents' own folders and the work folder lie below
// it, and no provider key or agent folder variable of the machine leaks in),
// stand-in agent programs on a private PATH that record the arguments they were
// started with, and the tab state registered as a shared state. Every tab is
// ended and the environment restored afterwards.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "ipc/command.h"
#include "ipc/router_fixture.h"
#include "lumivar/agent/attached_chat.h"
#include "lumivar/agent/create.h"
#include "lumivar/agent/mode_folder.h"
#include "lumivar/send/links.h"
#include "lumivar/term/state.h"
#include "lumivar/tool/connector.h"
#include "lumivar/tool/help.h"
#include "lumivar/tool/stand_in.h"
#include "platform/desktop/state_registry.h"
#include "support/fake_desktop.h"
#include "support/files.h"

namespace agent_test {

namespace fs = std::filesystem;

// The two commands with the keys and kinds the application routes them by.
struct AgentRows {
  static constexpr auto rows = std::tuple{
      ipc::async<"lumivar_term_create", &lumivar::agent::lumivar_term_create>(
          ipc::injected, ipc::key("shell"), ipc::key("connector"), ipc::key("cwd"),
          ipc::key("launch"), ipc::key("origin"), ipc::key("rows"), ipc::key("cols")),
      ipc::async<"lumivar_mode_folder", &lumivar::agent::lumivar_mode_folder>(ipc::key("modeId")),
  };
};
using Rows = ipc::Dispatcher<AgentRows>;

// Help texts that offer what the start lines look for.
inline constexpr std::string_view claude_help =
    "Usage: claude [options]\n  --append-system-prompt-file <file>\n"
    "  --system-prompt-snapshot <on|off>\n";
inline constexpr std::string_view codex_help = "Usage: codex [options]\n  --search\n";
inline constexpr std::string_view pi_help =
    "Usage: pi [options]\n  --append-system-prompt <text>\n";

// The value of "id" in a create answer ("json {...}"); empty when it has none.
inline std::string created_id(const std::string& answer) {
  const std::size_t start = answer.find(R"("id":")");
  if (start == std::string::npos) return {};
  const std::size_t from = start + 6;
  return answer.substr(from, answer.find('"', from) - from);
}

// The argument after `flag` in a recorded start, or "<none>".
inline std::string after(const std::vector<std::string>& args, std::string_view flag) {
  const auto at = std::find(args.begin(), args.end(), flag);
  if (at == args.end() || at + 1 == args.end()) return "<none>";
  return *(at + 1);
}
inline bool has(const std::vector<std::string>& args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}
// Whether a recorded start begins with these arguments.
inline bool starts_with_words(const std::vector<std::string>& args,
                              const std::vector<std::string>& words) {
  return args.size() >= words.size() && std::equal(words.begin(), words.end(), args.begin());
}

inline std::string json_text(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Variables of the machine that would point the agents at the user's own
// folders and keys.
inline constexpr const char* private_variables[] = {
    "CLAUDE_CONFIG_DIR",  "CODEX_HOME",      "PI_CODING_AGENT_DIR", "PI_CODING_AGENT_SESSION_DIR",
    "ANTHROPIC_API_KEY",  "OPENAI_API_KEY",  "CODEX_API_KEY",       "GEMINI_API_KEY",
    "ANTHROPIC_BASE_URL", "OPENAI_BASE_URL", "CLAUDECODE"};

class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.start();
    remember("HOME");
    ::setenv("HOME", home_.path().c_str(), 1);
    for (const char* name : private_variables) {
      remember(name);
      ::unsetenv(name);
    }
    lumivar::tool::set_search_path_for_test(bin_.path().string());
    lumivar::tool::help_cache::clear_for_test();
    states_->manage(std::static_pointer_cast<platform::desktop::Desktop>(desktop_));
    states_->manage(state_);
  }
  void TearDown() override {
    state_->shutdown_all();
    lumivar::tool::set_search_path_for_test("");
    lumivar::tool::help_cache::clear_for_test();
    lumivar::agent::set_compaction_wait_for_test(lumivar::agent::compaction_wait);
    lumivar::install_send_links({});
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  std::string answer(platform::desktop::Invocation invocation) {
    return router_test::routed_answer<Rows>(std::move(invocation), {states_, &runtime_});
  }
  std::string call(std::string command, std::string payload = "{}") {
    return answer(router_test::call(std::move(command), std::move(payload)));
  }
  // lumivar_term_create with these keys (a JSON object's inside) and a 24x80 size.
  std::string create(const std::string& keys) {
    return call("lumivar_term_create",
                "{" + keys + (keys.empty() ? "" : ",") + R"("rows":24,"cols":80})");
  }

  // A stand-in agent program `name`: "--help" prints `help`; any other start
  // writes its arguments, one per line, to record(name) and exits. `extra` runs
  // first (it may answer other arguments itself).
  fs::path stand_in(std::string_view name, std::string_view help, std::string_view extra = "") {
    const fs::path record = home_.path() / (std::string(name) + ".args");
    std::string body = "if [ \"$1\" = --help ]; then printf '%s' '" + std::string(help) +
                       "'; exit 0; fi\n" + std::string(extra) + "\n" + "printf '%s\\n' \"$@\" > '" +
                       record.string() + ".part'\n" + "mv '" + record.string() + ".part' '" +
                       record.string() + "'\n";
    return tool_test::write_script(bin_.path(), name, body);
  }
  // The arguments the stand-in `name` was last started with, once it ran.
  std::vector<std::string> started_with(std::string_view name) {
    const fs::path record = home_.path() / (std::string(name) + ".args");
    if (!tool_test::eventually([&] { return fs::exists(record); })) return {};
    return test_support::split_lines(test_support::read_file(record));
  }
  fs::path work_dir() const { return home_.path() / ".brisvale" / "lumivar"; }

  test_support::TempDir home_{"bv-agent-home"};
  test_support::TempDir bin_{"bv-agent-bin"};
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop_{
      platform::desktop::fake::create({})};
  std::shared_ptr<platform::desktop::StateRegistry> states_ =
      std::make_shared<platform::desktop::StateRegistry>();
  std::shared_ptr<lumivar::LumivarState> state_ = std::make_shared<lumivar::LumivarState>();
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};

 private:
  void remember(const char* name) {
    const char* value = std::getenv(name);
    saved_.emplace(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace agent_test
