/*
 * Speaks just enough HTTP/1.1 over a blocking loopback socket to send a request and read its
 * reply. send opens a Connection, writes what request_text builds and calls read_reply, which
 * alternates between parse_reply and read_some until a whole reply has gathered in pending_. Bytes
 * past that reply stay in pending_, so both public read methods start from it before they touch
 * the socket. Socket failures travel back as error results that name the failed call.
 */
#include "devserver/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace devserver_test {
namespace {

// Header names compare without regard to case. The casts matter because std::tolower is undefined
// for a negative char.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// The first matching header wins when a name occurs more than once, and the value is returned as a
// copy.
std::optional<std::string> Reply::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

Result<Connection> Connection::open(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The message is taken before close, which may overwrite errno.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return error("connect: " + reason);
  }
  return Connection(fd);
}

// Leaving -1 in the source makes its destructor skip close; otherwise both objects would close the
// same descriptor.
Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

Status Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would by
    // default end the whole test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(std::string("send: ") + std::strerror(errno));
    }
    // send may accept only part of the data, so the loop goes on with the rest until nothing is
    // left.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Returns 0 once the peer has closed. The limit covers a single wait for data, so it starts afresh
// for each chunk that the calling loops read.
Result<std::size_t> Connection::read_some(char* out, std::size_t size,
                                          std::chrono::milliseconds limit) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
  if (ready == 0) return error("read timed out");
  if (ready < 0) return error(std::string("poll: ") + std::strerror(errno));
  const ssize_t n = ::recv(fd_, out, size, 0);
  if (n < 0) {
    // A reset counts as the end of the stream, so read_until_closed still returns what arrived
    // before it.
    if (errno == ECONNRESET) return std::size_t{0};
    return error(std::string("recv: ") + std::strerror(errno));
  }
  return static_cast<std::size_t>(n);
}

Result<std::string> Connection::read_until_closed(std::chrono::milliseconds limit) {
  std::string all = std::move(pending_);
  // A moved-from string has an unspecified value, so it is cleared to make sure no byte is
  // returned twice.
  pending_.clear();
  char chunk[8192];
  for (;;) {
    BV_ASSIGN_OR_RETURN(const std::size_t n, read_some(chunk, sizeof chunk, limit));
    if (n == 0) return all;
    all.append(chunk, n);
  }
}

Result<Reply> Connection::read_reply(std::chrono::milliseconds limit) {
  char chunk[8192];
  for (;;) {
    std::size_t consumed = 0;
    // Parsing comes before reading because pending_ may already hold a whole reply; waiting for
    // more bytes first could then run into the time limit.
    if (auto reply = parse_reply(pending_, &consumed)) {
      // The parsed reply owns copies of its text, so erasing its bytes here does not disturb it.
      pending_.erase(0, consumed);
      return *reply;
    }
    BV_ASSIGN_OR_RETURN(const std::size_t n, read_some(chunk, sizeof chunk, limit));
    if (n == 0) return error("connection closed before a whole reply: " + pending_);
    pending_.append(chunk, n);
  }
}

std::string request_text(std::string_view method, std::string_view target,
                         const devserver::Headers& headers, std::string_view body,
                         bool keep_alive) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  text += "Host: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  // POST and PUT state their length even when it is 0; other methods do so only when they carry a
  // body.
  if (!body.empty() || method == "POST" || method == "PUT")
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!keep_alive) text += "Connection: close\r\n";
  text += "\r\n";
  text += body;
  return text;
}

// An incomplete reply and a malformed one give the same empty result, so read_reply keeps reading
// in both cases until the peer closes or a wait times out.
std::optional<Reply> parse_reply(std::string_view bytes, std::size_t* consumed) {
  const std::size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::nullopt;
  std::string_view head = bytes.substr(0, head_end);
  const std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.1 200" is 12 characters long with the status at positions 9 to 11, so the size check
  // guarantees three characters for the conversion below.
  if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12) return std::nullopt;
  Reply reply;
  reply.status = std::stoi(std::string(status_line.substr(9, 3)));
  // Without a Content-Length the body is taken as empty, and whatever follows the head is left
  // unconsumed.
  std::size_t length = 0;
  head = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    // head was cut before the blank line, so its last header has no line break after it; npos then
    // empties head and ends the loop.
    head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string name(line.substr(0, colon));
    std::string value(trim(line.substr(colon + 1)));
    if (same_name(name, "Content-Length")) length = std::stoul(value);
    reply.headers.emplace_back(std::move(name), std::move(value));
  }
  // The four bytes are the blank-line separator. With head_end 40 and length 5 the body starts at
  // 44, and the reply is whole once 49 bytes are there.
  const std::size_t body_start = head_end + 4;
  if (bytes.size() < body_start + length) return std::nullopt;
  reply.body = std::string(bytes.substr(body_start, length));
  if (consumed != nullptr) *consumed = body_start + length;
  return reply;
}

Result<Reply> send(std::uint16_t port, std::string_view method, std::string_view target,
                   const devserver::Headers& headers, std::string_view body) {
  BV_ASSIGN_OR_RETURN(Connection connection, Connection::open(port));
  BV_TRY(connection.write(request_text(method, target, headers, body, false)));
  return connection.read_reply();
}

}  // namespace devserver_test
