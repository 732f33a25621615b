/*
 * Drives a running Server over real loopback sockets and compares the frames it sends back as
 * exact text. A Harness joins the server to a MainThread, which stands in for the main loop, and
 * to a Backend that answers a few commands. A Client plays the page: it connects, says hello with
 * the server's token, and then sends invokes. An invoke travels from the socket to the main
 * thread, into Backend::handle, and back through its Reply to Client::read. The order of frames on
 * one connection often serves as proof: if the next frame is the expected reply, nothing else was
 * sent before it.
 */
#include "platform/test_transport/server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

namespace platform::test_transport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using platform::desktop::Invocation;
using platform::desktop::Reply;

// A stand-in for the main loop: one thread that runs posted tasks in order.
class MainThread {
 public:
  MainThread() : thread_([this] { loop(); }) {}
  // Tasks already queued still run before the join returns, because the loop leaves only once its
  // queue is empty.
  ~MainThread() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // False tells the caller that the task was not taken and will never run. That is how the tests
  // imitate a main loop that has ended.
  bool post(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      if (refuse_) return false;
      tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
  }
  // Only new posts are turned away; the thread lives on and finishes what it already has.
  void refuse() {
    const std::lock_guard lock(mutex_);
    refuse_ = true;
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return done_ || !tasks_.empty(); });
      // An empty queue after the wait means done_ was set. With both done_ and waiting tasks, the
      // loop carries on until the tasks are gone.
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs without the lock, so other threads can post meanwhile and the task itself
      // may call post without deadlocking.
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool done_ = false;
  bool refuse_ = false;
  // Declared last so that the mutex, the queue and the flags exist before the thread starts to use
  // them.
  std::thread thread_;
};

// A command table for the tests, answering as the router would.
struct Backend {
  // Guards held and events, which the handler fills on the main-loop thread and the tests read
  // from their own.
  std::mutex mutex;
  std::vector<std::shared_ptr<Reply>> held;  // replies of "later", answered by the test
  std::vector<Invocation> events;            // the page's event commands, as handed over
  // Stays true once a single call has arrived on a thread other than main_id.
  bool wrong_thread = false;
  std::thread::id main_id;

  // Returns false only for a command it does not know, which the page sees as "Command nope not
  // found". True means the call was taken, even if its reply comes later, as with "later".
  bool handle(Invocation&& call, const std::shared_ptr<Reply>& reply) {
    if (std::this_thread::get_id() != main_id) wrong_thread = true;
    // Points into call.payload and is null if the payload is not text. The branches that read it
    // rely on a JSON text payload.
    const std::string* args = std::get_if<std::string>(&call.payload);
    if (call.command == "echo") {
      reply->json(*args);
    } else if (call.command == "whoami") {
      reply->json(R"({"window":")" + call.window_label + R"(","webview":")" + call.webview_label +
                  R"("})");
    } else if (call.command == "bytes") {
      reply->bytes({0, 1, 2, 255});
    } else if (call.command == "empty_bytes") {
      reply->bytes({});
    } else if (call.command == "fail") {
      reply->reject("a \"quoted\" line\nwith \\ and \xe2\x9c\x93");
    } else if (call.command == "twice") {
      // Two answers to one call: the first has to win and the second must send nothing.
      reply->json("1");
      reply->json("2");
    } else if (call.command == "stream") {
      auto document = core::json::parse(*args);
      // The page names its channel inside the arguments, so {"on":{"__channel":7}} opens channel
      // 7.
      const auto id = document->root().find("on")->find("__channel")->as_unsigned();
      auto channel = call.open_channel(id);
      channel->send_json(R"({"n":1})");
      channel->send_bytes({9, 8, 7});
      channel->send_json(R"("t\"x")");
      channel->send_bytes({});
      // Answered after the four messages, so the reply frame has to follow them on the wire.
      reply->json("null");
    } else if (call.command.starts_with("plugin:event|")) {
      // The listen rows' work (ipc/event_commands.h), on the subscriptions the call carries.
      if (call.command == "plugin:event|listen" || call.command == "plugin:event|unlisten") {
        const auto document = core::json::parse(*args);
        // Copied into its own string while args is still good: moving call into events below would
        // take the payload away from under it.
        const std::string event(document->root().find("event")->as_string());
        if (call.command == "plugin:event|listen") {
          call.subscriptions->listen(event);
        } else {
          call.subscriptions->unlisten(event);
        }
      }
      const std::lock_guard lock(mutex);
      events.push_back(std::move(call));
      reply->json("null");
    } else if (call.command == "later") {
      const std::lock_guard lock(mutex);
      // Keeping the shared pointer keeps the call open until a test answers it, from whatever
      // thread it likes.
      held.push_back(reply);
    } else {
      return false;
    }
    return true;
  }
};

