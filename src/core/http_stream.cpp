// The streaming client: one libcurl multi handle driven by one worker thread,
// as in http_client.cpp (whose request set-up, head reading and error record it
// shares through detail/curl_easy.h), except that a transfer hands its response head
// over as soon as it has arrived and then its body piece by piece through a
// small channel.
//
// A transfer's states: queued (built on the caller's thread, waiting for the
// worker), running (head not yet complete), streaming (head handed over, pieces
// flow), paused (the channel was full: libcurl keeps the data until the reader
// has taken a piece and asked the worker to go on), done (the channel is closed,
// with the failure, if any, stored first) and dropped (the reader let go: the
// worker removes the handle at its next turn).
//
// Flags shared with the reader (atomics): `abandoned` (the reader is gone),
// `paused` (set by the worker before it offers a piece and cleared when the
// piece was taken; a reader that takes a piece and finds it set asks for a
// resume, so a pause is always noticed by the next receive) and `resume_wanted`.
#include "core/http_stream.h"

#include <curl/curl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/async_channel.h"
#include "core/async_oneshot.h"
#include "core/detail/curl_easy.h"
#include "core/socket_fd.h"
#include "core/thread_name.h"

namespace core::http_stream {
namespace {

using core::http_client::Cause;
using core::http_client::Stage;
using core::http_client::detail::make_error;

// Pieces a response may hold before the worker pauses its transfer.
constexpr std::size_t buffered_pieces = 8;

// What open() hands over: the final response head and where it came from.
struct Head {
  int status = 0;
  Headers headers;
  std::string connected_ip;
};

// What the worker and the reader share; lives while either holds it.
struct Link {
  std::mutex mutex;
  CURLM* multi = nullptr;  // guarded by mutex; null once the worker has ended
  void wake() {
    std::lock_guard lock(mutex);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

}  // namespace

struct Response::Shared {
  Shared(std::string u, std::shared_ptr<Link> l) : url(std::move(u)), link(std::move(l)) {}
  const std::string url;
  const std::shared_ptr<Link> link;
  core::async::Channel<std::string> pieces{buffered_pieces};
  std::mutex mutex;
  std::optional<Error> failure;  // guarded by mutex; set before `pieces` is closed
  std::atomic<bool> abandoned{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> resume_wanted{false};

  void let_go() {
    abandoned.store(true);
    pieces.close();
    link->wake();
  }
};

namespace {

using HeadSender = core::async::OneshotSender<Outcome<Head>>;

// One transfer, owned by the worker once submitted; its callbacks run there.
struct Transfer {
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
  CURL* easy = nullptr;
  core::http_client::detail::EasyLists lists;
  std::string url;
  std::string body_out;
  core::http_client::detail::HeadReader head;
  std::optional<HeadSender> head_sender;  // empty once the head was handed over
  std::shared_ptr<Response::Shared> shared;
  char errbuf[CURL_ERROR_SIZE] = {};

