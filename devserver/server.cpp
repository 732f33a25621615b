// The listener and its connections: one io_context on one thread, one
// coroutine per connection. A connection reads a whole request under its read
// deadline, records it, takes a queued answer for its route or asks the route
// table, waits the answer's delay and writes it; keep-alive connections then
// read the next request.
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/clock.h"
#include "core/http_client.h"
#include "core/thread_name.h"
#include "devserver/detail/routes.h"
#include "devserver/detail/store.h"
#include "devserver/detail/stt_session.h"
#include "devserver/devserver.h"

namespace devserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// How long a connection that was refused (413, 431, 400) may go on sending
// before it is closed, so the client reads the answer instead of a reset.
constexpr std::chrono::seconds drain_limit{2};
// A peer that does not take the answer within this time is dropped.
constexpr std::chrono::seconds write_limit{30};

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

Request to_record(const http::request<http::string_body>& message) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.path = request.target.substr(0, request.target.find('?'));
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.body = message.body();
  return request;
}

http::response<http::string_body> to_response(const Scripted& answer, unsigned version,
                                              bool keep_alive) {
  http::response<http::string_body> response;
  response.version(version);
  response.result(static_cast<unsigned>(answer.status));
  response.keep_alive(keep_alive);
  bool has_type = false;
  for (const auto& [name, value] : answer.headers) {
    if (equal_ignoring_case(name, "Content-Length")) continue;  // always the body's length
    if (equal_ignoring_case(name, "Content-Type")) has_type = true;
    response.insert(name, value);
  }
  if (!has_type) response.set(http::field::content_type, "application/json");
  response.body() = answer.body;
  response.prepare_payload();
  return response;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

std::optional<std::string> Request::query(std::string_view name) const {
  const std::size_t mark = target.find('?');
  if (mark == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(mark + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    const std::string key = detail::percent_decode(pair.substr(0, eq), true);
    if (key != name) continue;
    return eq == std::string_view::npos ? std::string{}
                                        : detail::percent_decode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

struct Server::Impl {
  Impl(Options opts, const core::clock::Clock& clock)
      : options(std::move(opts)),
        store(clock, detail::Lifetimes{options.access_token_lifetime.count(),
                                       options.refresh_token_lifetime.count()}) {}

  // Records the request and finds its answer: the oldest queued one for its
  // route, else the route table's.
  Scripted answer(const Request& request) {
    std::lock_guard lock(mutex);
    log.push_back(request);
    if (request.method == "POST" && request.path == stt_script_path) return script_stt(request);
    auto queued = scripts.find({request.method, request.path});
    if (queued != scripts.end() && !queued->second.empty()) {
      Scripted next = std::move(queued->second.front());
      queued->second.pop_front();
      return next;
    }
    detail::Context context{store, request, {}, base_url};
    try {
      return detail::dispatch(context);
    } catch (const std::exception& e) {
      return detail::error_reply(500, "internal_error", e.what());
    }
  }

  // The loopback control route of the speech-to-text stand-in.
  static constexpr std::string_view stt_script_path = "/__devserver/stt/script";
  Scripted script_stt(const Request& request) {
    auto script = SttScript::from_json(request.body);
    if (!script.has_value()) return detail::error_reply(400, "invalid_script", script.error());
    stt.set_script(std::move(*script));
    return detail::json_reply(200, nlohmann::ordered_json{{"ok", true}});
  }

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve(tcp::socket socket);
  asio::awaitable<void> refuse(beast::tcp_stream& stream, int status, unsigned version);
  asio::awaitable<void> write_streamed(beast::tcp_stream& stream, const Scripted& answer);

  const Options options;
  std::uint16_t port = 0;
  std::string base_url;

  // Set up by start(), torn down by stop() in this order: the acceptor belongs
  // to the io_context and must go first.
  std::unique_ptr<asio::io_context> io;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::thread thread;
  std::mutex stop_mutex;  // serialises stop()

  mutable std::mutex mutex;  // guards store, scripts and log
  detail::Store store;
  std::map<std::pair<std::string, std::string>, std::deque<Scripted>> scripts;
  std::vector<Request> log;
  SttStandIn stt;
};

asio::awaitable<void> Server::Impl::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(as_result);
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) {
      // Out of descriptors or similar: let connections finish before retrying.
      asio::steady_timer pause(acceptor->get_executor(), std::chrono::milliseconds(50));
      co_await pause.async_wait(as_result);
      continue;
    }
    asio::co_spawn(acceptor->get_executor(), serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> Server::Impl::refuse(beast::tcp_stream& stream, int status,
                                           unsigned version) {
  Scripted answer = detail::error_reply(status, "request_refused", "Request refused");
  auto response = to_response(answer, version, false);
  stream.expires_after(write_limit);
  co_await http::async_write(stream, response, as_result);
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  // Read and drop what the client still sends, until it closes or time is up.
  stream.expires_after(drain_limit);
  char sink[4096];
  for (;;) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), as_result);
    if (ec) break;
  }
}

// A streamed answer: the head, each piece after its delay, then the scripted
// end. The body is delimited by the connection's end, so nothing is reframed
// and every piece reaches the client as the bytes it holds.
asio::awaitable<void> Server::Impl::write_streamed(beast::tcp_stream& stream,
                                                   const Scripted& answer) {
  std::string head = "HTTP/1.1 " + core::http_client::status_text(answer.status) + "\r\n";
  if (head.find("<unknown status code>") != std::string::npos) {
    head = "HTTP/1.1 " + std::to_string(answer.status) + " Unknown\r\n";
  }
  bool has_type = false;
  for (const auto& [name, value] : answer.headers) {
    // A scripted Content-Length is sent as given (true or not); the body still
    // ends where the connection does.
    if (equal_ignoring_case(name, "Connection")) continue;
    if (equal_ignoring_case(name, "Content-Type")) has_type = true;
    head += name + ": " + value + "\r\n";
  }
  if (!has_type) head += "Content-Type: text/event-stream\r\n";
  head += "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
  tcp::socket& socket = stream.socket();
  stream.expires_never();
  auto [head_ec, head_n] = co_await asio::async_write(socket, asio::buffer(head), as_result);
  if (head_ec) co_return;
  socket.set_option(tcp::no_delay(true), head_ec);
  for (const Piece& piece : answer.stream) {
    if (piece.delay.count() > 0) {
      asio::steady_timer wait(socket.get_executor(), piece.delay);
      co_await wait.async_wait(as_result);
    }
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(piece.bytes), as_result);
    if (ec) co_return;
  }
  beast::error_code ignored;
  switch (answer.stream_end) {
    case StreamEnd::close:
      socket.shutdown(tcp::socket::shutdown_send, ignored);
      break;
    case StreamEnd::reset:
      socket.set_option(asio::socket_base::linger(true, 0), ignored);
      socket.close(ignored);
      break;
    case StreamEnd::stall: {
      // Read and drop until the client goes away (or the server stops).
      char sink[1024];
      for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), as_result);
        if (ec) break;
      }
      break;
    }
  }
}