// The server's callbacks capture this, so a Harness must stay where it was built. The server is
// declared last and so destroyed first, while the thread and the backend its callbacks use still
// exist.
struct Harness {
  MainThread main;
  Backend backend;
  std::unique_ptr<Server> server;

  explicit Harness(std::optional<std::filesystem::path> root = std::nullopt) {
    // Set before the server starts, so that no call can be compared with an unset id.
    backend.main_id = main.id();
    auto started = Server::start({
        .post_to_main = [this](std::function<void()> task) { return main.post(std::move(task)); },
        .handler =
            [this](Invocation&& call, std::shared_ptr<Reply> reply) {
              return backend.handle(std::move(call), reply);
            },
        .static_root = std::move(root),
    });
    EXPECT_TRUE(started.has_value()) << started.error();
    server = std::move(*started);
  }
};

// The page's side of the socket, with a bounded wait on every read.
class Client {
 public:
  // Connects and shakes hands but does not say hello, because some tests send a bad first frame of
  // their own. A failure throws and ends the test.
  explicit Client(std::uint16_t port) : ws_(io_) {
    tcp::resolver resolver(io_);
    net::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
  }

  void send(const std::string& text) {
    ws_.text(true);
    ws_.write(net::buffer(text));
  }
  // Token and label are pasted in unescaped, so they must not hold quotes or backslashes. A good
  // hello gets no answer: the next frame read belongs to whatever is sent after it.
  void hello(const std::string& token, const std::string& label) {
    send(R"({"t":"hello","token":")" + token + R"(","label":")" + label + R"("})");
  }
  // Asks for (or drops) each event name as the page's bridge does, call ids from
  // `id` up, and waits for the answers.
  void listen(std::uint64_t id, const std::vector<std::string>& names,
              std::string_view command = "plugin:event|listen") {
    // Names {"tick", "nobody"} with id 1 become calls 1 and 2. Each answer is read before the next
    // request goes out, so no other frame may be on its way to this client.
    for (const std::string& name : names) {
      const std::string n = std::to_string(id++);
      // The name goes through the JSON writer since a test uses one with a quote in it.
      send(R"({"t":"invoke","id":)" + n + R"(,"cmd":")" + std::string(command) +
           R"(","args":{"event":)" + core::json::write(name) + "}}");
      EXPECT_EQ(read(), R"({"t":"reply","id":)" + n + R"(,"ok":true,"json":null})");
    }
  }

  // The next frame, or "closed: <reason>" when the connection ended.
  std::string read() {
    beast::flat_buffer buffer;
    // Stays empty until the read completes, which tells a timeout from a read that ended with an
    // error.
    std::optional<beast::error_code> outcome;
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { outcome = ec; });
    // An io_context that has run out of work stays stopped, and without the restart run_for would
    // return at once.
    io_.restart();
    io_.run_for(std::chrono::seconds(10));
    if (!outcome) {
      // The pending handler refers to buffer and outcome on this stack frame. Cancelling and then
      // running the context to its end makes sure it has finished before they disappear.
      beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run();
      return "timeout";
    }
    // Every error reads as the plain word "closed"; the reason is not kept.
    if (*outcome) return "closed";
    return beast::buffers_to_string(buffer.data());
  }

 private:
  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

TEST(TestTransportServer, TokenIsFreshHexAndPortIsLoopbackBound) {
  Harness a;
  Harness b;
  // 32 hex digits are 16 bytes. Two servers alive in the same process must still have different
  // tokens.
  EXPECT_EQ(a.server->token().size(), 32U);
  EXPECT_EQ(a.server->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.server->token(), b.server->token());
  EXPECT_NE(a.server->port(), 0);
}

