// The streaming client: one libcurl multi handle driven by one worker thread,
// as in core/http_client.cpp, except that a transfer hands its response head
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
#include "api/client/streaming.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/async_channel.h"
#include "core/async_oneshot.h"
#include "core/thread_name.h"

namespace api::client::streaming {
namespace {

using core::http_client::Cause;
using core::http_client::Stage;

// Pieces a response may hold before the worker pauses its transfer.
constexpr std::size_t buffered_pieces = 8;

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

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

// CR or LF would start a new header line and NUL would cut the value short at c_str(), so
// build_transfer refuses a value with any of them.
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

struct Head {
  int status = 0;
  Headers headers;
  std::string connected_ip;
};

// What the worker and the reader share; lives while either holds it.
struct Link {
  std::mutex mutex;
  CURLM* multi = nullptr;  // guarded by mutex; null once the worker has ended
  // The mutex is held during the wakeup so that ~Impl, which takes the pointer out under the same
  // mutex before freeing the multi handle, cannot free it in between. After that a wake does
  // nothing, so a Response may outlive its client.
  void wake() {
    std::lock_guard lock(mutex);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

}  // namespace

// Held by the Transfer on the worker's side and by open, then the Response, on the reader's. url
// and link never change, so they are read without a lock.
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

  // The flag goes up before the wake, so the turn that the wake starts already sees it and removes
  // the transfer. Closing the channel also turns away a piece offered just after on_body has
  // checked the flag.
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
  // A handle that was added to the multi handle must be off it by now. The easy handle goes first,
  // as it still points at both lists.
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (header_list != nullptr) curl_slist_free_all(header_list);
    if (resolve_list != nullptr) curl_slist_free_all(resolve_list);
  }
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;
  std::string url;
  std::string body_out;
  Head head;
  bool head_complete = false;
  std::optional<HeadSender> head_sender;  // empty once the head was handed over
  std::shared_ptr<Response::Shared> shared;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Does nothing from the second call on, so on_header and on_body can both call it. The peer
  // address is read here because the connection is known by the time head bytes arrive. The head
  // is copied; trailer lines that on_header appends later do not reach the reader.
  void hand_over_head() {
    if (!head_sender) return;
    char* ip = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr) {
      head.connected_ip = ip;
    }
    head_sender->send(head);
    head_sender.reset();
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line = trim(std::string_view(data, length));
  // Each status line starts the head afresh, so the headers of an interim reply do not mix with
  // those of the final one. In "HTTP/1.1 404 Not Found" the first space is at 8 and the number is
  // read from 9, giving 404.
  if (line.starts_with("HTTP/")) {
    t.head = {};
    t.head_complete = false;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::from_chars(line.data() + space + 1, line.data() + line.size(), t.head.status);
    }
  } else if (line.empty()) {
    // An interim reply such as 100 also ends with an empty line; it is below 200, so the reader
    // goes on waiting.
    if (t.head.status >= 200) {
      t.head_complete = true;
      t.hand_over_head();
    }
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    t.head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                std::string(trim(line.substr(colon + 1))));
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length == 0) return 0;
  t.hand_over_head();
  Response::Shared& shared = *t.shared;
  if (shared.abandoned.load()) return 0;  // stops the transfer
  // Raised before the offer, not after a failed one: a reader that emptied the channel between the
  // two would see no pause, and the transfer would stay paused with nobody to resume it.
  shared.paused.store(true);
  std::string piece(data, length);
  const core::async::SendStatus sent = shared.pieces.try_send(std::move(piece));
  if (sent == core::async::SendStatus::sent) {
    shared.paused.store(false);
    return length;
  }
  if (sent == core::async::SendStatus::closed) return 0;
  // The local copy is dropped without loss: the same bytes are offered again after the resume.
  return CURL_WRITEFUNC_PAUSE;
}

// A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl calls this even when
// no data flows, so a silent peer does not hide that the reader has left.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<const Transfer*>(user);
  return t.shared->abandoned.load() ? 1 : 0;
}

