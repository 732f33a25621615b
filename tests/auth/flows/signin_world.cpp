/*
 * Plays the browser's side of a sign-in over real loopback sockets and sets up the clock that
 * sign-in waits use. An opened address is handed to a script on a new thread; the script fetches
 * pages through get() or follow(), and each fetch is recorded as a hop. One mutex guards the
 * opened addresses, the hops and the threads, and it is not held during network traffic or joins.
 */
#include "signin_world.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <thread>
#include <utility>

#include "auth/flows/oauth.h"
#include "auth/server.h"
#include "core/unique_fd.h"
#include "platform/desktop/opener.h"

namespace signin_test {
namespace {

// The closing colon is part of the match, so a port is required and a longer host name that starts
// the same way is rejected.
constexpr std::string_view loopback_prefix = "http://127.0.0.1:";

struct Target {
  std::uint16_t port = 0;
  std::string path;  // with the query
};

std::optional<Target> parse(std::string_view url) {
  if (!url.starts_with(loopback_prefix)) return std::nullopt;
  url.remove_prefix(loopback_prefix.size());
  const std::size_t slash = url.find_first_of("/?");
  const std::string_view digits = url.substr(0, slash);
  unsigned port = 0;
  const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The end check rejects trailing text such as `80a`, and the range check comes before the
  // narrowing, where 65536 would turn into 0.
  if (failed != std::errc() || end != digits.data() + digits.size() || port > 65535) {
    return std::nullopt;
  }
  std::string path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  if (path.front() == '?') path.insert(0, "/");
  return Target{static_cast<std::uint16_t>(port), std::move(path)};
}

// Compares names without regard to case and returns the first match, or an empty string. The last
// line has no line break after it; the oversized length is then clipped by substr.
std::string header_value(std::string_view head, std::string_view name) {
  std::size_t at = 0;
  while (at < head.size()) {
    const std::size_t end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end - at);
    if (line.size() > name.size() && line[name.size()] == ':') {
      bool same = true;
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
          same = false;
        }
      }
      if (same) {
        std::string_view value = line.substr(name.size() + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
      }
    }
    if (end == std::string_view::npos) break;
    at = end + 2;
  }
  return {};
}

}  // namespace

// Each early return gives back a hop with just the URL filled in, so a failed fetch shows up as a
// missing status and not as an exception.
Hop fetch(const std::string& url) {
  Hop hop{.url = url};
  const std::optional<Target> target = parse(url);
  if (!target.has_value()) return hop;
  core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return hop;
  // A bound on a broken server, not a timing check.
  timeval limit{.tv_sec = 60, .tv_usec = 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(target->port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return hop;
  const std::string head = "GET " + target->path +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target->port) +
                           "\r\nUser-Agent: scripted-browser\r\nConnection: close\r\n\r\n";
  if (::send(fd.get(), head.data(), head.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(head.size())) {
    return hop;
  }
  std::string answer;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
    // Zero means the peer closed, a negative value an error or the receive limit; what has arrived
    // so far is still parsed.
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
    // Stop at the end of a body whose length is known (keep-alive servers).
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    const std::string length = header_value(answer.substr(0, head_end), "Content-Length");
    // The 4 is the blank line's `\r\n\r\n`. With `Content-Length: 0` the answer is complete as
    // soon as the head is.
    if (!length.empty() && answer.size() >= head_end + 4 + std::stoul(length)) break;
  }
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 ") || head_end == std::string::npos) return hop;
  // `HTTP/1.1 ` is 9 characters long, so `HTTP/1.1 302 Found` gives 302.
  hop.status = std::stoi(answer.substr(9, 3));
  const std::string_view head_text = std::string_view(answer).substr(0, head_end);
  hop.location = header_value(head_text, "Location");
  hop.body = answer.substr(head_end + 4);
  return hop;
}

std::optional<std::string> query(std::string_view url, std::string_view name) {
  return auth::server::extract_param_from_url(url, name);
}

std::string link_for(std::string_view html, std::string_view method) {
  const std::string marker = "data-method=\"" + std::string(method) + "\" href=\"";
  const std::size_t at = html.find(marker);
  if (at == std::string_view::npos) return {};
  const std::size_t begin = at + marker.size();
  std::string href(html.substr(begin, html.find('"', begin) - begin));
  // Searching on from `amp + 1` skips the `&` just written, so `&amp;amp;` becomes `&amp;` and is
  // not decoded twice.
  for (std::size_t amp = href.find("&amp;"); amp != std::string::npos;
       amp = href.find("&amp;", amp + 1)) {
    href.replace(amp, 5, "&");
  }
  return href;
}

ScriptedBrowser::ScriptedBrowser(Script script) : ScriptedBrowser(std::move(script), {}) {}

// The opener captures `this`, so the object must not move and must unregister before it dies.
ScriptedBrowser::ScriptedBrowser(Script script, std::optional<std::string> failure)
    : script_(std::move(script)), failure_(std::move(failure)) {
  platform::desktop::opener::set_opener([this](std::string_view url) { return open(url); });
}

std::unique_ptr<ScriptedBrowser> ScriptedBrowser::failing(std::string failure) {
  // The script can stay empty because open() returns the failure before it would start one.
  return std::unique_ptr<ScriptedBrowser>(new ScriptedBrowser({}, std::move(failure)));
}

ScriptedBrowser::~ScriptedBrowser() {
  // Script threads use this object, so they have to end before its members are destroyed.
  join();
  platform::desktop::opener::set_opener({});
}

Status ScriptedBrowser::open(std::string_view url) {
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
  if (failure_.has_value()) return error(*failure_);
  // Returns without waiting for the script, since the caller must go on to serve the callback that
  // the script will send. The address is copied because the view may not outlive this call.
  threads_.emplace_back([this, address = std::string(url)] { script_(*this, address); });
  return {};
}

Hop ScriptedBrowser::get(const std::string& url) {
  Hop hop = fetch(url);
  std::lock_guard lock(mutex_);
  hops_.push_back(hop);
  return hop;
}

std::vector<Hop> ScriptedBrowser::follow(const std::string& url) {
  std::vector<Hop> seen;
  std::string next = url;
  // Ten fetches at most, so a redirect loop ends.
  for (int i = 0; i < 10 && parse(next).has_value(); ++i) {
    seen.push_back(get(next));
    const Hop& hop = seen.back();
    if (hop.status < 300 || hop.status > 399 || hop.location.empty()) break;
    next = hop.location;
  }
  return seen;
}

std::vector<std::string> ScriptedBrowser::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<Hop> ScriptedBrowser::hops() const {
  std::lock_guard lock(mutex_);
  return hops_;
}

void ScriptedBrowser::join() {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(mutex_);
    // The threads are taken out under the lock but joined without it: get() needs the same mutex,
    // so joining while holding it could deadlock. A second call finds an empty list and does
    // nothing.
    running.swap(threads_);
  }
  for (std::thread& thread : running) thread.join();
}

ScriptedBrowser::Script follow_all() {
  return [](ScriptedBrowser& browser, const std::string& url) { browser.follow(url); };
}

World::World() { auth::flows::oauth::set_wait_clock(&wait_clock); }
// Clears the pointer so that no later flow uses a clock that is gone.
World::~World() { auth::flows::oauth::set_wait_clock(nullptr); }

// Tries for up to 10 seconds, as a wait may still be closing its socket. The listener from a
// successful try is a temporary and is dropped at once, so the port is left free.
bool port_is_free(std::uint16_t port) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!auth::server::bind_loopback(port).has_value()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace signin_test
