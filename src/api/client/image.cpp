/*
 * Downloads one web image with a guard around every hop and returns it as a data URL.
 * fetch_image_as_base64 checks the sign-in, then loops: checked_addrs resolves and judges the
 * host, pinned_client ties a new client to those addresses, and the reply counts only if
 * connected_to_checked finds its peer among them. A redirect goes back to the top of the loop with
 * the new URL, so it passes the same steps. The seams are the one mutable state shared between
 * calls.
 */
#include "api/client/image.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <mutex>
#include <utility>

#include "api/client/backend_access.h"
#include "core/blocking_pool.h"
#include "core/encoding.h"
#include "core/http_client.h"
#include "logging/logging.h"
#include "net_error/net_error.h"

namespace api::client::image {
namespace {

namespace hc = core::http_client;
using boost::asio::ip::address_v4;
using boost::asio::ip::address_v6;

std::mutex seams_mutex;
Seams current_seams;  // guarded by seams_mutex

// Returns a copy, so the callbacks run without the lock held. checked_addrs and pinned_client each
// take their own, so a fetch under way sees replaced seams at its next such call.
Seams snapshot() {
  std::lock_guard lock(seams_mutex);
  return current_seams;
}

// base is in host byte order with the bits past the prefix zero, or the comparison in v4_blocked
// could not match. prefix must be 1 to 32, as a shift by 32 is undefined.
struct V4Range {
  std::uint32_t base;
  int prefix;
};
constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}
constexpr std::array<V4Range, 14> blocked_v4 = {{
    {v4(0, 0, 0, 0), 8},        // this network
    {v4(10, 0, 0, 0), 8},       // private
    {v4(100, 64, 0, 0), 10},    // shared address space
    {v4(127, 0, 0, 0), 8},      // loopback
    {v4(169, 254, 0, 0), 16},   // link-local, cloud metadata
    {v4(172, 16, 0, 0), 12},    // private
    {v4(192, 0, 0, 0), 24},     // protocol assignments
    {v4(192, 0, 2, 0), 24},     // documentation
    {v4(192, 168, 0, 0), 16},   // private
    {v4(198, 18, 0, 0), 15},    // benchmarking
    {v4(198, 51, 100, 0), 24},  // documentation
    {v4(203, 0, 113, 0), 24},   // documentation
    {v4(224, 0, 0, 0), 4},      // multicast
    {v4(240, 0, 0, 0), 4},      // reserved, broadcast
}};

bool v4_blocked(std::uint32_t ip) {
  return std::any_of(blocked_v4.begin(), blocked_v4.end(), [ip](const V4Range& r) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - r.prefix);
    return (ip & mask) == r.base;
  });
}

Result<std::vector<Address>> system_resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    return error(std::string(restricted_text));
  }
  std::vector<Address> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      sockaddr_in in{};
      std::memcpy(&in, a->ai_addr, sizeof in);
      out.emplace_back(address_v4(ntohl(in.sin_addr.s_addr)));
    } else if (a->ai_family == AF_INET6) {
      sockaddr_in6 in6{};
      std::memcpy(&in6, a->ai_addr, sizeof in6);
      address_v6::bytes_type bytes{};
      std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
      out.emplace_back(address_v6(bytes));
    }
  }
  freeaddrinfo(found);
  return out;
}

// An IPv4-mapped address as the IPv4 address inside.
Address unmapped(const Address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  }
  return a;
}

// The MIME type of a response: its content type's media type, else image/jpeg.
std::string mime_of(const streaming::Response& response) {
  const std::optional<std::string_view> header = response.header("content-type");
  const auto visible = [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); };
  std::string_view type = "image/jpeg";
  // Without the header, or with a byte outside tab and printable ASCII in it, the type stays
  // image/jpeg. A present but empty header gives an empty type, which the caller refuses.
  // "Image/PNG; q=1" comes out as image/png.
  if (header && std::all_of(header->begin(), header->end(), visible)) type = *header;
  type = type.substr(0, type.find(';'));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!type.empty() && blank(type.front())) type.remove_prefix(1);
  while (!type.empty() && blank(type.back())) type.remove_suffix(1);
  std::string out(type);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::uint64_t> declared_length(const streaming::Response& response) {
  const std::optional<std::string_view> header = response.header("content-length");
  if (!header) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), value);
  // Trailing characters or a value past 64 bits count as no declared length; the caller still
  // counts the bytes it receives.
  if (ec != std::errc() || end != header->data() + header->size()) return std::nullopt;
  return value;
}

