/*
 * Serves HTTP on the loopback interface with coroutines: one accept loop, and one coroutine for
 * each admitted connection. A connection reads a request head, checks its Host and method, gets a
 * Stream from the source on the blocking pool and writes it in parts, then repeats while the
 * connection is kept alive. All of them share one State through shared pointers, so they may
 * outlive the Route object. start() fills in the port and host before it spawns the loop, which is
 * why these are read without a lock. stop() closes only the acceptor, and that ends the loop.
 */
#include "lumivar/files/media_route.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <mutex>
#include <utility>
#include <vector>

#include "core/blocking_pool.h"
#include "core/runtime.h"
#include "logging/logging.h"
#include "lumivar/files/detail/log_tag.h"

namespace lumivar::media {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using platform::desktop::SchemeRequest;
using platform::desktop::SchemeResponse;

// Completes with a tuple whose first element is the error code instead of throwing, so each await
// below must test that code itself.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t head_limit = 8 * 1024;
// Pauses after failed accepts in a row: 50, 100, 200, 400, 800, 1600, then 2000 ms each time. A
// successful accept starts again at 50.
constexpr std::chrono::milliseconds first_retry{50};
constexpr std::chrono::milliseconds last_retry{2'000};

}  // namespace

struct Route::State {
  RouteOptions options;
  // Once the loop runs, used only on its own strand; stop() posts the close there for that reason.
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::string host;  // "127.0.0.1:<port>", the one Host a request may name
  // Changed from several strands, hence atomic. It briefly counts a connection that is about to be
  // turned away.
  std::atomic<std::size_t> connections{0};
  std::mutex stop_mutex;  // serialises stop() with itself