// The first matching branch decides. The stage starts as body once the head is complete and as
// send before that; name, connect and TLS failures are put at send regardless. A timeout keeps the
// starting stage, so one after the head reads as a body timeout.
Error classify(const Transfer& t, CURLcode code) {
  Error e;
  e.url = t.url;
  e.detail = t.errbuf[0] != '\0' ? std::string(t.errbuf) : std::string(curl_easy_strerror(code));
  long request_bytes = 0;
  curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &request_bytes);
  // Judged by request bytes, not by the socket: a TLS handshake that fails has sent no request, so
  // it counts as before the connection too.
  e.before_connection = request_bytes == 0;
  if (t.head_complete) e.status = t.head.status;
  const Stage after_connect = t.head_complete ? Stage::body : Stage::send;
  e.stage = after_connect;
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
    e.cause = Cause::timed_out;
  } else if ((code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL ||
              code == CURLE_BAD_FUNCTION_ARGUMENT || code == CURLE_NOT_BUILT_IN) &&
             e.before_connection) {
    // CURLE_UNSUPPORTED_PROTOCOL is listed twice: with no request bytes sent it counts as an
    // unusable request, otherwise it falls through to connection_lost.
    e.stage = Stage::build;
    e.cause = Cause::invalid_request;
  } else if (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_WRITE_ERROR) {
    // These codes come from on_body refusing data or on_progress returning 1, which they do once
    // the reader has let go.
    e.cause = Cause::abandoned;
    e.detail = "the caller stopped waiting";
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_GOT_NOTHING ||
             code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE ||
             code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_HTTP2 ||
             code == CURLE_HTTP2_STREAM || code == CURLE_BAD_CONTENT_ENCODING ||
             code == CURLE_SSL_SHUTDOWN_FAILED) {
    e.cause = Cause::connection_lost;
  } else {
    e.cause = Cause::other;
  }
  return e;
}

// libcurl's global setup runs once for this client code. The result is written inside call_once,
// so create can read it without a lock, and a failure stays for all later calls.
std::once_flag curl_global_once;
CURLcode curl_global_result = CURLE_OK;

Outcome<std::unique_ptr<Transfer>> build_transfer(Request request, const Options& options,
                                                  HeadSender head_sender,
                                                  std::shared_ptr<Response::Shared> shared) {
  // Heap allocation matters: libcurl gets raw pointers to the Transfer, errbuf and body_out, which
  // must hold still while the unique_ptr moves through queued and active.
  auto t = std::make_unique<Transfer>();
  t->url = request.url;
  t->head_sender.emplace(std::move(head_sender));
  t->shared = std::move(shared);
  // A refusal destroys t, which frees whatever was built so far, and drops the head sender unused;
  // open returns this error without waiting for a head.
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
  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) {
    // libcurl reads "Name:" as an order to drop that header, so a header with an empty value has
    // to be written "Name;".
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // Stops libcurl from adding Expect: 100-continue and holding the body back for an answer.
  lines.emplace_back("Expect:");
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(t->header_list, line.c_str());
    if (next == nullptr) return refuse("out of memory");
    t->header_list = next;
  }
  for (const std::string& entry : request.resolve) {
    curl_slist* next = curl_slist_append(t->resolve_list, entry.c_str());
    if (next == nullptr) return refuse("out of memory");
    t->resolve_list = next;
  }

  const auto ms = [](std::chrono::milliseconds d) { return static_cast<long>(d.count()); };
  CURL* h = t->easy;
  CURLcode rc = CURLE_OK;
  // Keeps the first failure; the calls after it still run, and rc is tested once at the end.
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
  set(curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L));
  set(curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L));
  set(curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 60L));
  set(curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 90L));
  if (t->resolve_list != nullptr) set(curl_easy_setopt(h, CURLOPT_RESOLVE, t->resolve_list));
  // With "*" every host bypasses a proxy, including one from the environment. A proxy would make
  // its own connection, which the resolve entries would not bind.
  if (request.no_proxy) {
    set(curl_easy_setopt(h, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(h, CURLOPT_NOPROXY, "*"));
  }
  // The request's own limit wins over the client's, and with neither none is set here. The second
  // limit, timeout, covers the whole transfer, body included.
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
    // The size is given apart, so a body holding NUL bytes goes out whole. CURLOPT_POSTFIELDS does
    // not copy, which is why the Transfer keeps body_out.
    if (has_body) {
      set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(t->body_out.size())));
      set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, t->body_out.c_str()));
    }
    // POSTFIELDS switches the method to POST, so another name has to be put back, as for a PUT or
    // a GET with a body. A DELETE without a body needs its name set too.
    if (request.method != "POST") {
      set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }
  }
  if (rc != CURLE_OK) return refuse(curl_easy_strerror(rc));
  return t;
}

}  // namespace

