// The command line of an agent program's own sign-in, as a private sign-in tab
// runs it: Claude Code's "auth login" for an account, the console or single
// sign-on; Codex's "login", also by device code; pi-coding-agent's ordinary
// start line (it signs in from inside the program).
//
// Threads: any; login_command() looks the program up on the tabs' PATH and,
// for Pi, may run it for its help text: blocking pool only.
#pragma once
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "lumivar/term/shell.h"
#include "lumivar/tool/connector.h"

namespace lumivar::tool {

// How the user signs in.
enum class LoginMethod { account, console, sso, device_code };

constexpr auto json_enum(core::json::Tag<LoginMethod>) {
  return core::json::enum_names<LoginMethod>({{LoginMethod::account, "account"},
                                              {LoginMethod::console, "console"},
                                              {LoginMethod::sso, "sso"},
                                              {LoginMethod::device_code, "deviceCode"}});
}

// "Account", "Console", "Sso" or "DeviceCode", as refusals name the method.
std::string_view display_name(LoginMethod method);

// The program's path quoted for `shell`, then " auth login --claudeai",
// " auth login --console" or " auth login --sso" for Claude Code, " login" or
// " login --device-auth" for Codex; for Pi its start line for the effort
// medium with auto mode off, whatever the method. Errors: "{} has no {}
// sign-in." (program and method display names) for a method the program does
// not offer (checked first), resolve()'s text, the start line's errors.
Result<std::string> login_command(Connector connector, LoginMethod method, shell::Shell shell);

}  // namespace lumivar::tool
