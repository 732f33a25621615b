/*
 * Serves files and a token-checked WebSocket from one I/O thread and turns page invokes into tasks
 * for the main thread. Each accepted socket becomes a Session, kept alive by the shared pointers
 * in its pending handlers. Replies, channels and events go through a Link, which refers to the
 * Session weakly and posts frames to its strand, so they can outlive the connection. Where both
 * locks are held at once, the server's mutex is taken before the link's. stop() cuts the links,
 * closes the sockets and joins the thread.
 */
#include "platform/test_transport/server.h"

#include <fcntl.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/json.h"
#include "core/thread_name.h"
#include "platform/desktop/page_subscriptions.h"

namespace platform::test_transport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr std::string_view loop_ended_text = "the main loop has ended";

// Folds the differences of all bytes into diff instead of returning at the first mismatch, so the
// time taken does not tell how many leading characters were right. Only a different length returns
// early.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = static_cast<unsigned char>(
        diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

// Gives the text as a complete JSON string, quotes included, because the frame builders paste the
// result directly after a colon.
std::string json_string(std::string_view text) {
  std::string out;
  core::json::append_string(out, text);
  return out;
}

class Session;

// The way from any thread to one connection's write queue. Emptied when the
// connection closes or the server stops, after which sends are dropped.
struct Link {
  // Guards session. send() holds it while posting, so remove_link() and stop() cannot cut the link
  // halfway through a send.
  std::mutex mutex;
  std::weak_ptr<Session> session;
  // Written in greet() before add_link() publishes the link and not changed afterwards, so
  // deliver_event() can read it without the mutex.
  std::string label;
  // What the page listens to: one connection is one document, so a reloaded page
  // comes back on a new link that listens to nothing.
  const std::shared_ptr<platform::desktop::PageSubscriptions> subscriptions =
      std::make_shared<platform::desktop::PageSubscriptions>();

  // False, dropping the frame, once the connection is gone.
  bool send(std::string frame);
};

// What the main thread runs: kept apart from the server so that late tasks keep
// only these alive.
struct Callbacks {
  std::function<bool(std::function<void()>)> post_to_main;
  platform::desktop::InvokeHandler handler;
};

// Answers one invoke at most once: the first json(), bytes() or reject() wins and later ones are
// dropped. For id 7, json("[1]") sends {"t":"reply","id":7,"ok":true,"json":[1]}, so json_text
// must already be valid JSON.
class ReplyToPage final : public platform::desktop::Reply {
 public:
  ReplyToPage(std::shared_ptr<Link> link, std::uint64_t id) : link_(std::move(link)), id_(id) {}

  void json(std::string json_text) override { finish(R"("ok":true,"json":)" + json_text); }
  void bytes(std::vector<std::uint8_t> body) override {
    finish(R"("ok":true,"b64":)" + json_string(core::encoding::base64_encode(body)));
  }
  void reject(std::string text) override { finish(R"("ok":false,"error":)" + json_string(text)); }

 private:
  void finish(const std::string& rest) {
    // exchange() sets the flag and reads its old value in one step, so of two threads answering
    // together just one gets past this line.
    if (answered_.exchange(true)) return;
    link_->send(R"({"t":"reply","id":)" + std::to_string(id_) + "," + rest + "}");
  }

  std::shared_ptr<Link> link_;
  std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

// Sends numbered messages for one channel of a page, counting from 0. The data field is a JSON
// string for both kinds: send_json("[1]") as the first message on channel 3 gives
// {"t":"ch","id":3,"index":0,"kind":"json","data":"[1]"}, and the page has to parse data once
// more.
class ChannelToPage final : public platform::desktop::Channel {
 public:
  ChannelToPage(std::shared_ptr<Link> link, std::uint64_t id) : link_(std::move(link)), id_(id) {}

  std::uint64_t id() const override { return id_; }
  bool send_json(std::string json_text) override { return send("json", json_text); }
  bool send_bytes(std::vector<std::uint8_t> bytes) override {
    return send("bytes", core::encoding::base64_encode(bytes));
  }

