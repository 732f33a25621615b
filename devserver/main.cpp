// brisvale-devserver [--port N] [--seed FILE] [--port-file PATH]
// Serves the back-end stand-in on 127.0.0.1 until SIGINT or SIGTERM. When it
// listens it prints "listening on http://127.0.0.1:<port>" on one line of
// standard output and, with --port-file, writes the port in decimal to PATH
// (atomically, so a script polling for the file never reads half of it).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "devserver/devserver.h"

namespace {

constexpr std::string_view usage =
    "usage: brisvale-devserver [--port N] [--seed FILE] [--port-file PATH]\n";

struct Arguments {
  std::uint16_t port = 0;
  std::optional<std::string> seed_path;
  std::optional<std::string> port_file;
};

Result<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return error("invalid port: " + std::string(text));
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return error("invalid port: " + std::string(text));
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return error("invalid port: " + std::string(text));
  return static_cast<std::uint16_t>(value);
}

Result<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return error("missing value after " + std::string(flag));
    const std::string_view value = argv[++i];
    if (flag == "--port") {
      BV_ASSIGN_OR_RETURN(args.port, parse_port(value));
    } else if (flag == "--seed") {
      args.seed_path = std::string(value);
    } else if (flag == "--port-file") {
      args.port_file = std::string(value);
    } else {
      return error("unknown option " + std::string(flag));
    }
  }
  return args;
}

Result<devserver::Options> make_options(const Arguments& args) {
  devserver::Options options;
  options.port = args.port;
  if (args.seed_path) {
    BV_ASSIGN_OR_RETURN(const std::string text, core::atomic_file::read(*args.seed_path));
    BV_ASSIGN_OR_RETURN(options.seed, devserver::Seed::from_json(text));
  }
  return options;
}

int fail(std::string_view text) {
  std::cerr << "brisvale-devserver: " << text;
  if (!text.ends_with('\n')) std::cerr << '\n';
  std::cerr << usage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Block the stop signals before any thread starts, so every thread inherits
  // the mask and only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::cout << usage;
      return EXIT_SUCCESS;
    }
  }
  const auto args = parse_arguments(argc, argv);
  if (!args.has_value()) return fail(args.error());
  auto options = make_options(*args);
  if (!options.has_value()) return fail(options.error());
  auto server = devserver::Server::start(std::move(options).value());
  if (!server.has_value()) return fail(server.error());

  if (args->port_file) {
    const auto written =
        core::atomic_file::write(*args->port_file, std::to_string((*server)->port()) + "\n", 0644);
    if (!written.has_value()) return fail(written.error());
  }
  std::cout << "listening on " << (*server)->base_url() << std::endl;

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  (*server)->stop();
  return EXIT_SUCCESS;
}