  State(RouteOptions opts, asio::any_io_executor executor)
      : options(std::move(opts)), acceptor(std::move(executor)) {}
};

namespace {

// Gives back the connection's place, which the accept loop took, when it ends.
struct Held {
  explicit Held(std::shared_ptr<Route::State> s) : state(std::move(s)) {}
  ~Held() { state->connections.fetch_sub(1); }
  // A copy would give the same place back twice and let in more connections than the limit.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  std::shared_ptr<Route::State> state;
};

// What the route's source answers for one request head that passed the
// route's checks.
asio::awaitable<Stream> stream_for(const std::shared_ptr<Route::State>& state,
                                   const http::request<http::empty_body>& head) {
  SchemeRequest request;
  const std::string_view target(head.target().data(), head.target().size());
  request.uri = "lumivar-media://localhost";
  request.uri += target.starts_with('/') ? target : std::string_view();
  request.method = std::string(head.method_string());
  for (const auto& field : head) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  // The closure owns the source and the request, so the work on the pool refers to nothing in this
  // coroutine's frame.
  auto serve = [source = state->options.source, request = std::move(request)] {
    return source(request);
  };
  Result<Stream> served = co_await core::async::run_blocking(std::move(serve), "media route: ");
  // The source returns a plain Stream, refusals included, so an error here means that the call
  // itself did not complete.
  if (!served.has_value()) {
    logging::write("{} {}", lumivar::files::detail::log_tag, served.error());
    Stream failed;
    failed.head.status = 500;
    co_return failed;
  }
  co_return std::move(*served);
}

// Writes the head, then the body in parts; false when the connection is done
// for (a failed write, or a part that could not be read after the head went).
asio::awaitable<bool> send(const std::shared_ptr<Route::State>& state, beast::tcp_stream& stream,
                           Stream answer, bool with_body, bool keep_alive) {
  // 11 is Beast's notation for HTTP/1.1.
  http::response<http::buffer_body> response{static_cast<http::status>(answer.head.status), 11};
  bool has_length = false;
  for (const auto& [name, value] : answer.head.headers) {
    response.insert(name, value);
    has_length = has_length || beast::iequals(name, "Content-Length");
  }
  std::vector<std::uint8_t>& own = answer.head.body;
  // Answers without a length of their own, such as 404 or 421, get the size of their body. Without
  // it a client on a kept connection couldn't tell where the answer ends. A HEAD answer keeps the
  // length a GET would have.
  if (!has_length) response.set(http::field::content_length, std::to_string(own.size()));
  response.keep_alive(keep_alive);
  const bool from_file = with_body && answer.file != nullptr && answer.length > 0;
  const bool from_head = with_body && answer.file == nullptr && !own.empty();
  response.body().data = nullptr;
  response.body().size = 0;
  // `more` with no data tells the serializer that a body follows the head. For HEAD it must be
  // false, as nothing is written after the head.
  response.body().more = from_file || from_head;
  http::response_serializer<http::buffer_body> serializer{response};
  stream.expires_after(state->options.write_deadline);
  auto [head_failed, head_written] = co_await http::async_write_header(stream, serializer, nothrow);
  (void)head_written;
  if (head_failed) co_return false;
  if (!from_file && !from_head) co_return true;

  std::vector<std::uint8_t> part;
  std::uint64_t offset = answer.start;
  // Read before the loop moves `own` away. A body from the head goes out as a single part, so that
  // move happens once.
  std::uint64_t left = from_head ? own.size() : answer.length;
  // Three views of the progress move together: a 10 MiB file goes out as 4, 4 and 2 MiB, with
  // `more` true, true and false. The next part is read only after the last one is written, which
  // bounds the memory used.
  while (left > 0) {
    if (from_head) {
      part = std::move(own);
    } else {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, max_response_bytes));
      auto read = [file = answer.file, offset, count] {
        return read_span(file->get(), offset, count);
      };
      Result<std::vector<std::uint8_t>> got =
          co_await core::async::run_blocking(std::move(read), "media route: ");
      // An empty read means the file shrank after its length was sent. Going on would never lower
      // `left`, and the loop would not end.
      if (!got.has_value() || got->empty()) {
        // The head promised more: the peer learns of the failure by the close.
        logging::write("{} media read failed: {}", lumivar::files::detail::log_tag,
                       got.has_value() ? "the file ended early" : got.error());
        co_return false;
      }
      part = std::move(*got);
    }
    left -= std::min<std::uint64_t>(left, part.size());
    offset += part.size();
    // The serializer keeps a bare pointer into `part`, so `part` must not change until the write
    // below completes.
    response.body().data = part.data();
    response.body().size = part.size();
    response.body().more = left > 0;
    // Each part gets a fresh deadline, so a long file isn't cut off while its peer keeps reading.
    stream.expires_after(state->options.write_deadline);
    auto [failed, written] = co_await http::async_write(stream, serializer, nothrow);
    (void)written;
    // need_buffer is how Beast says that it has used up this part and `more` promised another, so
    // it isn't a failure.
    if (failed && failed != http::error::need_buffer) co_return false;
  }
  co_return true;
}