 private:
  bool send(std::string_view kind, std::string_view data) {
    // The index is taken and the frame queued under one lock, so indices reach the
    // page in order whichever threads send.
    const std::lock_guard lock(mutex_);
    std::string frame = R"({"t":"ch","id":)" + std::to_string(id_) + R"(,"index":)" +
                        std::to_string(next_index_++) + R"(,"kind":")" + std::string(kind) +
                        R"(","data":)" + json_string(data) + "}";
    return link_->send(std::move(frame));
  }

  std::shared_ptr<Link> link_;
  std::uint64_t id_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;
};

std::string_view content_type(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".wasm") return "application/wasm";
  return "application/octet-stream";
}

// The file under `root` that a GET target names, or none for anything outside it.
std::optional<std::filesystem::path> file_for(const std::filesystem::path& root,
                                              std::string_view target) {
  // Cuts off the query and fragment, so "/app.js?v=2" becomes "/app.js". With neither present the
  // search gives npos, and substr() keeps the whole target.
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/') return std::nullopt;
  std::string relative(target.substr(1));
  if (relative.empty()) relative = "index.html";
  const std::filesystem::path path(relative);
  // The target "//etc/x" leaves "/etc/x" once its first slash is removed, and `root / path` would
  // discard root for an absolute path.
  if (path.has_root_path()) return std::nullopt;
  for (const auto& part : path) {
    // Dot segments are refused rather than resolved, so "/a/../b.js" names no file even though it
    // would end up under root.
    if (part == ".." || part == ".") return std::nullopt;
  }
  return root / path;
}

// What the I/O thread works on. token, port, static_root and callbacks are set before that thread
// starts and only read afterwards, so they need no lock. io is declared before the acceptor
// because the acceptor is built on it and must be destroyed first.
struct ServerState {
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::string token;
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> static_root;
  std::shared_ptr<Callbacks> callbacks;
  std::thread thread;

  std::mutex mutex;  // guards links and stopped
  std::vector<std::shared_ptr<Link>> links;
  std::vector<std::weak_ptr<Session>> sessions;  // every connection, for stop()
  bool stopped = false;

  void accept();
  bool add_link(const std::shared_ptr<Link>& link, const std::shared_ptr<Session>& session);
  void remove_link(const std::shared_ptr<Link>& link);
};