asio::awaitable<void> Server::Impl::serve(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(
        static_cast<std::uint32_t>(std::min<std::size_t>(options.max_header_bytes, UINT32_MAX)));
    parser.body_limit(options.max_body_bytes);
    // One deadline for the whole request, so a client that trickles bytes is
    // dropped as surely as one that sends nothing.
    stream.expires_after(options.read_deadline);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, as_result);
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
      break;
    if (ec == http::error::body_limit) {
      co_await refuse(stream, 413, parser.get().version());
      break;
    }
    if (ec == http::error::header_limit) {
      co_await refuse(stream, 431, 11);
      break;
    }
    if (ec) {
      co_await refuse(stream, 400, 11);
      break;
    }
    stream.expires_never();

    const http::request<http::string_body> message = parser.release();
    const Request record = to_record(message);
    if (record.path == "/api/ai/stt/stream" && beast::websocket::is_upgrade(message)) {
      {
        std::lock_guard lock(mutex);
        log.push_back(record);
      }
      co_await detail::serve_stt(std::move(stream), message, stt, [this](std::string_view token) {
        std::lock_guard lock(mutex);
        return store.live_meeting_for_token(token);
      });
      co_return;
    }
    const Scripted answer_now = answer(record);
    if (answer_now.delay.count() > 0) {
      asio::steady_timer wait(stream.get_executor(), answer_now.delay);
      co_await wait.async_wait(as_result);
    }
    if (answer_now.is_streamed()) {
      co_await write_streamed(stream, answer_now);
      co_return;
    }
    bool keep_alive = message.keep_alive();
    auto response = to_response(answer_now, message.version(), keep_alive);
    keep_alive = response.keep_alive();  // a scripted "Connection: close" wins
    stream.expires_after(write_limit);
    auto [write_ec, written] = co_await http::async_write(stream, response, as_result);
    if (write_ec || !keep_alive) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

