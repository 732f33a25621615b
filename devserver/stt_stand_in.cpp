// The stand-in's script, its records and the speech finder; the WebSocket side
// is in detail/stt_session.cpp.
#include "devserver/stt_stand_in.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace devserver {

// Computes the frame's RMS, then moves a two-state machine: outside a segment only a speech frame
// has an effect, inside one the quiet frames are counted. Quiet frames within the hang-over also
// answer none, so a caller tells them from silence by in_segment().
SegmentFinder::Step SegmentFinder::push(std::string_view frame) {
  // An odd trailing byte is ignored. A frame under two bytes has no samples and counts as quiet;
  // the samples > 0 test below keeps it from dividing by zero.
  const std::size_t samples = frame.size() / 2;
  double sum = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto lo = static_cast<unsigned char>(frame[2 * i]);
    const auto hi = static_cast<unsigned char>(frame[2 * i + 1]);
    // Bytes 0x18 0xFC join to 0xFC18, 64536 unsigned, which the signed cast turns into -1000.
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    sum += static_cast<double>(value) * value;
  }
  const bool speech = samples > 0 && std::sqrt(sum / static_cast<double>(samples)) >= threshold_;
  if (!in_segment_) {
    if (!speech) return Step::none;
    in_segment_ = true;
    quiet_ = 0;
    speech_frames_ = 1;
    return Step::start;
  }
  if (speech) {
    quiet_ = 0;
    ++speech_frames_;
    return Step::speech;
  }
  // With a hang-over of 12, eleven quiet frames in a row keep the segment open and the twelfth
  // ends it; one speech frame between them restarts the count.
  if (++quiet_ < hang_over_) return Step::none;
  in_segment_ = false;
  return Step::end;
}

// Leaves speech_frames_ as it is, so the ended segment's length can still be read; push() resets
// both counters at the next start.
bool SegmentFinder::end_now() {
  if (!in_segment_) return false;
  in_segment_ = false;
  return true;
}

std::string stand_in_line(std::string_view lane, int segment, int speech_frames) {
  char seconds[32];
  // One frame lasts 0.032 s, so 40 speech frames give 1.28 and print as "1.3".
  std::snprintf(seconds, sizeof seconds, "%.1f", speech_frames * 0.032);
  return "Stand-in transcript: lane " + std::string(lane.empty() ? "none" : lane) + ", segment " +
         std::to_string(segment) + ", " + seconds + " seconds of speech.";
}

Result<SttScript> SttScript::from_json(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and fails
  // the next test.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return error("the script must be a JSON object");
  SttScript script;
  try {
    if (json.contains("texts")) {
      for (const auto& [lane, list] : json.at("texts").items())
        script.texts[lane] = list.get<std::vector<std::string>>();
    }
    // value() uses the default only for an absent key; a present key of the wrong type throws and
    // ends in the catch below.
    script.heartbeats = json.value("heartbeats", true);
    script.answer_done = json.value("answer_done", true);
    script.flush_capable = json.value("flush_capable", true);
    script.reply_delay = std::chrono::milliseconds(json.value("reply_delay_ms", 0));
    if (json.contains("closes")) {
      for (const auto& c : json.at("closes")) {
        script.closes.push_back(
            {c.value("lane", std::string{}), c.value("after_frames", std::size_t{0}),
             c.value("code", std::uint16_t{1011}), c.value("reason", std::string{})});
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return error(std::string("invalid script: ") + e.what());
  }
  return script;
}

void SttStandIn::set_script(SttScript script) {
  std::lock_guard lock(mutex_);
  // Runs parallel to script_.closes, so it must be sized before the script is moved away. A new
  // script starts with every close unused.
  closes_used_.assign(script.closes.size(), false);
  script_ = std::move(script);
}

SttScript SttStandIn::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

// An entry with after_frames 40 is passed over at 39 frames and taken at 40 or later. Marking and
// copying it under one lock keeps two callers from taking the same entry.
std::optional<SttScript::Close> SttStandIn::take_close(std::string_view lane, std::size_t frames) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < script_.closes.size(); ++i) {
    const auto& close = script_.closes[i];
    if (closes_used_[i] || close.lane != lane || frames < close.after_frames) continue;
    closes_used_[i] = true;
    return close;
  }
  return std::nullopt;
}

SttStandIn::Ticket SttStandIn::open(std::string meeting_id, std::string lane, bool accepted) {
  std::lock_guard lock(mutex_);
  // The index is the place the record is about to get; records are only appended, so it stays
  // valid.
  Ticket ticket{connections_.size(), std::make_shared<bool>(false)};
  SttConnectionRecord record;
  record.meeting_id = meeting_id;
  record.lane = lane;
  record.accepted = accepted;
  connections_.push_back(std::move(record));
  if (accepted) {
    auto& slot = current_[{std::move(meeting_id), std::move(lane)}];
    // The earlier connection holds the same flag through its ticket and sees it turn true. The
    // slot then points to the new flag. Refused connections never get here and so supersede
    // nothing.
    if (slot) *slot = true;
    slot = ticket.superseded;
  }
  return ticket;
}

void SttStandIn::update(std::size_t index,
                        const std::function<void(SttConnectionRecord&)>& change) {
  // The callback runs with the mutex held, so it must not call back into this object: the mutex is
  // not recursive. An index out of range is ignored.
  std::lock_guard lock(mutex_);
  if (index < connections_.size()) change(connections_[index]);
}

std::vector<SttConnectionRecord> SttStandIn::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

}  // namespace devserver
