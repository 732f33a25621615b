// The speech-to-text stand-in over real WebSocket connections: the token check,
// segments found in the PCM and answered as turns, "close" answered "done",
// lane takeover, and the scripted closes and texts.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devserver/devserver.h"
#include "devserver/wire.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

// A blocking client whose reads give up after a few seconds, so a broken server
// fails the test instead of hanging it.
class SttClient {
 public:
  // Connects and completes the handshake before returning. These Asio and Beast calls take no
  // error code, so a failure throws and ends the test. The decorator has to be set before the
  // handshake, because that is when the upgrade request is built.
  SttClient(std::uint16_t port, const std::string& target, const std::string& protocols)
      : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    timeval limit{5, 0};
    setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ws_.set_option(websocket::stream_base::decorator([protocols](websocket::request_type& req) {
      // With no protocols given, the header is left out rather than sent empty.
      if (!protocols.empty()) req.set(beast::http::field::sec_websocket_protocol, protocols);
    }));
    websocket::response_type response;
    // The overload that fills in the response is used because the protocol chosen by the server
    // can be read only from there.
    ws_.handshake(response, "127.0.0.1", target);
    selected_ = std::string(response[beast::http::field::sec_websocket_protocol]);
  }

  const std::string& selected() const { return selected_; }

  // Sends one binary message of 512 signed 16-bit samples, low byte first, 1024 bytes in all. An
  // amplitude of 0 gives pure silence, anything larger a sine wave. It must stay within 32767, or
  // the conversion to int16_t is undefined. A sample of -2, for instance, is 0xfffe and goes out
  // as fe ff.
  void frame(double amplitude) {
    std::vector<std::uint8_t> bytes(1024);
    for (std::size_t i = 0; i < 512; ++i) {
      const auto v = static_cast<std::int16_t>(amplitude * std::sin(static_cast<double>(i) * 0.2));
      bytes[2 * i] = static_cast<std::uint8_t>(v & 0xff);
      bytes[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xff);
    }
    // The text or binary mode stays set on the stream, so both senders choose theirs before each
    // write.
    ws_.binary(true);
    ws_.write(asio::buffer(bytes));
  }

  void text(const std::string& message) {
    ws_.text(true);
    ws_.write(asio::buffer(message));
  }

  // The next text message, or "" when the connection closed (see close_code()).
  std::string read() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    // A close from the server arrives here as an error code instead of an exception, and after it
    // the stream's reason() holds the code and text that were sent.
    ws_.read(buffer, ec);
    if (ec) return "";
    return beast::buffers_to_string(buffer.data());
  }

  // Reads until a message of this type arrives; "" when the connection ends first.
  Json read_type(const std::string& type) {
    // Messages of other types are thrown away, so callers have to ask for types in the order the
    // server sends them. A null Json means the connection ended first.
    for (;;) {
      const std::string message = read();
      if (message.empty()) return Json();
      Json json = Json::parse(message, nullptr, false);
      if (json.value("type", "") == type) return json;
    }
  }

  // Meaningful only after read() has returned "" because of a close.
  int close_code() const { return static_cast<int>(ws_.reason().code); }
  std::string close_reason() const { return std::string(ws_.reason().reason.c_str()); }

 private:
  // Must come before ws_, which is built on it; members are constructed in the order they are
  // declared.
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  std::string selected_;
};

class DevserverStt : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own server, so the connection lists checked below start out empty.
    auto started = devserver::Server::start({});
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
  }

  // Starts a meeting over HTTP and returns its session token, which connect() needs for the server
  // to accept a stream.
  std::string start_meeting() {
    auto reply = devserver_test::send(server_->port(), "POST", "/api/meetings/start",
                                      {{"Authorization", "Bearer dev-access-token"}}, "{}");
    EXPECT_TRUE(reply.has_value());
    return Json::parse(reply->body).value("meeting_session_token", "");
  }

  // The token travels as the second WebSocket subprotocol, not in the URL. The client has to be
  // returned directly as a temporary: its io_context can be neither copied nor moved.
  SttClient connect(const std::string& token, const std::string& lane) {
    return SttClient(server_->port(), "/api/ai/stt/stream?lane=" + lane,
                     "brisvale-meeting, " + token);
  }

  std::unique_ptr<devserver::Server> server_;
};

// The handshake itself succeeds and selects the protocol; the refusal follows as a close frame.
// That way the client can read a code and a reason. The attempt is still recorded, marked as not
// accepted.
TEST_F(DevserverStt, RefusesATokenOfNoLiveMeetingWith4001) {
  SttClient client = connect("not-a-session", "mic");
  EXPECT_EQ(client.selected(), "brisvale-meeting");
  EXPECT_EQ(client.read(), "");
  EXPECT_EQ(client.close_code(), 4001);
  EXPECT_EQ(client.close_reason(), "auth_invalid_token");
  const auto seen = server_->stt().connections();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].accepted);
}