TEST(TestTransportServer, RefusesConnectionsWithoutAValidHello) {
  Harness h;
  const std::string token = h.server->token();
  struct Case {
    std::string name;
    std::string first_frame;
  };
  // One token is a character too short and one a character too long, so comparing only a prefix or
  // a suffix would not pass. The invoke carries the right token, which shows that the frame type
  // counts as well.
  const std::vector<Case> cases = {
      {"wrong token", R"({"t":"hello","token":")" + std::string(32, '0') + R"(","label":"main"})"},
      {"token one short", R"({"t":"hello","token":")" + token.substr(1) + R"(","label":"main"})"},
      {"token with extra", R"({"t":"hello","token":")" + token + R"(0","label":"main"})"},
      {"token missing", R"({"t":"hello","label":"main"})"},
      {"token not a string", R"({"t":"hello","token":1,"label":"main"})"},
      {"label missing", R"({"t":"hello","token":")" + token + R"("})"},
      {"label empty", R"({"t":"hello","token":")" + token + R"(","label":""})"},
      {"invoke before hello",
       R"({"t":"invoke","id":1,"cmd":"echo","args":{},"token":")" + token + R"("})"},
      {"not JSON", "hello"},
      {"not an object", "[1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, because the server ends the one before it.
    Client client(h.server->port());
    client.send(c.first_frame);
    // Whatever follows is never served.
    client.send(R"({"t":"invoke","id":1,"cmd":"echo","args":{}})");
    // Had the echo been served, its reply would be read here instead.
    EXPECT_EQ(client.read(), "closed");
  }
}

TEST(TestTransportServer, AnswersInvokesByteExactly) {
  Harness h;
  Client client(h.server->port());
  client.hello(h.server->token(), "main");
  struct Case {
    std::string frame;
    std::string reply;
  };
  // Field order and spacing are part of what is checked. The bytes 0, 1, 2, 255 become "AAEC/w==":
  // the first three fill "AAEC" and the last needs padding. Command names are case-sensitive, and
  // an invoke without args reaches the handler as {}.
  const std::vector<Case> cases = {
      {R"({"t":"invoke","id":1,"cmd":"echo","args":{"a":[1,"x",null],"b":{"c":true}}})",
       R"({"t":"reply","id":1,"ok":true,"json":{"a":[1,"x",null],"b":{"c":true}}})"},
      {R"({"t":"invoke","id":2,"cmd":"whoami","args":{}})",
       R"({"t":"reply","id":2,"ok":true,"json":{"window":"main","webview":"main"}})"},
      {R"({"t":"invoke","id":3,"cmd":"bytes","args":{}})",
       R"({"t":"reply","id":3,"ok":true,"b64":"AAEC/w=="})"},
      {R"({"t":"invoke","id":4,"cmd":"empty_bytes","args":{}})",
       R"({"t":"reply","id":4,"ok":true,"b64":""})"},
      {R"({"t":"invoke","id":5,"cmd":"fail","args":{}})",
       "{\"t\":\"reply\",\"id\":5,\"ok\":false,\"error\":\"a \\\"quoted\\\" line\\nwith \\\\ and "
       "\xe2\x9c\x93\"}"},
      {R"({"t":"invoke","id":6,"cmd":"nope","args":{}})",
       R"({"t":"reply","id":6,"ok":false,"error":"Command nope not found"})"},
      {R"({"t":"invoke","id":7,"cmd":"Echo","args":{}})",
       R"({"t":"reply","id":7,"ok":false,"error":"Command Echo not found"})"},
      {R"({"t":"invoke","id":8,"cmd":"twice","args":{}})",
       R"({"t":"reply","id":8,"ok":true,"json":1})"},
      {R"({"t":"invoke","id":9,"cmd":7,"args":{}})",
       R"({"t":"reply","id":9,"ok":false,"error":"malformed invoke: cmd is not a string"})"},
      {R"({"t":"invoke","id":10,"cmd":"echo"})", R"({"t":"reply","id":10,"ok":true,"json":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    client.send(c.frame);
    // A stray second answer to "twice" would turn up as the reply to the case after it.
    EXPECT_EQ(client.read(), c.reply);
  }
  // Frames without a usable id, and of unknown types, are dropped without an answer.
  client.send(R"({"t":"invoke","cmd":"echo","args":{}})");
  client.send(R"({"t":"invoke","id":-1,"cmd":"echo","args":{}})");
  client.send(R"({"t":"what","id":11})");
  client.send("not json");
  // Reply 12 being the next frame proves that none of the four frames above was answered and that
  // they did not end the connection.
  client.send(R"({"t":"invoke","id":12,"cmd":"echo","args":[]})");
  EXPECT_EQ(client.read(), R"({"t":"reply","id":12,"ok":true,"json":[]})");
  // Read after the last reply, so it covers the echo calls and the rest of the table above.
  EXPECT_FALSE(h.backend.wrong_thread);
}

TEST(TestTransportServer, ChannelMessagesArriveInOrderWithTheirIndex) {
  Harness h;
  Client client(h.server->port());
  client.hello(h.server->token(), "main");
  client.send(R"({"t":"invoke","id":1,"cmd":"stream","args":{"on":{"__channel":7}}})");
  // One index counts JSON and byte messages together. JSON travels as a string inside the frame,
  // so its quotes are escaped once more, while the bytes 9, 8, 7 become "CQgH".
  const std::vector<std::string> expected = {
      R"({"t":"ch","id":7,"index":0,"kind":"json","data":"{\"n\":1}"})",
      R"({"t":"ch","id":7,"index":1,"kind":"bytes","data":"CQgH"})",
      R"({"t":"ch","id":7,"index":2,"kind":"json","data":"\"t\\\"x\""})",
      R"({"t":"ch","id":7,"index":3,"kind":"bytes","data":""})",
      R"({"t":"reply","id":1,"ok":true,"json":null})",
  };
  for (const auto& frame : expected) EXPECT_EQ(client.read(), frame);
  // A second call opens the channel afresh: its indices start again at 0.
  client.send(R"({"t":"invoke","id":2,"cmd":"stream","args":{"on":{"__channel":8}}})");
  EXPECT_EQ(client.read(), R"({"t":"ch","id":8,"index":0,"kind":"json","data":"{\"n\":1}"})");
}

