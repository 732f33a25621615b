/*
 * Sets up libcurl easy handles for single requests, reads response heads and turns libcurl
 * failures into Error values. configure() checks the request before it sets any option and hands
 * libcurl the callbacks that drive the transfer. HeadReader gathers the status and headers line by
 * line as they arrive. If the transfer fails, classify() combines libcurl's code with that head
 * and the caller's own flags to decide how far the exchange got and why it ended.
 */
#include "core/detail/curl_easy.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/text_case.h"

namespace core::http_client::detail {
namespace {

// libcurl makes its sockets without close-on-exec: programs started while a
// request is open (a web view's process, a helper) would hold the connection.
curl_socket_t open_close_on_exec(void* /*unused*/, curlsocktype /*purpose*/,
                                 curl_sockaddr* address) {
  // Passing the flag to socket() itself leaves no gap in which another thread could start a
  // program that inherits the descriptor.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// RFC 9110 token characters, for methods and header names.
bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    // isalnum() is undefined for negative values, which a plain char from 0x80 up can have.
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

// A line break would end the field and let the rest pass as another header; a NUL would cut the
// text short once it is handed over as a C string. configure() applies the same test to address
// pins.
bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Codes that classify() reports as Cause::tls. CURLE_SSL_SHUTDOWN_FAILED is not among them:
// classify() counts it as a lost connection.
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

bool append(curl_slist*& list, const std::string& line) {
  // A failed append returns null and leaves the old list intact, so `list` is replaced only on
  // success and its owner can still free it.
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (next == nullptr) return false;
  list = next;
  return true;
}

std::once_flag global_once;
// Written once inside call_once and only read after it, so no lock is needed. A failed
// initialisation is not retried: later calls report the same result.
CURLcode global_result = CURLE_OK;

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return core::text::equal_ignoring_ascii_case(a, b);
}

Error make_error(Stage stage, Cause cause, std::string url, std::string detail) {
  Error e;
  e.stage = stage;
  e.cause = cause;
  e.url = std::move(url);
  e.detail = std::move(detail);
  return e;
}

Status global_init() {
  std::call_once(global_once, [] { global_result = curl_global_init(CURL_GLOBAL_ALL); });
  if (global_result != CURLE_OK) {
    return error(std::string("curl_global_init failed: ") + curl_easy_strerror(global_result));
  }
  return {};
}

// libcurl does not copy these lists, so this object must outlive the transfer that uses them.
EasyLists::~EasyLists() {
  if (headers != nullptr) curl_slist_free_all(headers);
  if (resolve != nullptr) curl_slist_free_all(resolve);
}

// libcurl copies the URL and method but keeps only pointers to `body`, `errbuf` and both lists, so
// these must stay alive and unmoved until the transfer ends. After a refusal, entries already
// appended stay in `lists`, whose destructor frees them.
Outcome<void> configure(CURL* easy, const Request& request, const std::string& body,
                        EasyLists& lists, char* errbuf, const Callbacks& callbacks,
                        std::optional<std::chrono::milliseconds> connect_timeout,
                        std::optional<std::chrono::milliseconds> timeout) {
  const auto refuse = [&](std::string detail) {
    return std::unexpected(
        make_error(Stage::build, Cause::invalid_request, request.url, std::move(detail)));
  };
  if (request.url.empty()) return refuse("empty URL");
  if (!is_token(request.method)) return refuse("unusable method");
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return refuse("unusable header");
  }
  // Every header we send, and "Expect:" so that bodies go out without waiting
  // for a 100 Continue.
  for (const auto& [name, value] : request.headers) {
    // libcurl takes "Name:" as an order to remove that header. The form "Name;" is how it is told
    // to send the header with no value.
    if (!append(lists.headers, value.empty() ? name + ";" : name + ": " + value)) {
      return refuse("out of memory");
    }
  }
  if (!append(lists.headers, "Expect:")) return refuse("out of memory");
  for (const std::string& entry : request.resolve) {
    if (!is_header_value(entry) || !append(lists.resolve, entry)) {
      return refuse("unusable address pin");
    }
  }

