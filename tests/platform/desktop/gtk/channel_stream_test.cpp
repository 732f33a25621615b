// The page stream of binary channel messages, read from the other end of its
// socket as WebKit would: the frame layout, a page that stops reading, and a page
// that went away.
#include "platform/desktop/gtk/channel_stream.h"

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using platform::desktop::gtk::ChannelStream;

struct Opened {
  std::unique_ptr<ChannelStream> stream;
  GInputStream* body = nullptr;
  ~Opened() {
    if (body != nullptr) g_object_unref(body);
  }
  int fd() const { return g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(body)); }
};

Opened open_stream() {
  auto opened = ChannelStream::open();
  EXPECT_TRUE(opened.has_value());
  return Opened{std::move(opened->stream), opened->body};
}

// Everything the reading end holds now, running the main context in between so
// that pending frames are flushed.
std::vector<std::uint8_t> drain(const Opened& o) {
  std::vector<std::uint8_t> all;
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    pollfd p{o.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) return all;
    std::uint8_t chunk[65536];
    const ssize_t n = ::read(o.fd(), chunk, sizeof chunk);
    if (n <= 0) return all;
    all.insert(all.end(), chunk, chunk + n);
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

// Channels write from their senders' threads: frames never interleave, each
// sender's frames keep their order, and what the socket could not take at once
// is flushed by the main loop.
TEST(ChannelStream, frames_from_many_threads_arrive_whole_and_in_order) {
  Opened o = open_stream();
  constexpr std::uint32_t senders = 4;
  constexpr std::uint32_t per_sender = 20;
  constexpr std::size_t size = 64 * 1024;  // far more than the socket holds at once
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

TEST(ChannelStream, a_page_that_went_away_closes_the_stream) {
  Opened o = open_stream();
  g_object_unref(o.body);  // WebKit drops the body when the page goes
  o.body = nullptr;
  EXPECT_FALSE(o.stream->write(1, 0, std::vector<std::uint8_t>{1}) && o.stream->accepting());
  EXPECT_FALSE(o.stream->write(1, 1, std::vector<std::uint8_t>{1}));
  EXPECT_FALSE(o.stream->accepting());
}

}  // namespace
