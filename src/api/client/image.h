// The guarded image download behind `fetch_image_as_base64`: one web image,
// named by an address the interface passes in, returned as
// "data:{mime};base64,{data}". The address comes from outside, so every hop is
// guarded against the user's own machine, the local network and cloud metadata
// services:
//   - http and https only, on every hop; proxies from the environment are off,
//     so no proxy resolves a name behind the guard's back;
//   - the host is refused by name (metadata service names) and by every address
//     it resolves to (loopback, private, link-local, shared, documentation,
//     multicast, reserved; IPv4-mapped IPv6 judged as the IPv4 inside); one bad
//     address refuses the hop;
//   - the hop's connection is pinned to the checked addresses (a fresh client
//     per hop, no second lookup), and the address it actually connected to must
//     be one of them;
//   - redirects are followed by hand, at most 5, each target checked afresh;
//   - only a declared image type, at most 10 MiB, counted on the bytes received
//     (no automatic decompression), 10 s per hop.
//
// Failure texts: "Unauthorized", "Invalid URL: {}", "Unsupported URL scheme: {}",
// "URL targets a restricted host", the HTTP client's own text, the network-error
// texts (after "[api] fetch_image send failed: {}" / "... read bytes failed: {}"),
// "Too many redirects", "HTTP {status} without a Location header",
// "Invalid redirect URL: {}", "HTTP {status}", "URL did not return an image",
// "Image exceeds maximum allowed size".
//
// Threads: an asynchronous command on any strand; name resolution runs on the
// blocking pool. Calls share nothing.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client/streaming.h"
#include "api/client/web_url.h"
#include "core/result.h"

namespace api::client::image {

using Address = boost::asio::ip::address;

inline constexpr std::size_t max_image_bytes = 10 * 1024 * 1024;
inline constexpr int max_redirects = 5;
inline constexpr std::string_view restricted_text = "URL targets a restricted host";

struct SocketAddress {
  Address ip;
  std::uint16_t port = 0;
  bool operator==(const SocketAddress&) const = default;
};

// What tests replace; the defaults are the product's.
struct Seams {
  // Every address of `host` (the port is only passed on). Unset: the system
  // resolver (getaddrinfo, IPv4 and IPv6).
  std::function<Result<std::vector<Address>>(const std::string& host, std::uint16_t port)> resolve;
  // Unset: is_blocked_ip.
  std::function<bool(const Address&)> is_blocked;
  // The time limit of each hop's request.
  std::chrono::milliseconds hop_limit{10'000};
};
// Replaces the seams for every later call (tests only); {} restores the defaults.
void set_seams(Seams seams);

// The address when `host`, without its surrounding "[" "]", is an IPv4 or IPv6
// address.
std::optional<Address> ip_literal(std::string_view host);
// "metadata", "instance-data" and the Google and Azure metadata host names, in
// any case, as whole names.
bool host_is_blocked_name(std::string_view host);
// Whether the address lies in a refused range.
bool is_blocked_ip(const Address& address);

// The addresses of the URL's host that passed the guard, or restricted_text.
boost::asio::awaitable<Result<std::vector<SocketAddress>>> checked_addrs(const web_url::Url& url);

// A fresh client for one hop and its GET request, pinned to `addresses`.
struct Pinned {
  std::shared_ptr<streaming::StreamClient> client;
  streaming::Request request;
};
Result<Pinned> pinned_client(const web_url::Url& url, const std::vector<SocketAddress>& addresses);

// The command's body.
boost::asio::awaitable<Result<std::string>> fetch_image_as_base64(std::string url);

}  // namespace api::client::image