  const auto ms = [](std::chrono::milliseconds d) { return static_cast<long>(d.count()); };
  CURLcode rc = CURLE_OK;
  // Keeps the first failure. Later options are still set, but the check of `rc` at the end refuses
  // the request.
  const auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  set(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_close_on_exec));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lists.headers));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, callbacks.header));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, callbacks.transfer));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, callbacks.body));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, callbacks.transfer));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, callbacks.progress));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, callbacks.transfer));
  set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
  if (lists.resolve != nullptr) set(curl_easy_setopt(easy, CURLOPT_RESOLVE, lists.resolve));
  if (request.no_proxy) {
    set(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(easy, CURLOPT_NOPROXY, "*"));
  }
  // The request's own limits win over the defaults passed in. With neither present the option is
  // not set and libcurl's own default applies.
  const auto connect_limit = request.connect_timeout ? request.connect_timeout : connect_timeout;
  const auto limit = request.timeout ? request.timeout : timeout;
  if (connect_limit) set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms(*connect_limit)));
  if (limit) set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms(*limit)));

  // POST, PUT and PATCH count as having a body even when it is empty, so that an explicit length
  // of zero is set. A DELETE with an empty body sets only its method name.
  const bool has_body = !body.empty() || request.method == "POST" || request.method == "PUT" ||
                        request.method == "PATCH";
  // Naming HEAD as a custom method instead would leave libcurl waiting for a body that the server
  // never sends.
  if (request.method == "HEAD") {
    set(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
  } else if (request.method != "GET" || has_body) {
    if (has_body) {
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(body.size())));
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str()));
    }
    // Setting POSTFIELDS turns the request into a POST; the custom name then replaces only the
    // method word. A GET with a body takes this path too.
    if (request.method != "POST") {
      set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }
  }
  if (rc != CURLE_OK) return refuse(curl_easy_strerror(rc));
  return {};
}

// Returns true at the blank line that ends a head with status 200 or above. For "HTTP/1.1 100
// Continue", its blank line returns false, and the following "HTTP/1.1 200 OK" starts afresh. A
// blank line after trailers returns false as well, because `complete` is already set.
bool HeadReader::line(std::string_view raw) {
  const std::string_view text = trim(raw);
  if (text.starts_with("HTTP/")) {
    headers.clear();
    complete = false;
    // from_chars leaves the value alone when it finds no number, so an unreadable status line
    // keeps 0 and its head never completes.
    status = 0;
    const std::size_t space = text.find(' ');
    if (space != std::string_view::npos) {
      std::from_chars(text.data() + space + 1, text.data() + text.size(), status);
    }
  } else if (text.empty()) {
    if (status >= 200 && !complete) {
      complete = true;
      return true;
    }
  } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(trim(text.substr(0, colon))),
                         std::string(trim(text.substr(colon + 1))));
  }
  return false;
}

// Starts from a stage based on the head alone, then lets the code override it; the order of the
// branches matters because some codes appear in two of them. A timeout after a complete 200 head
// gives Stage::body with status 200; one before it gives Stage::send with no status.
Error classify(CURL* easy, CURLcode code, const FailureFacts& facts) {
  Error e;
  e.url = facts.url;
  // An empty buffer means libcurl left no specific message, so its first byte must be readable
  // whatever happened.
  e.detail =
      facts.errbuf[0] != '\0' ? std::string(facts.errbuf) : std::string(curl_easy_strerror(code));
  long request_bytes = 0;
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
  // Tells whether request bytes went out, not whether a socket was connected: a failed TLS
  // handshake with the server can still leave this true.
  e.before_connection = request_bytes == 0;
  if (facts.head.complete) e.status = facts.head.status;
  e.stage = facts.head.complete ? Stage::body : Stage::send;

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
    // Refused before anything was sent. After a request went out, the same codes
    // mean the peer answered something libcurl will not read (an HTTP/0.9 reply).
    e.stage = Stage::build;
    e.cause = Cause::invalid_request;
  } else if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && facts.too_large)) {
    // A write error only says that the body callback refused data; the flags in `facts` tell why.
    // Size is tested first, so it wins if both flags are set.
    e.stage = Stage::body;
    e.cause = Cause::body_too_large;
    // Set even when the head is not marked complete, unlike the general rule above.
    e.status = facts.head.status;
    e.detail = "response body larger than " + std::to_string(facts.max_body_bytes) + " bytes";
  } else if (code == CURLE_ABORTED_BY_CALLBACK ||
             (code == CURLE_WRITE_ERROR && facts.write_refusal_means_abandoned)) {
    // The stage stays as derived from the head, so it still shows whether the caller gave up
    // before or during the body.
    e.cause = Cause::abandoned;
    e.detail = "the caller stopped waiting";
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_GOT_NOTHING ||
             code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE ||
             code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_HTTP2 ||
             code == CURLE_HTTP2_STREAM || code == CURLE_BAD_CONTENT_ENCODING ||
             code == CURLE_SSL_SHUTDOWN_FAILED) {
    // CURLE_UNSUPPORTED_PROTOCOL gets here only after request bytes were sent; otherwise the
    // earlier branch has already taken it as an invalid request.
    e.cause = Cause::connection_lost;
  } else {
    e.cause = Cause::other;
  }
  return e;
}

}  // namespace core::http_client::detail