asio::awaitable<void> serve_connection(std::shared_ptr<Route::State> state, tcp::socket socket) {
  // Declared before the stream and so destroyed after it: the place is free only once the socket
  // is closed.
  const Held held(state);
  beast::tcp_stream stream(std::move(socket));
  // Lives across requests, because a read may already have taken in the start of the next one. The
  // parser can't be reused and is made anew each time.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(head_limit);
    stream.expires_after(state->options.head_deadline);
    auto [read_failed, read_bytes] = co_await http::async_read(stream, buffer, parser, nothrow);
    (void)read_bytes;
    if (read_failed) break;  // closed, timed out, too large, or carrying a body
    const http::request<http::empty_body>& head = parser.get();
    Stream answer;
    bool keep_alive = head.keep_alive();
    const auto hosts = head.equal_range(http::field::host);
    // Two Host fields are refused even if the first one matches, since it would be unclear which
    // counts. This test also keeps the next line from reading a field that isn't there.
    const bool one_host = std::distance(hosts.first, hosts.second) == 1;
    if (!one_host || hosts.first->value() != state->host) {
      answer.head.status = 421;
      keep_alive = false;
    } else if (head.method() != http::verb::get && head.method() != http::verb::head) {
      answer.head.status = 405;
      answer.head.headers = {{"Allow", "GET, HEAD"}};
      keep_alive = false;
    } else {
      answer = co_await stream_for(state, head);
    }
    const bool with_body = head.method() != http::verb::head;
    if (!co_await send(state, stream, std::move(answer), with_body, keep_alive) || !keep_alive) {
      break;
    }
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

// Runs on the acceptor's strand, where stop() closes it; each connection gets
// a strand of its own, which its socket, its deadlines and its coroutine share.
asio::awaitable<void> accept_loop(std::shared_ptr<Route::State> state) {
  std::chrono::milliseconds retry = first_retry;
  for (;;) {
    asio::any_io_executor home = core::async::runtime().make_strand();
    auto [failed, socket] = co_await state->acceptor.async_accept(home, nothrow);
    // Tested before the error: closing the acceptor also makes the accept fail, and that must end
    // the loop and not be retried. If stop() comes during the pause below, the next accept fails
    // at once and ends here.
    if (!state->acceptor.is_open()) co_return;
    if (failed) {
      logging::write("{} media route accept failed: {}; retrying in {} ms",
                     lumivar::files::detail::log_tag, failed.message(), retry.count());
      asio::steady_timer pause(co_await asio::this_coro::executor, retry);
      co_await pause.async_wait(nothrow);
      retry = std::min(retry * 2, last_retry);
      continue;
    }
    retry = first_retry;
    // fetch_add returns the count before this connection. With a limit of 16, a result of 15
    // admits the sixteenth, and 16 is turned away and its place given back. For an admitted
    // connection, Held in serve_connection() gives it back.
    if (state->connections.fetch_add(1) >= state->options.connection_limit) {
      state->connections.fetch_sub(1);
      beast::error_code ignored;
      socket.close(ignored);
      continue;
    }
    asio::co_spawn(home, serve_connection(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

Result<std::shared_ptr<Route>> Route::start(RouteOptions options) {
  auto state = std::make_shared<State>(std::move(options), core::async::runtime().make_strand());
  beast::error_code failed;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), state->options.port);
  // Asio opens its sockets close-on-exec.
  state->acceptor.open(endpoint.protocol(), failed);
  // Each step runs only if those before it worked, so `failed` still holds the first error when it
  // is reported.
  if (!failed) state->acceptor.bind(endpoint, failed);
  if (!failed) state->acceptor.listen(asio::socket_base::max_listen_connections, failed);
  if (failed) return error(fmt::format("cannot listen on 127.0.0.1: {}", failed.message()));
  // Asked of the socket, because with port 0 the system picks the number. The Host check compares
  // with this real port.
  state->port = state->acceptor.local_endpoint().port();
  state->host = fmt::format("127.0.0.1:{}", state->port);
  asio::co_spawn(state->acceptor.get_executor(), accept_loop(state), asio::detached);
  return std::shared_ptr<Route>(new Route(std::move(state)));
}

Route::Route(std::shared_ptr<State> state) : state_(std::move(state)) {}

Route::~Route() { stop(); }

std::uint16_t Route::port() const { return state_->port; }

std::string Route::origin() const { return "http://" + state_->host; }

std::size_t Route::open_connections() const { return state_->connections.load(); }

// Returns before the acceptor is closed, so a connection may still be accepted for a moment. The
// posted closure holds the state, which lets the destructor call this. A second call finds the
// acceptor closed and changes nothing.
void Route::stop() {
  const std::lock_guard lock(state_->stop_mutex);
  // Closed on the acceptor's strand, where the accept loop waits.
  asio::post(state_->acceptor.get_executor(), [state = state_] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
  });
}

}  // namespace lumivar::media
