/*
 * Runs the process as a bridge when the flag is among its arguments. run_if_requested() hands the
 * standard streams to proxy(), which starts a runtime, checks the token, finds the socket and then
 * lets proxy_lines() work until it returns. The exit code travels back the same way and ends the
 * process.
 */
#include "mcp_server/stdio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>

#include "core/runtime.h"
#include "core/utf8.h"
#include "mcp_server/pipe.h"
#include "mcp_server/stdio/diagnostics.h"
#include "mcp_server/stdio/link.h"
#include "mcp_server/stdio/loop.h"

namespace mcp_server::stdio {

bool is_requested(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& arg) { return arg == stdio_flag; });
}

int proxy(std::istream& in, std::ostream& out, std::ostream& err, const core::env::Env& env,
          ConnectOptions options) {
  Diagnostics diagnostics(err);
  // Optional so that construction can throw inside the try while the runtime outlives that block.
  std::optional<core::async::Runtime> runtime;
  try {
    runtime.emplace(core::async::RuntimeOptions{.thread_name_prefix = "mcp-stdio"});
    runtime->start();
  } catch (const std::exception& failure) {
    diagnostics.line(failure.what());
    return 1;
  }

  const std::optional<std::string> token = env.get(token_variable);
  if (!token.has_value() || !core::utf8::is_valid(*token)) {
    diagnostics.line("set " + std::string(token_variable) + " to the token from Brisvale Settings");
    return 2;
  }
  Result<std::string> socket = pipe::name(env);
  if (!socket.has_value()) {
    diagnostics.line(socket.error());
    return 1;
  }

  Link link(std::move(*socket), *token, diagnostics, std::move(options));
  Output output(out);
  proxy_lines(in, output, link, *runtime, diagnostics);
  // Stopped and joined while link, output and diagnostics still exist, as they are destroyed only
  // on return and forwards on the runtime's threads may use them.
  runtime->stop();
  runtime->join();
  return 0;
}

bool run_if_requested(std::span<const std::string> args) {
  if (!is_requested(args)) return false;
  // The streams get buffers of their own; nothing else in this process uses stdio.
  std::ios::sync_with_stdio(false);
  const int code = proxy(std::cin, std::cout, std::cerr, core::env::system_env());
  // std::_Exit runs no destructors or exit handlers, so buffered output has to be flushed first or
  // the last answers could be lost.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace mcp_server::stdio
