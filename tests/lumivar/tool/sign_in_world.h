// A private world for sign-in tests: a home folder with the agents' own
// folders under it, every variable that would point at the user's real
// folders, keys or endpoints taken away (and put back afterwards), stand-in
// agent programs on a private PATH, and a loopback model provider whose answer
// the test picks and whose requests it counts.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "core/loopback_peer.h"
#include "lumivar/key_check/key_check.h"
#include "lumivar/term/env_path.h"
#include "lumivar/tool/help.h"
#include "lumivar/tool/stand_in.h"
#include "support/files.h"

namespace tool_test {

// Variables of the machine that would point the agents at the user's own
// folders, keys and endpoints.
inline constexpr const char* sign_in_variables[] = {
    "CLAUDE_CONFIG_DIR",      "CODEX_HOME",
    "PI_CODING_AGENT_DIR",    "ANTHROPIC_API_KEY",
    "OPENAI_API_KEY",         "CODEX_API_KEY",
    "GEMINI_API_KEY",         "ANTHROPIC_BASE_URL",
    "OPENAI_BASE_URL",        "CLAUDE_CODE_USE_BEDROCK",
    "CLAUDE_CODE_USE_VERTEX", "CLAUDECODE"};

// A stand-in whose answer to the status arguments `args` is `out` on standard
// output and `err` on standard error with exit code `code`; any other call
// exits 99. Every call's arguments are appended to "<program>.calls" beside it.
inline std::string status_script(std::string_view args, std::string_view out, std::string_view err,
                                 int code) {
  return "echo \"$*\" >> \"$0.calls\"\n"
         "if [ \"$*\" = \"" +
         std::string(args) +
         "\" ]; then\n"
         "cat <<'OUT'\n" +
         std::string(out) +
         "\nOUT\n"
         "cat >&2 <<'ERR'\n" +
         std::string(err) + "\nERR\nexit " + std::to_string(code) + "\nfi\nexit 99";
}

class SignInWorld {
 public:
  SignInWorld() {
    lumivar::env_path::login::store(std::string("/usr/bin:/bin"));
    lumivar::tool::set_search_path_for_test(bin_.path().string());
    lumivar::tool::help_cache::clear_for_test();
    lumivar::key_check::known::clear_for_test();
    const std::string base = "http://127.0.0.1:" + std::to_string(provider_.port());
    lumivar::key_check::set_settings({.open_ai_base = base, .anthropic_base = base});
    std::filesystem::create_directories(home());
    env_.set("HOME", home().string());
  }
  ~SignInWorld() {
    lumivar::tool::set_search_path_for_test("");
    lumivar::tool::help_cache::clear_for_test();
    lumivar::key_check::known::clear_for_test();
    lumivar::key_check::set_settings({});
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  SignInWorld(const SignInWorld&) = delete;
  SignInWorld& operator=(const SignInWorld&) = delete;

  // Makes the process environment match this world (for code that reads the
  // real environment): HOME and the agents' folders point here, keys and
  // endpoints are unset.
  void use_process_environment() {
    keep("HOME");
    ::setenv("HOME", home().c_str(), 1);
    for (const char* name : sign_in_variables) {
      keep(name);
      ::unsetenv(name);
    }
  }
  // Sets a variable of the process environment until the world ends.
  void set_process_variable(const std::string& name, const std::string& value) {
    keep(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  // The stand-in environment for code that takes one: HOME only, unless set.
  core::env::FakeEnv& env() { return env_; }

  std::filesystem::path home() const { return root_.path() / "home"; }
  std::filesystem::path bin() const { return bin_.path(); }
  // The folders each agent uses when no variable names another.
  std::filesystem::path codex_home() const { return home() / ".codex"; }
  std::filesystem::path claude_folder() const { return home() / ".claude"; }
  std::filesystem::path claude_credentials() const { return claude_folder() / ".credentials.json"; }
  std::filesystem::path claude_account() const { return home() / ".claude.json"; }
  std::filesystem::path pi_folder() const { return home() / ".pi" / "agent"; }

  // Writes `bytes` to `path`, creating its folders.
  static void put(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    test_support::write_file(path, bytes);
  }

  // Installs the stand-in program of `connector` with `body`.
  std::filesystem::path install(lumivar::tool::Connector connector, std::string_view body) {
    return write_script(bin(), lumivar::tool::program_name(connector), body);
  }
  // The arguments of every call of the connector's stand-in, one call a line.
  std::string calls(lumivar::tool::Connector connector) const {
    return test_support::read_file(
        bin() / (std::string(lumivar::tool::program_name(connector)) + ".calls"));
  }

  // What the loopback provider answers from now on.
  void provider_answers(int status) { status_ = status; }
  std::size_t provider_requests() const { return provider_.requests().size(); }
  std::vector<std::string> requests() const { return provider_.requests(); }

 private:
  void keep(const std::string& name) {
    if (saved_.contains(name)) return;
    const char* value = ::getenv(name.c_str());
    saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }

  test_support::TempDir root_{"bv-sign-in"};
  test_support::TempDir bin_{"bv-sign-in-bin"};
  core::env::FakeEnv env_;
  std::map<std::string, std::optional<std::string>> saved_;
  std::atomic<int> status_{200};
  test_peer::LoopbackPeer provider_{[this](test_peer::PeerConnection& c) {
    while (c.read_request()) c.write(test_peer::response(status_.load(), "Status", "{}"));
  }};
};

}  // namespace tool_test
