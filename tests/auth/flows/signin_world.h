// What the sign-in flow tests drive: the back-end stand-in with fake items
// (auth/support/stand_in.h), a manual clock for the loopback waits, and a
// scripted browser that the URL opener hands every address to.
//
// The scripted browser speaks plain HTTP/1.1 to 127.0.0.1 only (the devserver
// and the loopback servers); it follows redirects there and stops at the first
// address elsewhere (the website's landing page), as a browser would leave for
// another site. Each opened address runs the test's script on a thread of its
// own, as a real browser works beside the application.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "auth/support/stand_in.h"
#include "core/clock.h"
#include "core/result.h"

namespace signin_test {

// One request and its answer.
struct Hop {
  std::string url;
  int status = 0;  // 0: no answer (refused, closed, timed out)
  std::string location;
  std::string body;
};

// One GET to an http://127.0.0.1 address, no redirect followed; status 0 when
// nothing answered.
Hop fetch(const std::string& url);

// The value of query parameter `name` of `url`, percent-decoded.
std::optional<std::string> query(std::string_view url, std::string_view name);
// The href of the sign-in page's first link for `method` ("web", "google",
// "microsoft"), HTML entities undone; empty when there is none.
std::string link_for(std::string_view html, std::string_view method);

// Whether `port` on 127.0.0.1 can be bound again, waiting a few seconds for it:
// tests in other processes may hold the default port for a moment.
bool port_is_free(std::uint16_t port);

class ScriptedBrowser {
 public:
  using Script = std::function<void(ScriptedBrowser& browser, const std::string& url)>;

  // Installs itself as the process's URL opener until destroyed.
  explicit ScriptedBrowser(Script script);
  // An opener that fails with `failure` and runs nothing.
  static std::unique_ptr<ScriptedBrowser> failing(std::string failure);
  ~ScriptedBrowser();
  ScriptedBrowser(const ScriptedBrowser&) = delete;
  ScriptedBrowser& operator=(const ScriptedBrowser&) = delete;

  // One GET, no redirect followed.
  Hop get(const std::string& url);
  // GETs `url` and follows redirects while they stay on 127.0.0.1; every hop.
  std::vector<Hop> follow(const std::string& url);

  // Every address the opener was given, and every request made, in order.
  std::vector<std::string> opened() const;
  std::vector<Hop> hops() const;
  // Waits until every script run has ended.
  void join();

 private:
  ScriptedBrowser(Script script, std::optional<std::string> failure);
  Status open(std::string_view url);

  Script script_;
  std::optional<std::string> failure_;
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;   // guarded by mutex_
  std::vector<Hop> hops_;             // guarded by mutex_
  std::vector<std::thread> threads_;  // guarded by mutex_
};

// A browser that follows whatever it is given to its end.
ScriptedBrowser::Script follow_all();

// The stand-in, with the loopback waits on `wait_clock` (restored at the end).
struct World {
  World();
  ~World();
  stand_in::StandIn env;
  core::clock::ManualClock wait_clock;
};

}  // namespace signin_test
