// The page stream of binary channel messages, read through its body's
// asynchronous reads as WebKit reads it: the frame layout, a page that stops
// reading, a read that waits for the next frame, a cancelled read, and a page
// that went away.
#include "platform/desktop/gtk/channel_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace {

using platform::desktop::gtk::ChannelStream;
using namespace std::chrono_literals;

struct Opened {
  std::unique_ptr<ChannelStream> stream;
  GInputStream* body = nullptr;
  ~Opened() {
    if (body != nullptr) g_object_unref(body);
  }
};

Opened open_stream() {
  auto opened = ChannelStream::open();
  EXPECT_TRUE(opened.has_value());
  return Opened{std::move(opened->stream), opened->body};
}

// One asynchronous read of the body, answered on this thread's main context.
class PendingRead {
 public:
  // With `cancellable` null, the read has one of its own.
  explicit PendingRead(GInputStream* body, std::size_t size = 65536,
                       GCancellable* cancellable = nullptr)
      : buffer_(size),
        cancellable_(cancellable != nullptr ? G_CANCELLABLE(g_object_ref(cancellable))
                                            : g_cancellable_new()) {
    g_input_stream_read_async(body, buffer_.data(), buffer_.size(), G_PRIORITY_DEFAULT,
                              cancellable_, &PendingRead::done, this);
  }
  ~PendingRead() {
    if (!answered()) {
      g_cancellable_cancel(cancellable_);
      wait(5s);
    }
    g_object_unref(cancellable_);
  }
  PendingRead(const PendingRead&) = delete;
  PendingRead& operator=(const PendingRead&) = delete;

  bool answered() const { return result_.has_value(); }
  // Runs the main context until the read is answered or `limit` passes.
  bool wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!answered() && std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      if (!answered()) std::this_thread::sleep_for(1ms);
    }
    return answered();
  }
  void cancel() { g_cancellable_cancel(cancellable_); }
  // Bytes read (0: the end), or -1 with the error's code.
  gssize bytes() const { return result_.value_or(-1); }
  int error_code() const { return error_code_; }
  std::vector<std::uint8_t> data() const {
    return {buffer_.begin(), buffer_.begin() + std::max<gssize>(bytes(), 0)};
  }

 private:
  static void done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<PendingRead*>(data);
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (error != nullptr) {
      self->error_code_ = error->code;
      g_error_free(error);
    }
    self->result_ = n;
  }

  std::vector<std::uint8_t> buffer_;
  GCancellable* cancellable_;
  std::optional<gssize> result_;
  int error_code_ = 0;
};

// Everything the body gives now: reads until one would wait (50 ms) or the end.
std::vector<std::uint8_t> drain(const Opened& o) {
  std::vector<std::uint8_t> all;
  for (;;) {
    PendingRead read(o.body);
    if (!read.wait(50ms) || read.bytes() <= 0) return all;
    const std::vector<std::uint8_t> got = read.data();
    all.insert(all.end(), got.begin(), got.end());
  }
}