// One connection, which begins as HTTP and may turn into a WebSocket. Its queue and flags have no
// lock: other threads reach them only by posting to executor().
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ServerState* server)
      : stream_(std::move(socket)), executor_(stream_.get_executor()), server_(server) {}

  void start() { read_request(); }

  // Drops the frame before an upgrade or once closing has begun. A write starts only if the queue
  // was empty, because Beast allows one async_write at a time on a stream; otherwise the handler
  // in write_next() picks the frame up after those ahead of it.
  void enqueue(std::string frame) {
    if (!ws_ || closing_) return;
    queue_.push_back(std::move(frame));
    if (queue_.size() == 1) write_next();
  }

  // Closes the socket, which ends every pending operation of this connection.
  void shut() {
    beast::error_code ignored;
    closing_ = true;
    if (ws_) {
      beast::get_lowest_layer(*ws_).socket().close(ignored);
    } else {
      stream_.socket().close(ignored);
    }
  }

  // The connection's strand; fixed at construction, so any thread may read it.
  const net::any_io_executor& executor() const { return executor_; }

 private:
  void read_request() {
    // A parser reads a single message, so every request on a kept-alive connection needs a new
    // one. buffer_ is kept, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(1U << 20);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  void on_request(beast::error_code ec) {
    // Starting no further read lets go of the session: with no pending handler holding it, it is
    // destroyed and its socket closes.
    if (ec) return;
    http::request<http::string_body> request = parser_->release();
    if (websocket::is_upgrade(request)) {
      // The TCP stream moves into ws_, which from here on also tells shut() which object owns the
      // socket.
      ws_.emplace(std::move(stream_));
      // A message larger than 16 MiB fails the read and so ends the connection in on_frame().
      ws_->read_message_max(16U << 20);
      ws_->async_accept(request, [self = shared_from_this()](beast::error_code accept_error) {
        if (!accept_error) self->read_frame();
      });
      return;
    }
    serve_file(request);
  }

  void serve_file(const http::request<http::string_body>& request) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(request.version());
    response->keep_alive(request.keep_alive());
    std::optional<std::filesystem::path> path;
    // Without a folder, or for a method other than GET, path stays empty and the request gets the
    // 404 below.
    if (server_->static_root && request.method() == http::verb::get) {
      path = file_for(*server_->static_root, request.target());
    }
    std::ifstream in;
    if (path) in.open(*path, std::ios::binary);
    // Opening a directory as a stream can succeed on Linux, so the regular-file check is what
    // turns a directory into a 404.
    if (path && in && std::filesystem::is_regular_file(*path)) {
      response->result(http::status::ok);
      response->set(http::field::content_type, content_type(*path));
      response->body().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      response->result(http::status::not_found);
      response->set(http::field::content_type, "text/plain; charset=utf-8");
      response->body() = "not found";
    }
    response->set(http::field::cache_control, "no-store");
    // Derives Content-Length from the body, so it has to come after the body is filled in.
    response->prepare_payload();
    // async_write() only refers to the message, so the handler holds response to keep it alive
    // until the write ends. The next request is read only after that, which keeps responses in
    // request order.
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (!ec && response->keep_alive()) self->read_request();
                      });
  }

  void read_frame() {
    ws_->async_read(frame_buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_frame(ec);
    });
  }

  void on_frame(beast::error_code ec) {
    if (ec) {
      // link_ is still null if the page left before its hello was accepted. Removing the link
      // makes later replies and channel sends return false instead of reaching this session.
      if (link_) server_->remove_link(link_);
      return;
    }
    std::string text = beast::buffers_to_string(frame_buffer_.data());
    // The text has been copied out by now. Without this the next frame would be appended to the
    // current one.
    frame_buffer_.consume(frame_buffer_.size());
    // A binary frame counts as a failed hello when it comes first; after the hello it is skipped
    // and reading goes on.
    if (!ws_->got_text()) {
      if (!link_) return refuse();
      return read_frame();
    }
    if (!link_) {
      if (!greet(text)) return refuse();
    } else {
      handle(text);
    }
    read_frame();
  }

  // Accepts the page only if every hello field and the token check out and the server has not
  // stopped. link_ is set last, so on_frame() passes frames to handle() only for a link that
  // add_link() has registered.
  bool greet(std::string_view text) {
    auto document = core::json::parse(text);
    if (!document) return false;
    const core::json::Value frame = document->root();
    const auto t = frame.find("t");
    const auto token = frame.find("token");
    const auto label = frame.find("label");
    if (!t || t->as_string() != "hello" || !token || token->kind() != core::json::Kind::string ||
        !label || label->kind() != core::json::Kind::string || label->as_string().empty()) {
      return false;
    }
    if (!same_token(token->as_string(), server_->token)) return false;
    auto link = std::make_shared<Link>();
    link->label = std::string(label->as_string());
    if (!server_->add_link(link, shared_from_this())) return false;
    link_ = std::move(link);
    return true;
  }

  // closing_ makes enqueue() drop later frames. on_frame() starts no new read after this, so the
  // session ends once the close handler has run.
  void refuse() {
    closing_ = true;
    queue_.clear();
    ws_->async_close(websocket::close_code::policy_error,
                     [self = shared_from_this()](beast::error_code) {});
  }

  void handle(std::string_view text) {
    auto document = core::json::parse(text);
    if (!document) return;
    const core::json::Value frame = document->root();
    const auto t = frame.find("t");
    const auto id = frame.find("id");
    // Without an unsigned id no reply could be matched to the call, so the frame is dropped
    // without an answer. Problems found after this point are reported through reply.
    if (!t || t->as_string() != "invoke" || !id ||
        id->kind() != core::json::Kind::unsigned_integer) {
      return;
    }
    auto reply = std::make_shared<ReplyToPage>(link_, id->as_unsigned());
    const auto cmd = frame.find("cmd");
    if (!cmd || cmd->kind() != core::json::Kind::string) {
      reply->reject("malformed invoke: cmd is not a string");
      return;
    }
    const auto args = frame.find("args");
    // The handler takes its arguments as JSON text, and a call without args gets an empty object
    // rather than an empty payload.
    std::string args_json = args ? args->raw().dump() : std::string("{}");
    std::string command(cmd->as_string());
    std::shared_ptr<Callbacks> callbacks = server_->callbacks;

    platform::desktop::Invocation call;
    call.command = command;
    call.payload = std::move(args_json);
    call.webview_label = link_->label;
    call.window_label = link_->label;
    // The channel holds the link and not the session, so a channel the handler keeps does not keep
    // a closed connection alive.
    call.open_channel = [link = link_](std::uint64_t channel_id) {
      return std::shared_ptr<platform::desktop::Channel>(
          std::make_shared<ChannelToPage>(link, channel_id));
    };
    call.subscriptions = link_->subscriptions;
    std::function<void()> task = [callbacks, reply, call = std::move(call)]() mutable {
      // call is moved into the handler below, so the name is saved first for the refusal message.
      // The move also means that the task is good for one run.
      std::string name = call.command;
      // A false result means that no handler took the command. If the handler had answered before
      // returning false, this reject() would have no effect.
      if (!callbacks->handler || !callbacks->handler(std::move(call), reply)) {
        reply->reject("Command " + name + " not found");
      }
    };
    // reply is shared with the task and not moved into it, so the page still gets an answer when
    // the post is refused.
    if (!callbacks->post_to_main || !callbacks->post_to_main(std::move(task))) {
      reply->reject(std::string(loop_ended_text));
    }
  }

  void write_next() {
    ws_->text(true);
    // net::buffer() only points at the front string, so the string stays queued until the write
    // completes. push_back() on a deque does not move existing elements, so frames may be added
    // meanwhile.
    ws_->async_write(net::buffer(queue_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) {
                         self->queue_.clear();
                         return;
                       }
                       self->queue_.pop_front();
                       if (!self->queue_.empty()) self->write_next();
                     });
  }

  beast::tcp_stream stream_;
  // Copied because an upgrade moves stream_ away. It must stay declared after stream_, from which
  // the constructor reads it.
  const net::any_io_executor executor_;
  ServerState* server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<websocket::stream<beast::tcp_stream>> ws_;
  beast::flat_buffer frame_buffer_;
  std::shared_ptr<Link> link_;  // set once the hello was accepted
  std::deque<std::string> queue_;
  bool closing_ = false;
};

