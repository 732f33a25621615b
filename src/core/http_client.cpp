// The HTTP client: each Client is one libcurl multi handle driven by one worker
// thread. A request becomes a Transfer (an easy handle with its buffers) on the
// caller's thread, is handed to the worker through a queue, and comes back as
// an Outcome through a oneshot.
//
// Worker loop states: running (take queued transfers, let libcurl work, hand
// finished ones back, wait in curl_multi_poll until a socket or timer is ready
// or curl_multi_wakeup is called) and stopping (every transfer still held ends
// with Cause::shut_down and the thread returns). Only the worker touches the
// multi handle and the easy handles it holds; curl_multi_wakeup is the one call
// made from other threads.
#include "core/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/async_oneshot.h"
#include "core/detail/curl_easy.h"
#include "core/socket_fd.h"
#include "core/thread_name.h"

namespace core::http_client {
namespace {

using Sender = async::OneshotSender<Outcome<Response>>;
using detail::make_error;

// One request in flight. Owned by the caller while it is built, then by the
// worker; the callbacks below run on the worker thread only.
struct Transfer {
  Transfer(Sender sender, std::shared_ptr<std::atomic<bool>> abandoned_flag)
      : done(std::move(sender)), abandoned(std::move(abandoned_flag)) {}
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy = nullptr;
  detail::EasyLists lists;
  std::string url;
  std::string body_out;  // libcurl reads the request body from here
  std::size_t max_body_bytes = 0;
  detail::HeadReader head;
  std::string body;
  bool too_large = false;  // the body passed max_body_bytes
  char errbuf[CURL_ERROR_SIZE] = {};
  Sender done;
  std::shared_ptr<std::atomic<bool>> abandoned;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t.head.line(std::string_view(data, length));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > t.max_body_bytes - t.body.size()) {
    t.too_large = true;
    return 0;  // any other count than `length` makes libcurl stop with CURLE_WRITE_ERROR
  }
  t.body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<const Transfer*>(user);
  return t.abandoned->load(std::memory_order_relaxed) ? 1 : 0;
}

Outcome<Response> outcome_of(Transfer& t, CURLcode code) {
  if (code != CURLE_OK) {
    return std::unexpected(detail::classify(t.easy, code,
                                            {.url = t.url,
                                             .errbuf = t.errbuf,
                                             .head = t.head,
                                             .too_large = t.too_large,
                                             .max_body_bytes = t.max_body_bytes}));
  }
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  Response response;
  response.status = static_cast<int>(status);
  response.headers = std::move(t.head.headers);
  response.body = std::move(t.body);
  return response;
}

// Builds the easy handle for `request`, or says why the request is unusable.
Outcome<std::unique_ptr<Transfer>> build_transfer(Request request, const Options& options,
                                                  Sender sender,
                                                  std::shared_ptr<std::atomic<bool>> abandoned) {
  auto t = std::make_unique<Transfer>(std::move(sender), std::move(abandoned));
  t->url = request.url;
  t->max_body_bytes = request.max_body_bytes.value_or(options.max_body_bytes);
  t->body_out = std::move(request.body);
  t->easy = curl_easy_init();
  if (t->easy == nullptr) {
    return std::unexpected(
        make_error(Stage::build, Cause::invalid_request, t->url, "curl_easy_init failed"));
  }
  Outcome<void> configured = detail::configure(t->easy, request, t->body_out, t->lists, t->errbuf,
                                               {&on_header, &on_body, &on_progress, t.get()},
                                               options.connect_timeout, options.timeout);
  if (!configured.has_value()) return std::unexpected(std::move(configured).error());
  const auto cap = static_cast<curl_off_t>(
      std::min<std::size_t>(t->max_body_bytes, static_cast<std::size_t>(INT64_MAX)));
  if (const CURLcode rc = curl_easy_setopt(t->easy, CURLOPT_MAXFILESIZE_LARGE, cap);
      rc != CURLE_OK) {
    return std::unexpected(
        make_error(Stage::build, Cause::invalid_request, t->url, curl_easy_strerror(rc)));
  }
  return t;
}

// Sets the flag when the coroutine that waits for the transfer goes away, so the
// worker stops the transfer at its next progress check.
struct AbandonOnExit {
  std::shared_ptr<std::atomic<bool>> flag;
  ~AbandonOnExit() { flag->store(true, std::memory_order_relaxed); }
};

}  // namespace