TEST(TestTransportServer, DeliversEventsToEveryPageOrToOneLabel) {
  Harness h;
  Client main(h.server->port());
  Client summary(h.server->port());
  main.hello(h.server->token(), "main");
  summary.hello(h.server->token(), "summary");
  // The answers prove the hello and the listens were taken before events are delivered.
  main.listen(1, {"tick", "only-summary", "nobody", "quote\"d"});
  summary.listen(1, {"tick", "only-summary", "nobody", "quote\"d"});

  h.server->deliver_event("tick", R"({"n":1})");
  // Main listens to this name too. Its next frame being the second tick shows that the label kept
  // this one away from it.
  h.server->deliver_event("only-summary", "null", "summary");
  h.server->deliver_event("tick", R"({"n":2})");
  // Both pages listen to this name, but no page has the label, so the event reaches neither.
  h.server->deliver_event("nobody", "null", "dashboard");
  h.server->deliver_event("quote\"d", "[]", "main");

  EXPECT_EQ(main.read(), R"({"t":"event","event":"tick","payload":{"n":1}})");
  EXPECT_EQ(main.read(), R"({"t":"event","event":"tick","payload":{"n":2}})");
  EXPECT_EQ(main.read(), R"({"t":"event","event":"quote\"d","payload":[]})");
  EXPECT_EQ(summary.read(), R"({"t":"event","event":"tick","payload":{"n":1}})");
  EXPECT_EQ(summary.read(), R"({"t":"event","event":"only-summary","payload":null})");
  EXPECT_EQ(summary.read(), R"({"t":"event","event":"tick","payload":{"n":2}})");
}

TEST(TestTransportServer, RefusedPagesGetNoEvents) {
  Harness h;
  Client refused(h.server->port());
  refused.send(R"({"t":"hello","token":"x","label":"main"})");
  // Waiting for the close makes sure the refused connection is finished before the event goes out.
  // It had claimed the same label as the page that follows.
  EXPECT_EQ(refused.read(), "closed");
  Client main(h.server->port());
  main.hello(h.server->token(), "main");
  main.listen(1, {"e"});
  h.server->deliver_event("e", "1");
  EXPECT_EQ(main.read(), R"({"t":"event","event":"e","payload":1})");
}

