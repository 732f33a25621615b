// What the two libcurl clients (http_client.cpp: whole responses; http_stream.cpp:
// responses read piece by piece) share: checking a request, setting up its easy
// handle, reading response-head lines, and turning libcurl's result into the
// Error record. Worker-thread code; the functions hold no state.
#pragma once
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.h"
#include "core/result.h"

namespace core::http_client::detail {

bool equal_ignoring_case(std::string_view a, std::string_view b);
Error make_error(Stage stage, Cause cause, std::string url, std::string detail);

// libcurl's one-time global set-up; its failure text when it failed.
Status global_init();

// The lists an easy handle points into; freed with the handle's transfer.
struct EasyLists {
  EasyLists() = default;
  EasyLists(const EasyLists&) = delete;
  EasyLists& operator=(const EasyLists&) = delete;
  ~EasyLists();
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
};

// The transfer's libcurl callbacks, each handed `transfer`.
struct Callbacks {
  std::size_t (*header)(char*, std::size_t, std::size_t, void*);
  std::size_t (*body)(char*, std::size_t, std::size_t, void*);
  int (*progress)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  void* transfer;
};

// Checks the request and sets every option both clients use on `easy`: the URL
// (http and https only), the headers (and an empty "Expect:"), the pinned
// addresses and proxy switch, the error buffer, the callbacks, the limits (the
// request's, else the given defaults) and the method with its body. `body` must
// stay in place for the transfer. The failure is a build-stage Error.
Outcome<void> configure(CURL* easy, const Request& request, const std::string& body,
                        EasyLists& lists, char* errbuf, const Callbacks& callbacks,
                        std::optional<std::chrono::milliseconds> connect_timeout,
                        std::optional<std::chrono::milliseconds> timeout);

// The response head as its lines arrive: a status line starts a head (an
// interim 1xx one is replaced by the next), the empty line ends it.
struct HeadReader {
  int status = 0;
  Headers headers;
  bool complete = false;  // the final (non-1xx) head has ended
  // Reads one header line; true when it completed the final head.
  bool line(std::string_view raw);
};

// What the transfer's callbacks knew when libcurl gave up.
struct FailureFacts {
  const std::string& url;
  const char* errbuf;
  const HeadReader& head;
  // The body passed the client's cap (the write callback refused it).
  bool too_large = false;
  std::size_t max_body_bytes = 0;
  // The write callback refuses only when the reader has gone.
  bool write_refusal_means_abandoned = false;
};
Error classify(CURL* easy, CURLcode code, const FailureFacts& facts);

}  // namespace core::http_client::detail
