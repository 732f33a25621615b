#include "devserver/detail/stt_session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace devserver::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view meeting_protocol = "brisvale-meeting";
constexpr std::size_t frame_bytes = 1024;
constexpr std::size_t pcm_limit = 8 * 1024 * 1024;
constexpr std::chrono::seconds heartbeat_every{5};
// A growing partial every this many speech frames.
constexpr int partial_every = 8;

std::vector<std::string> offered_protocols(std::string_view header) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in{std::string(header)};
  while (std::getline(in, item, ',')) {
    const auto first = item.find_first_not_of(' ');
    const auto last = item.find_last_not_of(' ');
    if (first != std::string::npos) out.push_back(item.substr(first, last - first + 1));
  }
  return out;
}

std::string first_words(const std::string& text, int count) {
  std::istringstream in(text);
  std::string word;
  std::string out;
  for (int i = 0; i < count && in >> word; ++i) out += (out.empty() ? "" : " ") + word;
  return out;
}

// {"type": type} with one more field when `key` is given.
template <typename T>
std::string message(std::string_view type, std::string_view key, const T& value) {
  nlohmann::ordered_json body;
  body["type"] = type;
  body[std::string(key)] = value;
  return body.dump();
}

std::string message(std::string_view type) {
  nlohmann::ordered_json body;
  body["type"] = type;
  return body.dump();
}

std::string caps_message() {
  nlohmann::ordered_json body;
  body["type"] = "caps";
  body["flush_handoff"] = true;
  body["flush_bound_ms"] = 4000;
  return body.dump();
}

std::string partial_message(const std::string& text) {
  nlohmann::ordered_json body;
  body["type"] = "partial";
  body["text"] = text;
  body["is_final"] = false;
  return body.dump();
}

std::string flushed_message(int seq) {
  nlohmann::ordered_json body;
  body["type"] = "flushed";
  body["seq"] = seq;
  body["ok"] = true;
  return body.dump();
}

}  // namespace

asio::awaitable<void> serve_stt(beast::tcp_stream stream, http::request<http::string_body> request,
                                SttStandIn& stand_in, LiveMeeting live_meeting) {
  const auto protocols = offered_protocols(request[http::field::sec_websocket_protocol]);
  std::optional<std::string> token;
  bool offered_meeting = false;
  for (std::size_t i = 0; i < protocols.size(); ++i) {
    if (protocols[i] != meeting_protocol) continue;
    offered_meeting = true;
    if (i + 1 < protocols.size()) token = protocols[i + 1];
  }
  Request record;
  record.target = std::string(request.target());
  const std::string lane = record.query("lane").value_or("");

  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  if (offered_meeting) {
    // Only the protocol name is selected: the token is never echoed back.
    ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::sec_websocket_protocol, meeting_protocol);
    }));
  }
  auto [accept_ec] = co_await ws.async_accept(request, as_result);
  if (accept_ec) co_return;

  const std::optional<std::string> meeting =
      token.has_value() ? live_meeting(*token) : std::optional<std::string>{};
  const SttStandIn::Ticket ticket = stand_in.open(meeting.value_or(""), lane, meeting.has_value());
  const SttScript script = stand_in.script();

  auto close = [&](std::uint16_t code, std::string reason) -> asio::awaitable<void> {
    stand_in.update(ticket.index, [&](SttConnectionRecord& r) {
      r.close_code = code;
      r.close_reason = reason;
    });
    websocket::close_reason why;
    why.code = code;
    why.reason = reason;
    co_await ws.async_close(why, as_result);
  };
  auto send = [&](std::string text) -> asio::awaitable<bool> {
    if (script.reply_delay.count() > 0) {
      asio::steady_timer wait(ws.get_executor(), script.reply_delay);
      co_await wait.async_wait(as_result);
    }
    ws.text(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(text), as_result);
    stand_in.update(ticket.index, [&](SttConnectionRecord& r) { r.sent.push_back(text); });
    co_return !ec;
  };

  if (!meeting.has_value()) {
    co_await close(4001, "auth_invalid_token");
    co_return;
  }
  if (script.flush_capable && !co_await send(caps_message())) co_return;
  auto last_heartbeat = std::chrono::steady_clock::now();
  if (script.heartbeats && !co_await send(message("hb"))) co_return;

  const auto texts = script.texts.find(lane);
  SegmentFinder finder;
  int segment = 0;
  std::size_t frames = 0;
  auto text_of = [&](int speech_frames) {
    if (texts != script.texts.end() && segment >= 1 &&
        static_cast<std::size_t>(segment) <= texts->second.size())
      return texts->second[static_cast<std::size_t>(segment - 1)];
    return stand_in_line(lane, segment, speech_frames);
  };
  auto end_turn = [&]() -> asio::awaitable<bool> {
    const std::string text = message("turn.end", "transcript", text_of(finder.speech_frames()));
    co_return co_await send(text);
  };

  beast::flat_buffer buffer;
  for (;;) {
    auto [read_ec, n] = co_await ws.async_read(buffer, as_result);
    if (read_ec) {
      if (read_ec == websocket::error::closed) {
        const auto reason = ws.reason();
        stand_in.update(ticket.index, [&](SttConnectionRecord& r) {
          r.close_code = static_cast<std::uint16_t>(reason.code);
          r.close_reason = std::string(reason.reason.c_str());
        });
      }
      co_return;
    }
    if (*ticket.superseded) {
      co_await close(4009, "lane_superseded");
      co_return;
    }
    const std::string data = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    bool ok = true;
    if (ws.got_binary()) {
      ++frames;
      const auto step = finder.push(data);
      stand_in.update(ticket.index, [&](SttConnectionRecord& r) {
        ++r.frames;
        if (data.size() != frame_bytes) ++r.odd_frames;
        if (step == SegmentFinder::Step::start || step == SegmentFinder::Step::speech)
          ++r.speech_frames;
        if (r.pcm.size() + data.size() <= pcm_limit)
          r.pcm.insert(r.pcm.end(), data.begin(), data.end());
      });
      if (step == SegmentFinder::Step::start) {
        ++segment;
        ok = co_await send(message("turn.start"));
      } else if (step == SegmentFinder::Step::speech &&
                 finder.speech_frames() % partial_every == 0) {
        const std::string partial =
            first_words(text_of(finder.speech_frames()), finder.speech_frames() / partial_every);
        ok = co_await send(partial_message(partial));
      } else if (step == SegmentFinder::Step::end) {
        ok = co_await end_turn();
      }
      if (const auto planned = stand_in.take_close(lane, frames)) {
        co_await close(planned->code, planned->reason);
        co_return;
      }
    } else {
      const auto json = nlohmann::json::parse(data, nullptr, false);
      const std::string type = json.is_object() ? json.value("type", std::string{}) : std::string{};
      stand_in.update(ticket.index, [&](SttConnectionRecord& r) { r.control.push_back(type); });
      if (type == "close" && script.answer_done) {
        if (finder.end_now()) ok = co_await end_turn();
        if (ok) ok = co_await send(message("done"));
      } else if (type == "flush_handoff") {
        if (finder.end_now()) ok = co_await end_turn();
        if (ok) ok = co_await send(flushed_message(json.value("seq", 0)));
      }
    }
    if (!ok) co_return;
    const auto now = std::chrono::steady_clock::now();
    if (script.heartbeats && now - last_heartbeat >= heartbeat_every) {
      last_heartbeat = now;
      if (!co_await send(message("hb"))) co_return;
    }
  }
}

}  // namespace devserver::detail