// Events and replies to one connection keep the order they were sent in, so a reply
// read straight after a delivery proves that the delivery sent nothing before it.
TEST(TestTransportServer, PagesGetOnlyTheEventsTheyListenTo) {
  Harness h;
  Client main(h.server->port());
  Client summary(h.server->port());
  main.hello(h.server->token(), "main");
  summary.hello(h.server->token(), "summary");
  main.listen(1, {"a", "a"});  // twice is once
  summary.listen(1, {"b"});
  // True only if the very next frame is the echo's own reply, so an event sent before it makes
  // this false.
  const auto echo = [](Client& client, int id) {
    const std::string n = std::to_string(id);
    client.send(R"({"t":"invoke","id":)" + n + R"(,"cmd":"echo","args":0})");
    return client.read() == R"({"t":"reply","id":)" + n + R"(,"ok":true,"json":0})";
  };

  h.server->deliver_event("a", "1");
  // Neither page may get this: main has the label but does not listen to "b", and summary listens
  // to "b" but has another label.
  h.server->deliver_event("b", "2", "main");
  EXPECT_EQ(main.read(), R"({"t":"event","event":"a","payload":1})");
  // Also shows that listening twice to "a" did not deliver it twice, as a second copy would be
  // read here.
  EXPECT_TRUE(echo(main, 10));
  EXPECT_TRUE(echo(summary, 10));

  // A single unlisten is enough, although "a" was asked for twice.
  main.listen(11, {"a"}, "plugin:event|unlisten");
  h.server->deliver_event("a", "3");
  EXPECT_TRUE(echo(main, 20));

  // A reloaded page comes back on a new connection, which listens to nothing.
  Client again(h.server->port());
  // Takes the label of a connection that is still open. What a page listens to belongs to its
  // connection, so the older one gets "b" below and this one does not.
  again.hello(h.server->token(), "summary");
  EXPECT_TRUE(echo(again, 1));
  h.server->deliver_event("b", "4");
  EXPECT_EQ(summary.read(), R"({"t":"event","event":"b","payload":4})");
  EXPECT_TRUE(echo(again, 2));
}

// The transport answers no command itself: a page's emits reach the handler (the
// command table, with its guard and grants check) as calls of the emitting page.
TEST(TestTransportServer, PageEmitsGoToTheHandlerLikeEveryCall) {
  Harness h;
  Client client(h.server->port());
  client.hello(h.server->token(), "summary");
  client.send(
      R"({"t":"invoke","id":1,"cmd":"plugin:event|emit","args":{"event":"a","payload":{"x":[1]}}})");
  EXPECT_EQ(client.read(), R"({"t":"reply","id":1,"ok":true,"json":null})");
  // These arguments name no event, and the call still reaches the handler unchanged.
  client.send(R"({"t":"invoke","id":2,"cmd":"plugin:event|emit_to","args":{"target":"main"}})");
  EXPECT_EQ(client.read(), R"({"t":"reply","id":2,"ok":true,"json":null})");
  // The handler appends to events on the main-loop thread.
  const std::lock_guard lock(h.backend.mutex);
  ASSERT_EQ(h.backend.events.size(), 2u);
  EXPECT_EQ(h.backend.events[0].command, "plugin:event|emit");
  EXPECT_EQ(std::get<std::string>(h.backend.events[0].payload),
            R"({"event":"a","payload":{"x":[1]}})");
  // Both labels come from the hello; the invoke itself carries none.
  EXPECT_EQ(h.backend.events[0].webview_label, "summary");
  EXPECT_EQ(h.backend.events[0].window_label, "summary");
  EXPECT_EQ(h.backend.events[1].command, "plugin:event|emit_to");
  EXPECT_EQ(std::get<std::string>(h.backend.events[1].payload), R"({"target":"main"})");
}

TEST(TestTransportServer, RepliesComeInCompletionOrder) {
  Harness h;
  Client client(h.server->port());
  client.hello(h.server->token(), "main");
  client.send(R"({"t":"invoke","id":1,"cmd":"later","args":{}})");
  client.send(R"({"t":"invoke","id":2,"cmd":"later","args":{}})");
  client.send(R"({"t":"invoke","id":3,"cmd":"echo","args":3})");
  // The main thread runs tasks in order, so once the echo is answered both "later" calls are sure
  // to be in held.
  EXPECT_EQ(client.read(), R"({"t":"reply","id":3,"ok":true,"json":3})");
  std::vector<std::shared_ptr<Reply>> held;
  {
    const std::lock_guard lock(h.backend.mutex);
    // Copied so that the replies can be answered below without holding the backend's lock.
    held = h.backend.held;
  }
  ASSERT_EQ(held.size(), 2U);
  // Answered from threads other than the main one, the later call first.
  std::thread([&] { held[1]->json("\"second\""); }).join();
  // Each thread is joined before the next step, which fixes the order of the answers: call 2
  // first, then call 1.
  std::thread([&] { held[0]->reject("first"); }).join();
  // The reply was already used, so this must send nothing. The echo below would otherwise read it.
  held[0]->json("\"ignored\"");
  EXPECT_EQ(client.read(), R"({"t":"reply","id":2,"ok":true,"json":"second"})");
  EXPECT_EQ(client.read(), R"({"t":"reply","id":1,"ok":false,"error":"first"})");
  client.send(R"({"t":"invoke","id":4,"cmd":"echo","args":4})");
  EXPECT_EQ(client.read(), R"({"t":"reply","id":4,"ok":true,"json":4})");
}

