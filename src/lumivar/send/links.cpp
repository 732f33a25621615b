/*
 * Holds the process's pair of hook functions behind a mutex, starting from defaults that return
 * errors. An install replaces the pair as a whole and a reader copies it under the same lock, so
 * both members come from one install.
 */
#include "lumivar/send/links.h"

#include <mutex>
#include <utility>

namespace lumivar {

namespace {

boost::asio::awaitable<Result<std::string>> no_capture(ipc::CallingWindow) {
  co_return std::unexpected(std::string("screen capture is not available"));
}

Result<std::string> no_sources(std::string_view) {
  return std::unexpected(std::string("mode documents are not available"));
}

std::mutex& send_links_mutex() {
  static std::mutex mutex;
  return mutex;
}

SendLinks& installed_send_links() {
  static SendLinks links = default_send_links();  // guarded by send_links_mutex()
  return links;
}

}  // namespace

SendLinks default_send_links() { return {.capture = no_capture, .compose_sources = no_sources}; }

void install_send_links(SendLinks links) {
  SendLinks defaults = default_send_links();
  // Filled before the pair is stored, because calling an empty std::function throws
  // std::bad_function_call instead of returning an error the send can log.
  if (!links.capture) links.capture = std::move(defaults.capture);
  if (!links.compose_sources) links.compose_sources = std::move(defaults.compose_sources);
  std::lock_guard lock(send_links_mutex());
  installed_send_links() = std::move(links);
}

SendLinks send_links() {
  std::lock_guard lock(send_links_mutex());
  return installed_send_links();
}

}  // namespace lumivar