TEST_F(DevserverStt, AnswersEachSpeechSegmentAsATurnAndCloseWithDone) {
  const std::string token = start_meeting();
  SttClient client = connect(token, "mic");
  EXPECT_TRUE(client.read_type("caps").value("flush_handoff", false));
  // Twenty loud frames make up the speech, and the silent ones after them let the server end the
  // segment. The speech is 20 * 512 = 10240 samples, which the transcript reports as 0.6 seconds.
  for (int i = 0; i < 20; ++i) client.frame(3000);
  for (int i = 0; i < 14; ++i) client.frame(0);
  EXPECT_FALSE(client.read_type("turn.start").is_null());
  const Json partial = client.read_type("partial");
  // The partial is the first word of the transcript that turn.end later gives in full.
  EXPECT_EQ(partial.value("text", ""), "Stand-in");
  EXPECT_EQ(client.read_type("turn.end").value("transcript", ""),
            "Stand-in transcript: lane mic, segment 1, 0.6 seconds of speech.");
  client.text(R"({"type":"close"})");
  EXPECT_FALSE(client.read_type("done").is_null());

  const auto seen = server_->stt().connections();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].accepted);
  EXPECT_EQ(seen[0].lane, "mic");
  // 20 loud and 14 silent frames. Silence counts as frames and is kept in the PCM, but does not
  // count as speech.
  EXPECT_EQ(seen[0].frames, 34u);
  EXPECT_EQ(seen[0].speech_frames, 20u);
  EXPECT_EQ(seen[0].pcm.size(), 34u * 1024u);
  EXPECT_EQ(seen[0].control, std::vector<std::string>{"close"});
  // The session token must not turn up in anything the server sent back.
  for (const auto& sent : seen[0].sent) EXPECT_EQ(sent.find(token), std::string::npos);
}

TEST_F(DevserverStt, ASecondConnectionOnALaneSupersedesTheFirst) {
  const std::string token = start_meeting();
  // A lane is taken over only by a connection on the same lane. The mic connection opened in
  // between must survive the speaker lane changing hands.
  SttClient first = connect(token, "speaker");
  SttClient other_lane = connect(token, "mic");
  SttClient second = connect(token, "speaker");
  // Once the second has its capabilities, the server has taken the lane over.
  EXPECT_FALSE(second.read_type("caps").is_null());
  first.frame(0);
  // No message has this type, so the call reads through whatever is left until the close arrives.
  EXPECT_TRUE(first.read_type("never").is_null());
  EXPECT_EQ(first.close_code(), 4009);
  EXPECT_EQ(first.close_reason(), "lane_superseded");
  second.frame(0);
  // Writing throws on a closed connection, so this line is itself the check that the mic lane is
  // still open.
  other_lane.frame(0);
  second.text(R"({"type":"close"})");
  EXPECT_FALSE(second.read_type("done").is_null());
}

TEST_F(DevserverStt, FollowsTheScriptFromTheControlRoute) {
  // Set before the client connects, so that the script is in force for the whole stream.
  const auto set = devserver_test::send(
      server_->port(), "POST", "/__devserver/stt/script", {},
      R"({"texts": {"speaker": ["first line here"]}, "heartbeats": false, "answer_done": false,
          "closes": [{"lane": "speaker", "after_frames": 40, "code": 1011, "reason": "stand_in_drop"}]})");
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->status, 200) << set->body;
  // Broken JSON gets 400 and must leave the earlier script in place, as the rest of the test
  // depends on it.
  const auto bad =
      devserver_test::send(server_->port(), "POST", "/__devserver/stt/script", {}, "[");
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->status, 400);

  const std::string token = start_meeting();
  SttClient client = connect(token, "speaker");
  // 16 loud and 12 silent frames make 28, short of the 40 after which the script closes the lane,
  // so the turn can still be read in full.
  for (int i = 0; i < 16; ++i) client.frame(3000);
  for (int i = 0; i < 12; ++i) client.frame(0);
  EXPECT_EQ(client.read_type("turn.end").value("transcript", ""), "first line here");
  client.text(R"({"type":"close"})");
  // These 12 bring the total to 40 and set off the scripted close. With answer_done off, the close
  // message before them gets no "done", so the connection ends with 1011.
  for (int i = 0; i < 12; ++i) client.frame(0);
  EXPECT_TRUE(client.read_type("done").is_null());
  EXPECT_EQ(client.close_code(), 1011);
  EXPECT_EQ(client.close_reason(), "stand_in_drop");
  const auto seen = server_->stt().connections();
  ASSERT_EQ(seen.size(), 1u);
  for (const auto& sent : seen[0].sent) EXPECT_EQ(sent.find("\"hb\""), std::string::npos);
}

}  // namespace
