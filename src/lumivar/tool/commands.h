// The IPC command bodies of the agent programs' sign-in, as the router's rows
// call them: the state of every agent program (lumivar_connectors) or of one
// (lumivar_connector_status), a private tab running a program's own sign-in
// (lumivar_login), and handing a pasted API key to Codex after testing it
// (lumivar_save_api_key). The key is never logged, stored or emitted; only
// its fingerprint and the test's verdict stay in memory.
//
// Threads: all four are asynchronous commands on the async runtime. Program
// runs, file reads, the tab's start and the save run on the blocking pool; the
// key test's request runs on the async runtime.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "lumivar/term/create.h"
#include "lumivar/tool/connector.h"
#include "lumivar/tool/login.h"
#include "lumivar/tool/status.h"

namespace lumivar {

class LumivarState;

// The refusal of a pasted key that the provider answered with 401.
inline constexpr std::string_view key_refused_text =
    "OpenAI didn't accept this key. Check it and try again.";

// The status of Claude Code, Codex and Pi, in that order, worked out at once on
// three threads; with `fresh`, the login shell's PATH is read anew first. An
// agent whose check failed is left out; the list is empty when the whole check
// failed. Logs "[LumivarTiming] connectors_checked ms={}". Never an error.
boost::asio::awaitable<std::vector<ConnectorStatus>> lumivar_connectors(std::optional<bool> fresh);

// One agent program's status. Error: "status check failed: {}".
boost::asio::awaitable<Result<ConnectorStatus>> lumivar_connector_status(tool::Connector connector);

// Opens a private tab in the home folder, in the default shell, running the
// program's sign-in for `method` (absent: the account), and adds it to the open
// tabs. Claude Code's and Codex's tabs are titled "<name> sign-in"; Pi's tab
// runs its start line with " --no-session" and counts as a Pi agent tab (a
// launch without a mode key is recorded). The answer's notice is null. Errors:
// login_command()'s and spawn()'s texts, "sign-in failed: {}".
boost::asio::awaitable<Result<Created>> lumivar_login(std::shared_ptr<LumivarState> state,
                                                      tool::Connector connector,
                                                      std::optional<tool::LoginMethod> method,
                                                      std::uint16_t rows, std::uint16_t cols);

// Checks the pasted key's shape, tests it as an OpenAI key (unless Codex is set
// up for a custom endpoint) and hands it to Codex. A test without an answer
// does not stop the save. Errors: api_key()'s texts, key_refused_text,
// save_api_key()'s texts, "saving the key failed: {}".
boost::asio::awaitable<Status> lumivar_save_api_key(tool::Connector connector, std::string key);

}  // namespace lumivar
