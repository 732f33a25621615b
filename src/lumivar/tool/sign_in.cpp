/*
 * Works out an agent's sign-in state in two stages. sign_in() first gets a verdict from the
 * connector's own reader: Claude Code and Codex are run and asked, with their stored login as the
 * fallback, while Pi is judged from its files alone. Unless that verdict is signed_in, decide()
 * weighs it against the key variables and a custom endpoint, and calls tested_key() only when a
 * live answer can settle the matter.
 */
#include "lumivar/tool/sign_in.h"

#include "core/json.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "lumivar/key_check/key_check.h"
#include "lumivar/tool/run.h"

namespace lumivar::tool {

namespace {

// Without a readable report of the program: its stored sign-in, else unknown.
SignIn from_stored_login(Connector connector, const core::env::Env& env) {
  // A missing login file does not prove a sign-out, so the answer stays open.
  return saved_login(connector, env) ? SignIn::signed_in : SignIn::unknown;
}

// Claude Code's "auth status --json": only a boolean "loggedIn" counts.
SignIn claude_reported(const std::string& program, const core::env::Env& env) {
  // The exit status is not looked at: a readable report counts even when the program fails.
  const std::optional<RunOutput> output = run_with_input(program, {"auth", "status", "--json"}, {});
  if (output) {
    const Result<core::json::Document> document =
        core::json::parse(core::utf8::trim_white_space(output->out));
    if (document.has_value()) {
      const std::optional<core::json::Value> member = document->root().find("loggedIn");
      if (member && member->kind() == core::json::Kind::boolean) {
        return member->as_bool() ? SignIn::signed_in : SignIn::signed_out;
      }
    }
  }
  return from_stored_login(Connector{ConnectorKind::claude}, env);
}

// Codex's "login status": the words "api key configured" on success, "not
// logged in" on failure, in either stream and any ASCII letter case.
SignIn codex_reported(const std::string& program, const core::env::Env& env) {
  const std::optional<RunOutput> output = run_with_input(program, {"login", "status"}, {});
  if (output) {
    const std::string said = core::text::ascii_lower(output->out + output->err);
    if (output->success) {
      return said.find("api key configured") != std::string::npos ? SignIn::key_saved
                                                                  : SignIn::signed_in;
    }
    // A failure without these words, such as a crash, says nothing about the sign-in and falls
    // through to the stored login.
    if (said.find("not logged in") != std::string::npos) return SignIn::signed_out;
  }
  return from_stored_login(Connector{ConnectorKind::codex}, env);
}

// Pi is never run: its stored sign-in, else a models file means unknown.
SignIn pi_stored(const core::env::Env& env) {
  if (saved_login(Connector{ConnectorKind::pi}, env)) return SignIn::signed_in;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(pi_dir(env) / "models.json", ignored)) {
    return SignIn::unknown;
  }
  return SignIn::signed_out;
}

// The key test's answer as a sign-in state.
SignIn tested_key(Connector connector, const core::env::Env& env) {
  if (connector.kind == ConnectorKind::pi) return SignIn::key_saved;
  // For Codex the key in auth.json wins, so the key tested may differ from the variable that led
  // here.
  std::optional<std::string> key = saved_key(connector, env);
  // A variable holding only spaces counts as set in key_variable_set() but is trimmed away here,
  // which leaves no key to test.
  if (!key) return SignIn::key_saved;
  const key_check::Provider provider = connector.kind == ConnectorKind::claude
                                           ? key_check::Provider::anthropic
                                           : key_check::Provider::open_ai;
  switch (key_check::accepted_now(provider, std::move(*key))) {
    case key_check::Verdict::accepted:
      return SignIn::signed_in;
    case key_check::Verdict::refused:
      return SignIn::key_rejected;
    case key_check::Verdict::no_answer:
      return SignIn::key_saved;
  }
  return SignIn::key_saved;
}

}  // namespace

SignIn decide(SignIn first, bool key_set, bool custom, const std::function<SignIn()>& key_test) {
  if (first == SignIn::signed_in) return SignIn::signed_in;
  // A set key outweighs signed_out and unknown: signed_out with an accepted key and no custom
  // endpoint becomes signed_in.
  if (key_set) return custom ? SignIn::key_saved : key_test();
  if (first == SignIn::key_saved && !custom) return key_test();
  return first;
}

SignIn sign_in(Connector connector) { return sign_in(connector, core::env::system_env()); }

SignIn sign_in(Connector connector, const core::env::Env& env) {
  const Result<std::string> program = resolve(connector);
  if (!program.has_value()) return SignIn::signed_out;
  SignIn first = SignIn::unknown;
  switch (connector.kind) {
    case ConnectorKind::claude:
      first = claude_reported(*program, env);
      break;
    case ConnectorKind::codex:
      first = codex_reported(*program, env);
      break;
    case ConnectorKind::pi:
      first = pi_stored(env);
      break;
  }
  // Returning here spares the variable and config file reads that the arguments of decide() would
  // cost.
  if (first == SignIn::signed_in) return first;
  return decide(first, key_variable_set(connector, env), custom_endpoint(connector, env),
                [&] { return tested_key(connector, env); });
}

}  // namespace lumivar::tool