// Whether the connection went to one of the checked addresses.
bool connected_to_checked(const streaming::Response& response,
                          const std::vector<SocketAddress>& checked) {
  boost::system::error_code ec;
  const Address connected = boost::asio::ip::make_address(response.connected_ip(), ec);
  if (ec) return false;
  // Both sides are unmapped, since an IPv4 peer may be reported in IPv4-mapped IPv6 form. Ports
  // are not compared.
  return std::any_of(checked.begin(), checked.end(),
                     [&](const SocketAddress& s) { return unmapped(s.ip) == unmapped(connected); });
}

}  // namespace

void set_seams(Seams seams) {
  std::lock_guard lock(seams_mutex);
  current_seams = std::move(seams);
}

// "[::1]" gives ::1, while a host name gives nullopt and takes the resolver path in checked_addrs.
std::optional<Address> ip_literal(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  boost::system::error_code ec;
  const Address address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return std::nullopt;
  return address;
}

bool host_is_blocked_name(std::string_view host) {
  std::string lowered(host);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered == "metadata" || lowered == "instance-data" ||
         lowered == "metadata.google.internal" || lowered == "metadata.azure.com";
}

bool is_blocked_ip(const Address& address) {
  const Address a = unmapped(address);
  if (a.is_v4()) return v4_blocked(a.to_v4().to_uint());
  const address_v6::bytes_type b = a.to_v6().to_bytes();
  const bool unspecified_or_loopback =
      std::all_of(b.begin(), b.begin() + 15, [](unsigned char x) { return x == 0; }) &&
      (b[15] == 0 || b[15] == 1);
  if (unspecified_or_loopback) return true;
  if ((b[0] & 0xFE) == 0xFC) return true;                  // fc00::/7 unique local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // fe80::/10 link-local
  return b[0] == 0xFF;                                     // ff00::/8 multicast
}

boost::asio::awaitable<Result<std::vector<SocketAddress>>> checked_addrs(const web_url::Url& url) {
  const auto refused = [] { return error(std::string(restricted_text)); };
  if (url.host.empty()) co_return refused();
  const Seams seams = snapshot();
  const auto blocked = [&](const Address& a) {
    return seams.is_blocked ? seams.is_blocked(a) : is_blocked_ip(a);
  };
  const std::uint16_t port = url.effective_port().value_or(0);
  std::vector<SocketAddress> checked;
  if (const std::optional<Address> literal = ip_literal(url.host)) {
    checked.push_back({*literal, port});
  } else {
    if (host_is_blocked_name(url.host)) co_return refused();
    // The lookup can block, so it runs on the blocking pool. The closure owns copies of the
    // resolver, host and port and refers to nothing in this coroutine.
    auto lookup = [resolve = seams.resolve, host = url.host, port] {
      return resolve ? resolve(host, port) : system_resolve(host, port);
    };
    Result<std::vector<Address>> found = co_await core::async::run_blocking(std::move(lookup));
    // An empty list must be refused here: the loop below would find nothing to object to, and the
    // hop would go on with no address checked.
    if (!found.has_value() || found->empty()) co_return refused();
    for (const Address& a : *found) {
      if (std::find(checked.begin(), checked.end(), SocketAddress{a, port}) == checked.end()) {
        checked.push_back({a, port});
      }
    }
  }
  // One refused address fails the whole host instead of being filtered out: with a public and a
  // private answer for the same name, the hop does not start.
  for (const SocketAddress& s : checked) {
    if (blocked(s.ip)) co_return refused();
  }
  co_return checked;
}