  void hand_over_head() {
    if (!head_sender) return;
    Head handed{head.status, head.headers, {}};
    char* ip = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr) {
      handed.connected_ip = ip;
    }
    head_sender->send(std::move(handed));
    head_sender.reset();
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (t.head.line(std::string_view(data, length))) t.hand_over_head();
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length == 0) return 0;
  t.hand_over_head();
  Response::Shared& shared = *t.shared;
  if (shared.abandoned.load()) return 0;  // stops the transfer
  shared.paused.store(true);
  std::string piece(data, length);
  const core::async::SendStatus sent = shared.pieces.try_send(std::move(piece));
  if (sent == core::async::SendStatus::sent) {
    shared.paused.store(false);
    return length;
  }
  if (sent == core::async::SendStatus::closed) return 0;
  return CURL_WRITEFUNC_PAUSE;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<const Transfer*>(user);
  return t.shared->abandoned.load() ? 1 : 0;
}

Error classify(const Transfer& t, CURLcode code) {
  return core::http_client::detail::classify(
      t.easy, code,
      {.url = t.url, .errbuf = t.errbuf, .head = t.head, .write_refusal_means_abandoned = true});
}

Outcome<std::unique_ptr<Transfer>> build_transfer(Request request, const Options& options,
                                                  HeadSender head_sender,
                                                  std::shared_ptr<Response::Shared> shared) {
  auto t = std::make_unique<Transfer>();
  t->url = request.url;
  t->head_sender.emplace(std::move(head_sender));
  t->shared = std::move(shared);
  t->body_out = std::move(request.body);
  t->easy = curl_easy_init();
  if (t->easy == nullptr) {
    return std::unexpected(
        make_error(Stage::build, Cause::invalid_request, t->url, "curl_easy_init failed"));
  }
  Outcome<void> configured = core::http_client::detail::configure(
      t->easy, request, t->body_out, t->lists, t->errbuf,
      {&on_header, &on_body, &on_progress, t.get()}, options.connect_timeout, options.timeout);
  if (!configured.has_value()) return std::unexpected(std::move(configured).error());
  CURL* h = t->easy;
  CURLcode rc = CURLE_OK;
  const auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  // Long-lived streams: no Nagle delay, keep-alive probes after 60 s idle, and
  // idle connections dropped after 90 s.
  set(curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L));
  set(curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L));
  set(curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 60L));
  set(curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 90L));
  if (rc != CURLE_OK) {
    return std::unexpected(
        make_error(Stage::build, Cause::invalid_request, t->url, curl_easy_strerror(rc)));
  }
  return t;
}

}  // namespace

struct StreamClient::Impl {
  explicit Impl(Options o) : options(std::move(o)), link(std::make_shared<Link>()) {}
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    link->wake();
    if (worker.joinable()) worker.join();
    CURLM* multi = nullptr;
    {
      std::lock_guard lock(link->mutex);
      std::swap(multi, link->multi);
    }
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  void submit(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex);
      queued.push_back(std::move(transfer));
    }
    link->wake();
  }

  static void finish(Transfer& t, CURLcode code) {
    if (code == CURLE_OK && t.head.complete) {
      t.hand_over_head();
      t.shared->pieces.close();
      return;
    }
    Error failure = code == CURLE_OK ? make_error(Stage::send, Cause::connection_lost, t.url,
                                                  "the response ended before its head")
                                     : classify(t, code);
    if (t.head_sender) {
      t.head_sender->send(std::unexpected(std::move(failure)));
      t.head_sender.reset();
    } else {
      std::lock_guard lock(t.shared->mutex);
      t.shared->failure = std::move(failure);
    }
    t.shared->pieces.close();
  }

  static void shut(Transfer& t) {
    Error gone = make_error(t.head.complete ? Stage::body : Stage::send, Cause::shut_down, t.url,
                            "the HTTP client shut down");
    if (t.head_sender) {
      t.head_sender->send(std::unexpected(std::move(gone)));
      t.head_sender.reset();
    } else {
      std::lock_guard lock(t.shared->mutex);
      t.shared->failure = std::move(gone);
    }
    t.shared->pieces.close();
  }

  void run() {
    CURLM* multi = nullptr;
    {
      std::lock_guard lock(link->mutex);
      multi = link->multi;
    }
    std::map<CURL*, std::unique_ptr<Transfer>> active;  // worker thread only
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
          shut(*t);
          continue;
        }
        if (const CURLMcode added = curl_multi_add_handle(multi, t->easy); added != CURLM_OK) {
          if (t->head_sender) {
            t->head_sender->send(std::unexpected(
                make_error(Stage::send, Cause::other, t->url, curl_multi_strerror(added))));
          }
          continue;
        }
        CURL* easy = t->easy;
        active.emplace(easy, std::move(t));
      }
      if (stop) break;
      for (auto it = active.begin(); it != active.end();) {
        Transfer& t = *it->second;
        if (t.shared->abandoned.load()) {
          curl_multi_remove_handle(multi, t.easy);
          it = active.erase(it);
          continue;
        }
        if (t.shared->resume_wanted.exchange(false)) curl_easy_pause(t.easy, CURLPAUSE_CONT);
        ++it;
      }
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
        finish(*t, result);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi, easy);
      shut(*t);
    }
  }

  const Options options;
  const std::shared_ptr<Link> link;
  std::thread worker;
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> queued;  // guarded by mutex
  bool stopping = false;                          // guarded by mutex
};