struct StreamClient::Impl {
  explicit Impl(Options o) : options(std::move(o)), link(std::make_shared<Link>()) {}
  // The order is fixed: stopping is set before the wake so the worker sees it, and the join comes
  // before the cleanup because run uses the multi handle to its end. The pointer is taken out
  // under the link's mutex first, so a Response that still holds the Link finds null.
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

  // The failure goes to whoever can still hear it: through head_sender while open is waiting, else
  // into shared for Response::next. It is stored before the channel closes, as the close is what
  // makes next look for it.
  static void finish(Transfer& t, CURLcode code) {
    if (code == CURLE_OK && t.head_complete) {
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

  // Same routing as finish, for transfers cut off when the client is destroyed.
  static void shut(Transfer& t) {
    Error gone = make_error(t.head_complete ? Stage::body : Stage::send, Cause::shut_down, t.url,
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

  // Each turn takes in new transfers, drops or resumes old ones, lets libcurl work, reports what
  // has finished and then sleeps. libcurl calls the callbacks from within its own calls on this
  // thread, so the Transfer's own fields need no lock.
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
          // Off the multi handle first: erase destroys the Transfer and with it the easy handle.
          curl_multi_remove_handle(multi, t.easy);
          it = active.erase(it);
          continue;
        }
        // exchange clears the wish as it is read, so one that arrives later is kept for the next
        // turn.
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
        // Read before curl_multi_remove_handle, after which message is no longer valid.
        const CURLcode result = message->data.result;
        std::unique_ptr<Transfer> t = std::move(found->second);
        active.erase(found);
        curl_multi_remove_handle(multi, t->easy);
        finish(*t, result);
      }
      // A wake that comes before this call is remembered and makes it return at once, so a
      // transfer queued since the swap does not wait out the 1000 ms.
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
// Leaves the source with a null shared_, so its destructor does not stop the transfer.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    // The old transfer is let go before it is replaced, or the worker would go on with one that
    // nobody reads.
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

// The first match wins when a name repeats. The view points into headers_, so it must not be used
// after this Response is moved or destroyed.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (equal_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

boost::asio::awaitable<Outcome<std::optional<std::string>>> Response::next() {
  // An own reference keeps the state alive if the Response is destroyed or moved during the wait.
  std::shared_ptr<Shared> shared = shared_;
  std::optional<std::string> piece = co_await shared->pieces.receive();
  // Taking a piece made room, so a worker that found the channel full is asked to go on.
  if (shared->paused.exchange(false)) {
    shared->resume_wanted.store(true);
    shared->link->wake();
  }
  if (piece.has_value()) co_return std::move(piece);
  // No piece means the channel is closed: a stored failure is the reason if there is one, else the
  // body has ended. The failure is copied, so it stays in place for another call.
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
    // all never grows past max_bytes, so the subtraction cannot wrap: with a limit of 10 and 8
    // bytes held, a piece of 2 fits and one of 3 fails. The caller then gets the error without the
    // bytes read so far.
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
  std::call_once(curl_global_once, [] { curl_global_result = curl_global_init(CURL_GLOBAL_ALL); });
  if (curl_global_result != CURLE_OK) {
    return error(std::string("curl_global_init failed: ") + curl_easy_strerror(curl_global_result));
  }
  auto impl = std::make_unique<Impl>(std::move(options));
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return error("curl_multi_init failed");
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, impl->options.max_idle_connections);
  // Set without the lock, as the worker that reads it starts only below.
  impl->link->multi = multi;
  Impl* raw = impl.get();
  try {
    impl->worker = core::thread_name::spawn(impl->options.thread_name, [raw] { raw->run(); });
  } catch (const std::system_error& e) {
    // impl is destroyed on this return; ~Impl finds no thread to join and frees the multi handle.
    return error(std::string("cannot start the HTTP worker thread: ") + e.what());
  }
  return std::shared_ptr<StreamClient>(new StreamClient(std::move(impl)));
}

StreamClient::StreamClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StreamClient::~StreamClient() = default;

const Options& StreamClient::options() const { return impl_->options; }

// impl_ is used only before the wait, so the client may be destroyed while open is suspended; the
// wait then ends with shut_down.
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
  // From here the Response does the letting go. The guard has to drop its hold first, or leaving
  // would stop the transfer just handed out.
  guard.shared.reset();
  co_return Response((*head)->status, std::move((*head)->headers), std::move((*head)->connected_ip),
                     std::move(shared));
}

}  // namespace api::client::streaming