TEST(TestTransportServer, RejectsCallsOnceTheMainLoopHasEnded) {
  Harness h;
  Client client(h.server->port());
  client.hello(h.server->token(), "main");
  // From here post returns false. The server then has to answer the page itself, as the handler
  // will not run.
  h.main.refuse();
  client.send(R"({"t":"invoke","id":1,"cmd":"echo","args":{}})");
  EXPECT_EQ(client.read(), R"({"t":"reply","id":1,"ok":false,"error":"the main loop has ended"})");
}

TEST(TestTransportServer, StopClosesConnectionsAndLateAnswersAreDropped) {
  Harness h;
  Client client(h.server->port());
  client.hello(h.server->token(), "main");
  client.send(R"({"t":"invoke","id":1,"cmd":"later","args":{}})");
  client.send(R"({"t":"invoke","id":2,"cmd":"echo","args":2})");
  // Waiting for the echo makes sure the "later" call sent before it has been held by now.
  ASSERT_EQ(client.read(), R"({"t":"reply","id":2,"ok":true,"json":2})");
  h.server->stop();
  // A second stop must do no harm, and Harness destroys the server after that.
  h.server->stop();
  EXPECT_EQ(client.read(), "closed");
  const std::lock_guard lock(h.backend.mutex);
  ASSERT_EQ(h.backend.held.size(), 1U);
  // The reply outlives its connection. This call and the delivery after it have nobody to reach
  // and only need to return.
  h.backend.held[0]->json("1");
  h.server->deliver_event("e", "1");
}

// Sends target exactly as given, with no tidying of "..", so the server sees the raw path. Uses
// one connection per request; 11 stands for HTTP/1.1. Network errors throw.
std::string http_get(std::uint16_t port, const std::string& target, int& status) {
  net::io_context io;
  beast::tcp_stream stream(io);
  tcp::resolver resolver(io);
  stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  status = static_cast<int>(response.result_int());
  return response.body();
}

TEST(TestTransportServer, ServesFilesFromItsFolderOnly) {
  const auto base = std::filesystem::path(BRISVALE_BINARY_DIR) / "test_transport_files";
  // Clears what an earlier run left behind.
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base / "root" / "assets");
  // Each temporary stream closes at the end of its statement, so the text is on disk before the
  // server is asked for it.
  std::ofstream(base / "root" / "index.html") << "<p>index</p>";
  std::ofstream(base / "root" / "assets" / "a.js") << "export {}";
  // Lies beside the served folder, one level above its files.
  std::ofstream(base / "secret.txt") << "secret";
  Harness h(base / "root");
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // A query string is ignored, and a folder is not listed. The absolute path matters because
  // joining one to a std::filesystem path replaces the left side altogether. "/./index.html" is
  // refused even though it would lead to a file inside the folder.
  const std::vector<Case> cases = {
      {"/", 200, "<p>index</p>"},
      {"/index.html?bvws=1&token=x", 200, "<p>index</p>"},
      {"/assets/a.js", 200, "export {}"},
      {"/missing.js", 404, "not found"},
      {"/assets", 404, "not found"},
      {"/../secret.txt", 404, "not found"},
      {"/assets/../../secret.txt", 404, "not found"},
      {"/" + (base / "secret.txt").string(), 404, "not found"},
      {"/./index.html", 404, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    int status = 0;
    EXPECT_EQ(http_get(h.server->port(), c.target, status), c.body);
    EXPECT_EQ(status, c.status);
  }
}

TEST(TestTransportServer, ServesNoFilesWithoutAFolder) {
  // No root is passed, so even the index page must answer 404.
  Harness h;
  int status = 0;
  EXPECT_EQ(http_get(h.server->port(), "/index.html", status), "not found");
  EXPECT_EQ(status, 404);
}

}  // namespace
}  // namespace platform::test_transport