// The posted task holds a strong pointer, so the session lives until the frame reaches enqueue().
// True means that the frame was posted, not that the page received it: enqueue() may still drop
// it.
bool Link::send(std::string frame) {
  const std::lock_guard lock(mutex);
  std::shared_ptr<Session> target = session.lock();
  if (!target) return false;
  // Posts from one link are made under its lock, so the strand runs them in order.
  net::post(target->executor(),
            [target, frame = std::move(frame)]() mutable { target->enqueue(std::move(frame)); });
  return true;
}

// Takes one connection and then calls itself for the next. An error, such as the one caused by
// stop() closing the acceptor, ends this chain. Each socket gets its own strand.
void ServerState::accept() {
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    (void)::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);  // not for the web processes
    auto session = std::make_shared<Session>(std::move(socket), this);
    {
      const std::lock_guard lock(mutex);
      // Checked under the lock with which stop() takes the session list: a connection is either in
      // that list and gets closed there, or is dropped here.
      if (stopped) return;
      // Ended sessions are cleared out at each new connection, so the list does not keep growing
      // over a long run.
      std::erase_if(sessions, [](const auto& s) { return s.expired(); });
      sessions.push_back(session);
    }
    session->start();
    accept();
  });
}

bool ServerState::add_link(const std::shared_ptr<Link>& link,
                           const std::shared_ptr<Session>& session) {
  const std::lock_guard lock(mutex);
  // stop() sets this flag and empties links under the same lock, so a link added here is one that
  // stop() will still cut.
  if (stopped) return false;
  {
    const std::lock_guard link_lock(link->mutex);
    link->session = session;
  }
  links.push_back(link);
  return true;
}