struct Client::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    if (multi != nullptr) curl_multi_wakeup(multi);
    if (worker.joinable()) worker.join();
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  void submit(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex);
      queued.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi);
  }

  void run() {
    std::map<CURL*, std::unique_ptr<Transfer>> active;  // worker thread only
    const auto finish = [](Transfer& t, Outcome<Response> outcome) {
      t.done.send(std::move(outcome));
    };
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> arrived;
      bool stop = false;
      {
        std::lock_guard lock(mutex);
        arrived.swap(queued);
        stop = stopping;
      }
      for (auto& t : arrived) {
        if (stop) {
          finish(*t, std::unexpected(make_error(Stage::send, Cause::shut_down, t->url,
                                                "the HTTP client shut down")));
          continue;
        }
        const CURLMcode added = curl_multi_add_handle(multi, t->easy);
        if (added != CURLM_OK) {
          finish(*t, std::unexpected(make_error(Stage::send, Cause::other, t->url,
                                                curl_multi_strerror(added))));
          continue;
        }
        CURL* easy = t->easy;
        active.emplace(easy, std::move(t));
      }
      if (stop) break;
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        const auto found = active.find(message->easy_handle);
        if (found == active.end()) continue;
        const CURLcode result = message->data.result;
        std::unique_ptr<Transfer> t = std::move(found->second);
        active.erase(found);
        curl_multi_remove_handle(multi, t->easy);
        finish(*t, outcome_of(*t, result));
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi, easy);
      finish(*t, std::unexpected(make_error(Stage::send, Cause::shut_down, t->url,
                                            "the HTTP client shut down")));
    }
  }

  const Options options;
  CURLM* multi = nullptr;
  std::thread worker;
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> queued;  // guarded by mutex
  bool stopping = false;                          // guarded by mutex
};

bool Error::is_connect() const {
  switch (cause) {
    case Cause::name_resolution:
    case Cause::connection_failed:
    case Cause::tls:
      return true;
    case Cause::timed_out:
      return before_connection;
    default:
      return false;
  }
}

std::string Error::describe() const {
  std::string text;
  switch (stage) {
    case Stage::build:
      text = "builder error";
      break;
    case Stage::send:
      text = "error sending request";
      break;
    case Stage::body:
      text = "request or response body error";
      break;
    case Stage::decode:
      text = "error decoding response body";
      break;
  }
  if (!url.empty()) {
    text += " for url (";
    text += url;
    text += ')';
  }
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return text;
}

Error decode_error(std::string url, std::string reason) {
  return detail::make_error(Stage::decode, Cause::decode, std::move(url), std::move(reason));
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (detail::equal_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

Result<std::shared_ptr<Client>> Client::create(Options options) {
  if (Status ready = detail::global_init(); !ready.has_value()) return error(ready.error());
  auto impl = std::make_unique<Impl>(std::move(options));
  const std::vector<int> before = socket_fd::open_descriptors();
  impl->multi = curl_multi_init();
  socket_fd::close_on_exec_since(before);  // the multi handle's wake-up pair
  if (impl->multi == nullptr) return error("curl_multi_init failed");
  Impl* raw = impl.get();
  try {
    impl->worker = thread_name::spawn(impl->options.thread_name, [raw] { raw->run(); });
  } catch (const std::system_error& e) {
    return error(std::string("cannot start the HTTP worker thread: ") + e.what());
  }
  return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::~Client() = default;

const Options& Client::options() const { return impl_->options; }

boost::asio::awaitable<Outcome<Response>> Client::send(Request request) const {
  auto channel = async::make_oneshot<Outcome<Response>>();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  Outcome<std::unique_ptr<Transfer>> built =
      build_transfer(std::move(request), impl_->options, std::move(channel.first), abandoned);
  if (!built.has_value()) co_return std::unexpected(std::move(built).error());
  std::string url = (*built)->url;
  impl_->submit(std::move(*built));
  const AbandonOnExit on_exit{abandoned};
  std::optional<Outcome<Response>> outcome = co_await channel.second.receive();
  if (!outcome.has_value()) {
    Error gone =
        make_error(Stage::send, Cause::shut_down, std::move(url), "the HTTP client shut down");
    co_return std::unexpected(std::move(gone));
  }
  co_return std::move(*outcome);
}

}  // namespace core::http_client