Response::Response(int status, Headers headers, std::string connected_ip,
                   std::shared_ptr<Shared> shared)
    : status_(status),
      headers_(std::move(headers)),
      connected_ip_(std::move(connected_ip)),
      shared_(std::move(shared)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    if (shared_ != nullptr) shared_->let_go();
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    connected_ip_ = std::move(other.connected_ip_);
    shared_ = std::move(other.shared_);
  }
  return *this;
}
Response::~Response() {
  if (shared_ != nullptr) shared_->let_go();
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (core::http_client::detail::equal_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

boost::asio::awaitable<Outcome<std::optional<std::string>>> Response::next() {
  std::shared_ptr<Shared> shared = shared_;
  std::optional<std::string> piece = co_await shared->pieces.receive();
  if (shared->paused.exchange(false)) {
    shared->resume_wanted.store(true);
    shared->link->wake();
  }
  if (piece.has_value()) co_return std::move(piece);
  std::lock_guard lock(shared->mutex);
  if (shared->failure.has_value()) co_return std::unexpected(*shared->failure);
  co_return std::optional<std::string>();
}

boost::asio::awaitable<Outcome<std::string>> Response::read_rest(std::size_t max_bytes) {
  std::string all;
  for (;;) {
    Outcome<std::optional<std::string>> piece = co_await next();
    if (!piece.has_value()) co_return std::unexpected(std::move(piece).error());
    if (!piece->has_value()) co_return all;
    if ((*piece)->size() > max_bytes - all.size()) {
      Error e = make_error(Stage::body, Cause::body_too_large, shared_->url,
                           "response body larger than " + std::to_string(max_bytes) + " bytes");
      e.status = status_;
      co_return std::unexpected(std::move(e));
    }
    all += **piece;
  }
}

Result<std::shared_ptr<StreamClient>> StreamClient::create(Options options) {
  if (Status ready = core::http_client::detail::global_init(); !ready.has_value()) {
    return error(ready.error());
  }
  auto impl = std::make_unique<Impl>(std::move(options));
  const std::vector<int> before = core::socket_fd::open_descriptors();
  CURLM* multi = curl_multi_init();
  core::socket_fd::close_on_exec_since(before);  // the multi handle's wake-up pair
  if (multi == nullptr) return error("curl_multi_init failed");
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, impl->options.max_idle_connections);
  impl->link->multi = multi;
  Impl* raw = impl.get();
  try {
    impl->worker = core::thread_name::spawn(impl->options.thread_name, [raw] { raw->run(); });
  } catch (const std::system_error& e) {
    return error(std::string("cannot start the HTTP worker thread: ") + e.what());
  }
  return std::shared_ptr<StreamClient>(new StreamClient(std::move(impl)));
}

StreamClient::StreamClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StreamClient::~StreamClient() = default;

const Options& StreamClient::options() const { return impl_->options; }

boost::asio::awaitable<Outcome<Response>> StreamClient::open(Request request) const {
  auto [head_sender, head_receiver] = core::async::make_oneshot<Outcome<Head>>();
  auto shared = std::make_shared<Response::Shared>(request.url, impl_->link);
  Outcome<std::unique_ptr<Transfer>> built =
      build_transfer(std::move(request), impl_->options, std::move(head_sender), shared);
  if (!built.has_value()) co_return std::unexpected(std::move(built).error());
  impl_->submit(std::move(*built));
  // Until the head is handed to a Response, leaving here stops the transfer.
  struct LetGoOnExit {
    std::shared_ptr<Response::Shared> shared;
    ~LetGoOnExit() {
      if (shared != nullptr) shared->let_go();
    }
  } guard{shared};
  std::optional<Outcome<Head>> head = co_await head_receiver.receive();
  if (!head.has_value()) {
    co_return std::unexpected(
        make_error(Stage::send, Cause::shut_down, shared->url, "the HTTP client shut down"));
  }
  if (!head->has_value()) co_return std::unexpected(std::move(*head).error());
  guard.shared.reset();
  co_return Response((*head)->status, std::move((*head)->headers), std::move((*head)->connected_ip),
                     std::move(shared));
}

}  // namespace core::http_stream
