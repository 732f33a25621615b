// The chat stream's delivery path: bytes of a server-sent-event stream arriving
// on a loopback connection, read by the streaming client, cut into lines, parsed
// and emitted as chat_stream_chunk events to an in-process listener standing in
// for the page.
//
//   ChatChunkLatency       one "data: " line written per iteration; the time
//                          from the write to its chunk event (p50/p99 counters)
//   ChatEventsPerSecond    a 10,000-token answer, one token per delta, written
//                          at once with the pacing switched off: events per second
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/chat/registry.h"
#include "api/chat/stream.h"
#include "core/http_stream.h"
#include "core/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

// A one-connection server: answers the first request with an event-stream head,
// then sends what the benchmark writes.
class LoopbackPeer {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back. Listening
  // starts before the thread does, so url() is usable on return and an early client waits in the
  // backlog.
  LoopbackPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string request;
      char buffer[4096];
      // The blank line that ends the request head may be split over two reads, so the search
      // covers all the text gathered so far.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // No length is given, so the body lasts until the connection closes; close_connection() is
      // what ends the stream for the client.
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
      (void)::write(fd, head.data(), head.size());
      {
        // The descriptor is published only after the head is written, so send() cannot put event
        // bytes in front of it.
        std::lock_guard lock(mutex_);
        connection_ = fd;
      }
      ready_.notify_all();
    });
  }
  ~LoopbackPeer() {
    close_connection();
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listener_);
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/api/ai/chat/stream";
  }
  // Blocks until the client has connected and got its head. Must not follow close_connection(), as
  // -2 never satisfies the wait.
  void send(const std::string& bytes) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return connection_ >= 0; });
    std::size_t sent = 0;
    // A write may take only part of the bytes, as can happen with the 500,000 byte body of
    // ChatEventsPerSecond, so the loop goes on from where the last one stopped.
    while (sent < bytes.size()) {
      const ssize_t n = ::write(connection_, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  void close_connection() {
    std::unique_lock lock(mutex_);
    if (connection_ >= 0) {
      ::close(connection_);
      connection_ = -2;
    }
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable ready_;
  int connection_ = -1;  // guarded by mutex_; -2 once closed
};

// The text goes into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters. The empty line at the end closes the event.
std::string delta_line(std::string_view text) {
  return std::string(R"(data: {"choices":[{"delta":{"content":")") + std::string(text) +
         "\"}}]}\n\n";
}

// Counts chunk events and lets the benchmark wait for the next one.
struct Page {
  std::mutex mutex;
  std::condition_variable heard;
  std::size_t chunks = 0;  // guarded by mutex
  Clock::time_point last;  // guarded by mutex

  // The returned function keeps a pointer to this Page, which must outlive the reader that calls
  // it.
  api::chat::Emit emitter() {
    return [this](std::string_view event, std::string) -> Status {
      if (event == api::chat::chunk_event) {
        // Read before taking the lock, so time spent waiting for the mutex does not count as
        // delivery time.
        const Clock::time_point now = Clock::now();
        {
          std::lock_guard lock(mutex);
          ++chunks;
          last = now;
        }
        heard.notify_all();
      }
      return {};
    };
  }
  // The count is a running total since the Page was made, so a chunk that came before the call is
  // not missed. The time returned is that of the newest chunk, which is the count-th only if no
  // more were sent.
  Clock::time_point wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    heard.wait(lock, [&] { return chunks >= count; });
    return last;
  }
};

struct Stream {
  LoopbackPeer peer;
  Page page;
  core::async::Runtime runtime{{.threads = 2, .thread_name_prefix = "bench-chat"}};
  std::shared_ptr<core::http_stream::StreamClient> client =
      *core::http_stream::StreamClient::create({});
  std::shared_ptr<api::chat::ChatStreamCancellationRegistry> registry =
      api::chat::ChatStreamCancellationRegistry::create();
  std::optional<core::async::JoinHandle<Result<std::string>>> reading;

  // The reader starts in the background and reaches its peer, page, client and registry through
  // this pointer, so the object must stay in place until the destructor has waited for it.
  Stream() {
    runtime.start();
    reading.emplace(runtime.spawn(read(this)));
  }
  ~Stream() {
    // Closing comes first because the reader finishes only when the body ends; waiting before that
    // would block. The runtime stops once the reader is done with the members.
    peer.close_connection();
    (void)reading->wait();
    runtime.stop();
    runtime.join();
  }

  static boost::asio::awaitable<Result<std::string>> read(Stream* self) {
    core::http_stream::Request request;
    request.method = "POST";
    request.url = self->peer.url();
    request.body = "{}";
    auto response = co_await self->client->open(std::move(request));
    if (!response.has_value()) co_return error(response.error().describe());
    // A fixed id is enough, since each Stream has its own registry and starts one chat in it.
    auto permit = self->registry->start("00000000-0000-0000-0000-000000000001");
    if (!permit.has_value()) co_return error(permit.error());
    api::chat::ReaderOptions options;
    // The pause returns at once, so no pacing delay enters the measured times.
    options.pause = [](std::chrono::milliseconds) -> boost::asio::awaitable<void> { co_return; };
    co_return co_await api::chat::read_chat_stream(std::move(*response), *permit,
                                                   self->page.emitter(), std::move(options));
  }
};

void ChatChunkLatency(benchmark::State& state) {
  Stream stream;
  std::vector<double> latencies_us;
  std::size_t expected = 0;
  for (auto _ : state) {
    const std::string line = delta_line("word");
    const Clock::time_point written = Clock::now();
    stream.peer.send(line);
    // One line goes out per iteration and the next waits for its chunk, so the newest chunk is the
    // one just sent.
    const Clock::time_point heard = stream.page.wait_for(++expected);
    const double us = std::chrono::duration<double, std::micro>(heard - written).count();
    latencies_us.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  std::sort(latencies_us.begin(), latencies_us.end());
  if (!latencies_us.empty()) {
    // With 2000 sorted samples these are the entries at index 1000 and 1980.
    state.counters["p50_us"] = latencies_us[latencies_us.size() / 2];
    state.counters["p99_us"] = latencies_us[latencies_us.size() * 99 / 100];
  }
}
BENCHMARK(ChatChunkLatency)->UseManualTime()->Iterations(2000);

void ChatEventsPerSecond(benchmark::State& state) {
  constexpr std::size_t tokens = 10'000;
  std::string body;
  for (std::size_t i = 0; i < tokens; ++i) body += delta_line("tok ");
  double seconds = 0;
  double events = 0;
  for (auto _ : state) {
    // A fresh Stream starts its chunk count at 0, so waiting for 10,000 means this iteration's
    // tokens. Its teardown falls outside the manual time.
    Stream stream;
    const Clock::time_point start = Clock::now();
    stream.peer.send(body);
    const Clock::time_point done = stream.page.wait_for(tokens);
    const double taken = std::chrono::duration<double>(done - start).count();
    state.SetIterationTime(taken);
    seconds += taken;
    events += static_cast<double>(tokens);
  }
  // Total events over total time: ten rounds of 10,000 in 0.5 s would give 200,000. The check
  // avoids dividing by zero.
  if (seconds > 0) state.counters["events_per_s"] = events / seconds;
}
BENCHMARK(ChatEventsPerSecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