Result<std::unique_ptr<Server>> Server::start(Options options) {
  const core::clock::Clock& clock =
      options.clock != nullptr ? *options.clock : core::clock::system_clock();
  auto impl = std::make_unique<Impl>(std::move(options), clock);
  BV_TRY(impl->store.apply_seed(impl->options.seed.value_or(Seed::development())));

  impl->io = std::make_unique<asio::io_context>(1);
  impl->acceptor = std::make_unique<tcp::acceptor>(*impl->io);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), impl->options.port);
  beast::error_code ec;
  impl->acceptor->open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor->bind(endpoint, ec);
  if (!ec) impl->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return error("cannot listen on 127.0.0.1:" + std::to_string(impl->options.port) + ": " +
                 ec.message());
  impl->port = impl->acceptor->local_endpoint().port();
  impl->base_url = "http://127.0.0.1:" + std::to_string(impl->port);

  Impl* raw = impl.get();
  asio::co_spawn(*raw->io, raw->accept_loop(), asio::detached);
  raw->thread = core::thread_name::spawn("devserver-io", [raw] {
    for (;;) {
      try {
        raw->io->run();
        return;
      } catch (...) {
        // A handler that throws must not end the server; go on serving.
      }
    }
  });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const { return impl_->port; }

std::string Server::base_url() const { return impl_->base_url; }

void Server::stop() {
  std::lock_guard lock(impl_->stop_mutex);
  if (!impl_->io) return;
  impl_->io->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->acceptor.reset();
  // Destroying the io_context destroys every suspended connection coroutine,
  // which closes its socket.
  impl_->io.reset();
}

void Server::queue(std::string method, std::string path, Scripted answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{std::move(method), std::move(path)}].push_back(std::move(answer));
}

std::vector<Request> Server::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<Request> Server::requests_for(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Request> found;
  for (const Request& r : impl_->log)
    if (r.path == path) found.push_back(r);
  return found;
}

Status Server::add_user(User user) {
  std::lock_guard lock(impl_->mutex);
  return impl_->store.put_user(std::move(user));
}

Result<IssuedTokens> Server::issue_tokens(std::string_view user_id,
                                          std::chrono::seconds access_lifetime,
                                          std::chrono::seconds refresh_lifetime) {
  std::lock_guard lock(impl_->mutex);
  return impl_->store.issue_tokens(user_id, access_lifetime.count(), refresh_lifetime.count());
}

Result<std::string> Server::db_key(std::string_view user_id) const {
  std::lock_guard lock(impl_->mutex);
  const User* user = impl_->store.find_user(user_id);
  if (user == nullptr) return error("unknown user \"" + std::string(user_id) + "\"");
  return user->db_key;
}

SttStandIn& Server::stt() { return impl_->stt; }

std::optional<User> Server::user(std::string_view user_id) const {
  std::lock_guard lock(impl_->mutex);
  const User* user = impl_->store.find_user(user_id);
  if (user == nullptr) return std::nullopt;
  return *user;
}

}  // namespace devserver