std::vector<std::uint8_t> frame(std::uint32_t channel, std::uint32_t index,
                                const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t v : {channel, index, static_cast<std::uint32_t>(payload.size())}) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(ChannelStream, writes_frames_of_ids_length_and_payload) {
  Opened o = open_stream();
  ASSERT_TRUE(o.stream->write(7, 0, std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_TRUE(o.stream->write(0x01020304, 0xA0B0C0D0, {}));
  std::vector<std::uint8_t> expected = frame(7, 0, {1, 2, 3});
  const std::vector<std::uint8_t> second = frame(0x01020304, 0xA0B0C0D0, {});
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(drain(o), expected);
}

TEST(ChannelStream, refuses_ids_that_do_not_fit_and_keeps_going) {
  Opened o = open_stream();
  EXPECT_FALSE(o.stream->write(1ull << 32, 0, {}));
  EXPECT_FALSE(o.stream->write(1, 1ull << 32, {}));
  EXPECT_TRUE(o.stream->accepting());
  ASSERT_TRUE(o.stream->write(1, 2, std::vector<std::uint8_t>{9}));
  EXPECT_EQ(drain(o), frame(1, 2, {9}));
}

// A page that does not read: frames wait in memory up to the limit, then the
// stream takes no more, and once the page reads again every frame it took still
// arrives whole and in order.
TEST(ChannelStream, a_page_that_stops_reading_loses_nothing_the_stream_took) {
  Opened o = open_stream();
  const std::vector<std::uint8_t> payload(64 * 1024, 0x5A);
  std::uint32_t taken = 0;
  while (o.stream->write(3, taken, payload)) ++taken;
  EXPECT_FALSE(o.stream->accepting());
  EXPECT_FALSE(o.stream->write(3, taken + 1, {}));
  EXPECT_GE(taken * payload.size(), ChannelStream::max_pending_bytes - payload.size());

  const std::vector<std::uint8_t> all = drain(o);
  ASSERT_EQ(all.size(), taken * (12 + payload.size()));
  for (std::uint32_t i = 0; i < taken; ++i) {
    const auto at = static_cast<std::ptrdiff_t>(i * (12 + payload.size()));
    const std::vector<std::uint8_t> expected = frame(3, i, payload);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), all.begin() + at)) << i;
  }
}