// Takes the link off the list first, then empties it. A deliver_event() that copied the list
// earlier may still call send() on it, which then finds no session and drops the frame.
void ServerState::remove_link(const std::shared_ptr<Link>& link) {
  {
    const std::lock_guard lock(mutex);
    std::erase(links, link);
  }
  const std::lock_guard link_lock(link->mutex);
  link->session.reset();
}

}  // namespace

struct Server::Impl : ServerState {};

// Does everything that can fail with an error result before spawning the thread, so a failed start
// leaves no thread behind. The listener is already open when the server is returned, so a page can
// connect at once.
Result<std::unique_ptr<Server>> Server::start(Options options) {
  BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> secret, core::crypto::random_bytes(16));
  auto impl = std::make_shared<Impl>();
  impl->token = core::encoding::hex_encode(secret);
  impl->static_root = std::move(options.static_root);
  impl->callbacks = std::make_shared<Callbacks>(
      Callbacks{std::move(options.post_to_main), std::move(options.handler)});
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // Child processes would otherwise inherit the listener and could keep the port in use after this
  // server closes it.
  if (!ec) (void)::fcntl(impl->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  // Each step runs only while ec is clear, so the error reported below is that of the first step
  // that failed.
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    return error("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                 ec.message());
  // With port 0 the system picks one, so the real number is read back from the bound socket.
  impl->port = impl->acceptor.local_endpoint(ec).port();
  // Must come before the thread starts: run() returns at once when the io_context has no pending
  // work.
  impl->accept();
  impl->thread = core::thread_name::spawn("test-transport", [raw = impl.get()] { raw->io.run(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

std::uint16_t Server::port() const { return impl_->port; }

const std::string& Server::token() const { return impl_->token; }

// Works on a copy of the link list, so the server's mutex is not held while frames are posted. A
// connection that closes in between only makes its send() return false.
void Server::deliver_event(std::string_view name, std::string_view payload_json,
                           std::optional<std::string_view> target) {
  std::vector<std::shared_ptr<Link>> links;
  {
    const std::lock_guard lock(impl_->mutex);
    links = impl_->links;
  }
  // The payload goes in as JSON and not as a quoted string: the name "tick" with the payload 1
  // gives {"t":"event","event":"tick","payload":1}.
  const std::string frame = R"({"t":"event","event":)" + json_string(name) + R"(,"payload":)" +
                            std::string(payload_json) + "}";
  for (const auto& link : links) {
    if (target && link->label != *target) continue;
    if (link->subscriptions->listens(name)) link->send(frame);
  }
}

void Server::stop() {
  std::vector<std::shared_ptr<Link>> links;
  std::vector<std::weak_ptr<Session>> sessions;
  {
    // The flag and both lists change under one lock, and the loops below then work on the local
    // copies without it.
    const std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
    links.swap(impl_->links);
    sessions.swap(impl_->sessions);
  }
  // No send reaches a connection from now on.
  for (const auto& link : links) {
    const std::lock_guard link_lock(link->mutex);
    link->session.reset();
  }
  // Closing the listener and every socket ends all pending work, so the thread's
  // run() returns.
  net::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  // This list also covers connections without a link, such as plain HTTP ones and those still
  // waiting for their hello. Each socket is closed on its own strand, so the close does not
  // overlap with that connection's handlers.
  for (const auto& weak : sessions) {
    if (auto session = weak.lock()) {
      net::post(session->executor(), [session] { session->shut(); });
    }
  }
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace platform::test_transport
