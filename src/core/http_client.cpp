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
#include "core/thread_name.h"

namespace core::http_client {
namespace {

using Sender = async::OneshotSender<Outcome<Response>>;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// RFC 9110 token characters, for methods and header names.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

Error make_error(Stage stage, Cause cause, std::string url, std::string detail) {
  Error e;
  e.stage = stage;
  e.cause = cause;
  e.url = std::move(url);
  e.detail = std::move(detail);
  return e;
}

// One request in flight. Owned by the caller while it is built, then by the
// worker; the callbacks below run on the worker thread only.
struct Transfer {
  Transfer(Sender sender, std::shared_ptr<std::atomic<bool>> abandoned_flag)
      : done(std::move(sender)), abandoned(std::move(abandoned_flag)) {}
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (header_list != nullptr) curl_slist_free_all(header_list);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string url;
  std::string body_out;  // libcurl reads the request body from here
  std::size_t max_body_bytes = 0;
  Response response;
  bool head_complete = false;  // the final (non-1xx) response head has ended
  bool too_large = false;      // the body passed max_body_bytes
  char errbuf[CURL_ERROR_SIZE] = {};
  Sender done;
  std::shared_ptr<std::atomic<bool>> abandoned;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line = trim(std::string_view(data, length));
  if (line.starts_with("HTTP/")) {
    // A new response head: an interim 1xx one or the final one.
    t.response.headers.clear();
    t.head_complete = false;
    int status = 0;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      const char* first = line.data() + space + 1;
      std::from_chars(first, line.data() + line.size(), status);
    }
    t.response.status = status;
  } else if (line.empty()) {
    if (t.response.status >= 200) t.head_complete = true;
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    t.response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > t.max_body_bytes - t.response.body.size()) {
    t.too_large = true;
    return 0;  // any other count than `length` makes libcurl stop with CURLE_WRITE_ERROR
  }
  t.response.body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<const Transfer*>(user);
  return t.abandoned->load(std::memory_order_relaxed) ? 1 : 0;
}

bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// libcurl's result code and what the callbacks saw, as an Error.
Error classify(const Transfer& t, CURLcode code) {
  Error e;
  e.url = t.url;
  e.detail = t.errbuf[0] != '\0' ? std::string(t.errbuf) : std::string(curl_easy_strerror(code));
  long request_bytes = 0;
  curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &request_bytes);
  e.before_connection = request_bytes == 0;
  if (t.head_complete) e.status = t.response.status;
  const Stage after_connect = t.head_complete ? Stage::body : Stage::send;

  if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
    e.stage = Stage::send;
    e.cause = Cause::name_resolution;
  } else if (code == CURLE_COULDNT_CONNECT) {
    e.stage = Stage::send;
    e.cause = Cause::connection_failed;
  } else if (is_tls_failure(code)) {
    e.stage = Stage::send;
    e.cause = Cause::tls;
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    e.stage = after_connect;
    e.cause = Cause::timed_out;
  } else if ((code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL ||
              code == CURLE_BAD_FUNCTION_ARGUMENT || code == CURLE_NOT_BUILT_IN) &&
             e.before_connection) {
    // Refused before anything was sent. After a request went out, the same codes
    // mean the peer answered something libcurl will not read (an HTTP/0.9 reply).
    e.stage = Stage::build;
    e.cause = Cause::invalid_request;
  } else if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && t.too_large)) {
    e.stage = Stage::body;
    e.cause = Cause::body_too_large;
    e.status = t.response.status;
    e.detail = "response body larger than " + std::to_string(t.max_body_bytes) + " bytes";
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    e.stage = after_connect;
    e.cause = Cause::abandoned;
    e.detail = "the caller stopped waiting";
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_GOT_NOTHING ||
             code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE ||
             code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_HTTP2 ||
             code == CURLE_HTTP2_STREAM || code == CURLE_BAD_CONTENT_ENCODING ||
             code == CURLE_SSL_SHUTDOWN_FAILED) {
    e.stage = after_connect;
    e.cause = Cause::connection_lost;
  } else {
    e.stage = after_connect;
    e.cause = Cause::other;
  }
  return e;
}

Outcome<Response> outcome_of(Transfer& t, CURLcode code) {
  if (code != CURLE_OK) return std::unexpected(classify(t, code));
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  return std::move(t.response);
}

std::once_flag curl_global_once;
CURLcode curl_global_result = CURLE_OK;

// Builds the easy handle for `request`, or says why the request is unusable.
Outcome<std::unique_ptr<Transfer>> build_transfer(Request request, const Options& options,
                                                  Sender sender,
                                                  std::shared_ptr<std::atomic<bool>> abandoned) {
  auto t = std::make_unique<Transfer>(std::move(sender), std::move(abandoned));
  t->url = request.url;
  t->max_body_bytes = request.max_body_bytes.value_or(options.max_body_bytes);
  const auto refuse = [&](std::string detail) {
    return std::unexpected(
        make_error(Stage::build, Cause::invalid_request, request.url, std::move(detail)));
  };
  if (request.url.empty()) return refuse("empty URL");
  if (!is_token(request.method)) return refuse("unusable method");
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return refuse("unusable header");
  }
  t->easy = curl_easy_init();
  if (t->easy == nullptr) return refuse("curl_easy_init failed");

  // Every header we send, and "Expect:" so that bodies go out without waiting
  // for a 100 Continue.
  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) {
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  lines.emplace_back("Expect:");
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(t->header_list, line.c_str());
    if (next == nullptr) return refuse("out of memory");
    t->header_list = next;
  }

  const auto ms = [](std::chrono::milliseconds d) { return static_cast<long>(d.count()); };
  CURL* h = t->easy;
  CURLcode rc = CURLE_OK;
  const auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  set(curl_easy_setopt(h, CURLOPT_URL, t->url.c_str()));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->errbuf));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->header_list));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get()));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get()));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, t.get()));
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(std::min<std::size_t>(
                           t->max_body_bytes, static_cast<std::size_t>(INT64_MAX)))));
  const auto connect_timeout =
      request.connect_timeout ? request.connect_timeout : options.connect_timeout;
  const auto timeout = request.timeout ? request.timeout : options.timeout;
  if (connect_timeout) set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms(*connect_timeout)));
  if (timeout) set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms(*timeout)));

  t->body_out = std::move(request.body);
  const bool has_body = !t->body_out.empty() || request.method == "POST" ||
                        request.method == "PUT" || request.method == "PATCH";
  if (request.method == "HEAD") {
    set(curl_easy_setopt(h, CURLOPT_NOBODY, 1L));
  } else if (request.method != "GET" || has_body) {
    if (has_body) {
      set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(t->body_out.size())));
      set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, t->body_out.c_str()));
    }
    if (request.method != "POST") {
      set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }
  }
  if (rc != CURLE_OK) return refuse(curl_easy_strerror(rc));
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
  return make_error(Stage::decode, Cause::decode, std::move(url), std::move(reason));
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

Result<std::shared_ptr<Client>> Client::create(Options options) {
  std::call_once(curl_global_once, [] { curl_global_result = curl_global_init(CURL_GLOBAL_ALL); });
  if (curl_global_result != CURLE_OK) {
    return error(std::string("curl_global_init failed: ") + curl_easy_strerror(curl_global_result));
  }
  auto impl = std::make_unique<Impl>(std::move(options));
  impl->multi = curl_multi_init();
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