// Channels write from their senders' threads: frames never interleave and each
// sender's frames keep their order.
TEST(ChannelStream, frames_from_many_threads_arrive_whole_and_in_order) {
  Opened o = open_stream();
  constexpr std::uint32_t senders = 4;
  constexpr std::uint32_t per_sender = 20;
  constexpr std::size_t size = 64 * 1024;  // more than one read takes
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (std::uint32_t s = 0; s < senders; ++s) {
    threads.emplace_back([&o, &refused, s] {
      const std::vector<std::uint8_t> payload(size, static_cast<std::uint8_t>(s + 1));
      for (std::uint32_t i = 0; i < per_sender; ++i) {
        if (!o.stream->write(s, i, payload)) ++refused;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0);

  const std::vector<std::uint8_t> all = drain(o);
  ASSERT_EQ(all.size(), senders * per_sender * (12 + size));
  auto u32 = [&all](std::size_t at) {
    return static_cast<std::uint32_t>(all[at] | all[at + 1] << 8 | all[at + 2] << 16 |
                                      all[at + 3] << 24);
  };
  std::vector<std::uint32_t> next(senders, 0);
  for (std::size_t at = 0; at < all.size(); at += 12 + size) {
    const std::uint32_t sender = u32(at);
    ASSERT_LT(sender, senders);
    EXPECT_EQ(u32(at + 4), next[sender]++);
    ASSERT_EQ(u32(at + 8), size);
    const auto body = all.begin() + static_cast<std::ptrdiff_t>(at + 12);
    EXPECT_TRUE(std::all_of(body, body + static_cast<std::ptrdiff_t>(size),
                            [sender](std::uint8_t b) { return b == sender + 1; }))
        << "frame at " << at;
  }
  EXPECT_EQ(next, std::vector<std::uint32_t>(senders, per_sender));
}

TEST(ChannelStream, a_closed_stream_takes_no_frames) {
  Opened o = open_stream();
  ASSERT_TRUE(o.stream->write(1, 0, std::vector<std::uint8_t>{1}));
  o.stream->close();
  EXPECT_FALSE(o.stream->accepting());
  EXPECT_FALSE(o.stream->write(1, 1, std::vector<std::uint8_t>{2}));
  // What was written before the close is there; the page then reads the end.
  EXPECT_EQ(drain(o), frame(1, 0, {1}));
}

// A read that finds nothing waits; the next write answers it from the writing
// thread, and its callback runs on the reader's main context.
TEST(ChannelStream, a_waiting_read_is_answered_by_the_next_write) {
  Opened o = open_stream();
  PendingRead read(o.body);
  EXPECT_FALSE(read.wait(30ms));
  std::thread writer([&o] { EXPECT_TRUE(o.stream->write(2, 5, std::vector<std::uint8_t>{7, 8})); });
  writer.join();
  ASSERT_TRUE(read.wait(5s));
  EXPECT_EQ(read.data(), frame(2, 5, {7, 8}));
}

// A read smaller than a frame takes the frame in pieces, in order.
TEST(ChannelStream, small_reads_take_a_frame_in_pieces) {
  Opened o = open_stream();
  ASSERT_TRUE(o.stream->write(1, 0, std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 3; ++i) {
    PendingRead read(o.body, 6);
    ASSERT_TRUE(read.wait(5s));
    const std::vector<std::uint8_t> got = read.data();
    all.insert(all.end(), got.begin(), got.end());
  }
  EXPECT_EQ(all, frame(1, 0, {1, 2, 3, 4, 5}));
}

// A cancelled read ends with the cancellation; a later frame waits for the next
// read and is not lost.
TEST(ChannelStream, a_cancelled_read_ends_and_loses_nothing) {
  Opened o = open_stream();
  {
    PendingRead read(o.body);
    EXPECT_FALSE(read.wait(30ms));
    read.cancel();
    ASSERT_TRUE(read.wait(5s));
    EXPECT_EQ(read.bytes(), -1);
    EXPECT_EQ(read.error_code(), G_IO_ERROR_CANCELLED);
  }
  ASSERT_TRUE(o.stream->write(4, 0, std::vector<std::uint8_t>{9}));
  EXPECT_EQ(drain(o), frame(4, 0, {9}));
}

// WebKit passes one cancellable for every read of a response: reads that share
// it are answered as usual until it is cancelled, which ends the read waiting
// then.
TEST(ChannelStream, reads_sharing_a_cancellable_end_when_it_is_cancelled) {
  Opened o = open_stream();
  GCancellable* shared = g_cancellable_new();
  {
    PendingRead first(o.body, 65536, shared);
    EXPECT_FALSE(first.wait(30ms));
    ASSERT_TRUE(o.stream->write(6, 0, std::vector<std::uint8_t>{3}));
    ASSERT_TRUE(first.wait(5s));
    EXPECT_EQ(first.data(), frame(6, 0, {3}));
  }
  {
    PendingRead second(o.body, 65536, shared);
    EXPECT_FALSE(second.wait(30ms));
    g_cancellable_cancel(shared);
    ASSERT_TRUE(second.wait(5s));
    EXPECT_EQ(second.error_code(), G_IO_ERROR_CANCELLED);
  }
  g_object_unref(shared);
}

// A cancellable of an earlier, answered read has no say over a later read.
TEST(ChannelStream, an_earlier_reads_cancellable_leaves_a_later_read_waiting) {
  Opened o = open_stream();
  GCancellable* earlier = g_cancellable_new();
  {
    PendingRead first(o.body, 65536, earlier);
    ASSERT_TRUE(o.stream->write(8, 0, std::vector<std::uint8_t>{1}));
    ASSERT_TRUE(first.wait(5s));
  }
  PendingRead later(o.body);
  g_cancellable_cancel(earlier);
  EXPECT_FALSE(later.wait(30ms));
  ASSERT_TRUE(o.stream->write(8, 1, std::vector<std::uint8_t>{2}));
  ASSERT_TRUE(later.wait(5s));
  EXPECT_EQ(later.data(), frame(8, 1, {2}));
  g_object_unref(earlier);
}

// Closing our side answers a waiting read with the end.
TEST(ChannelStream, closing_ends_a_waiting_read) {
  Opened o = open_stream();
  PendingRead read(o.body);
  EXPECT_FALSE(read.wait(30ms));
  o.stream->close();
  ASSERT_TRUE(read.wait(5s));
  EXPECT_EQ(read.bytes(), 0);
}

TEST(ChannelStream, a_page_that_went_away_closes_the_stream) {
  Opened o = open_stream();
  g_object_unref(o.body);  // WebKit drops the body when the page goes
  o.body = nullptr;
  EXPECT_FALSE(o.stream->write(1, 0, std::vector<std::uint8_t>{1}) && o.stream->accepting());
  EXPECT_FALSE(o.stream->write(1, 1, std::vector<std::uint8_t>{1}));
  EXPECT_FALSE(o.stream->accepting());
}

}  // namespace