Result<Pinned> pinned_client(const web_url::Url& url, const std::vector<SocketAddress>& addresses) {
  const Seams seams = snapshot();
  // A new client per hop brings no cached lookup or open connection from an earlier one. hop_limit
  // becomes the total time of the transfer, body included.
  Result<std::shared_ptr<streaming::StreamClient>> client = streaming::StreamClient::create(
      {.timeout = seams.hop_limit, .max_idle_connections = 1, .thread_name = "http-image"});
  if (!client.has_value()) return error(std::move(client).error());
  Pinned pinned;
  pinned.client = std::move(*client);
  pinned.request.url = url.request_target();
  pinned.request.no_proxy = true;
  // A literal host needs no lookup, so there is nothing to pin. For a name the entry reads
  // host:443:A,[B], with A an IPv4 and B an IPv6 address; libcurl then uses these instead of
  // asking a resolver. The first port serves for all, since checked_addrs gives them the same one.
  if (url.host_kind == web_url::HostKind::name && !addresses.empty()) {
    std::string entry = url.host + ":" + std::to_string(addresses.front().port) + ":";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      if (i > 0) entry += ',';
      const Address& ip = addresses[i].ip;
      entry += ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string();
    }
    pinned.request.resolve.push_back(std::move(entry));
  }
  return pinned;
}

boost::asio::awaitable<Result<std::string>> fetch_image_as_base64(std::string url_text) {
  Result<std::string> user = co_await backend_access::signed_in_user_id();
  if (!user.has_value()) co_return error(std::move(user).error());
  Result<web_url::Url> parsed = web_url::parse(url_text);
  if (!parsed.has_value()) co_return error("Invalid URL: " + parsed.error());
  web_url::Url url = std::move(*parsed);
  for (int redirects = 0;;) {
    if (url.scheme != "http" && url.scheme != "https") {
      co_return error("Unsupported URL scheme: " + url.scheme);
    }
    Result<std::vector<SocketAddress>> checked = co_await checked_addrs(url);
    if (!checked.has_value()) co_return error(std::move(checked).error());
    Result<Pinned> pinned = pinned_client(url, *checked);
    if (!pinned.has_value()) co_return error(std::move(pinned).error());
    hc::Outcome<streaming::Response> opened =
        co_await pinned->client->open(std::move(pinned->request));
    if (!opened.has_value()) {
      logging::write("[api] fetch_image send failed: {}", opened.error().describe());
      co_return error(net_error::friendly_reqwest_error(opened.error()));
    }
    streaming::Response& response = *opened;
    // Done before the status, headers or body are used, so a reply from another address cannot
    // even steer a redirect.
    if (!connected_to_checked(response, *checked)) co_return error(std::string(restricted_text));
    const int status = response.status();
    if (status >= 300 && status <= 399) {
      // The counter grows before the test: with a limit of 5 the sixth redirect fails, after at
      // most six requests.
      if (++redirects > max_redirects) co_return error("Too many redirects");
      const std::optional<std::string_view> location = response.header("location");
      const auto usable = [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); };
      if (!location || !std::all_of(location->begin(), location->end(), usable)) {
        co_return error("HTTP " + hc::status_text(status) + " without a Location header");
      }
      // Parsed against the current URL so that a relative Location works. url is replaced only
      // after the parse, and leaving this turn of the loop destroys the response, which stops the
      // rest of its body.
      Result<web_url::Url> next = web_url::parse(*location, &url);
      if (!next.has_value()) co_return error("Invalid redirect URL: " + next.error());
      url = std::move(*next);
      continue;
    }
    if (!hc::is_success(status)) co_return error("HTTP " + hc::status_text(status));
    const std::string mime = mime_of(response);
    if (!mime.starts_with("image/")) co_return error("URL did not return an image");
    const std::optional<std::uint64_t> declared = declared_length(response);
    // Refuses early, before the body is read. The length is the server's claim and may be absent,
    // so the loop below counts for itself.
    if (declared && *declared > max_image_bytes) {
      co_return error("Image exceeds maximum allowed size");
    }
    std::string body;
    for (;;) {
      hc::Outcome<std::optional<std::string>> piece = co_await response.next();
      if (!piece.has_value()) {
        logging::write("[api] fetch_image read bytes failed: {}", piece.error().describe());
        co_return error(net_error::friendly_reqwest_error(piece.error()));
      }
      if (!piece->has_value()) break;
      // body never exceeds the limit, so the subtraction cannot wrap. A body of exactly 10485760
      // bytes passes; one byte more is refused before it is appended.
      if ((*piece)->size() > max_image_bytes - body.size()) {
        co_return error("Image exceeds maximum allowed size");
      }
      body += **piece;
    }
    co_return "data:" + mime + ";base64," + core::encoding::base64_encode(body);
  }
}

}  // namespace api::client::image
