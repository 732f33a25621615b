/*
 * Feeds audio of arbitrary length through the noise-cancel runtime, which accepts only frames of a
 * fixed size. VoraSession::create checks the switch, gets the shared runtime and opens a session
 * whose frame length sizes the buffers. Every processing method goes through run_frames, which
 * queues input, processes whole frames and passes the samples to a sink; process_stt_chunks adds a
 * second queue behind it. Since they share one input queue, samples left by one method come out of
 * whichever is called next.
 */
#include "speaker/vora/session.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace speaker::vora {
namespace {

std::string trimmed_lower(std::string_view text) {
  // std::isspace is undefined for negative values, hence the unsigned char. " Off " becomes "off";
  // only ASCII letters are lowered.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool enabled(const core::env::Env& env) {
  const std::optional<std::string> value = env.get("BRISVALE_VORA");
  if (!value) return true;
  const std::string word = trimmed_lower(*value);
  // Any other word leaves the runtime on, an empty value included.
  return word != "0" && word != "no" && word != "off" && word != "false";
}

float atten_lim_db(const core::env::Env& env) {
  const std::optional<std::string> value = env.get("BRISVALE_VORA_ATTEN_LIM_DB");
  if (!value || value->empty()) return default_atten_lim_db;
  float parsed = 0.0f;
  const char* end = value->data() + value->size();
  const auto [stop, failure] = std::from_chars(value->data(), end, parsed);
  // The whole text has to be a number: "12.5" gives 12.5, while "12dB", " 12" and "+12" fall back
  // to the default.
  if (failure != std::errc{} || stop != end) return default_atten_lim_db;
  return parsed;
}

VoraSession::VoraSession(std::shared_ptr<Runtime> runtime, void* session, std::size_t frame_length,
                         std::string_view label)
    : runtime_(std::move(runtime)),
      session_(session),
      frame_length_(frame_length),
      label_(label),
      frame_in_(frame_length, 0.0f),
      frame_out_(frame_length, 0.0f) {}

// The body runs before runtime_ is released, so the model is still loaded when its session is
// freed.
VoraSession::~VoraSession() { runtime_->entry_points().session_free(session_); }

std::unique_ptr<VoraSession> VoraSession::create(std::uint32_t sample_rate,
                                                 std::string_view label) {
  return create(sample_rate, label, Locator::current(), runtime_slot());
}

std::unique_ptr<VoraSession> VoraSession::create(std::uint32_t sample_rate, std::string_view label,
                                                 const Locator& locator, RuntimeSlot& slot) {
  if (!enabled(*locator.env)) return nullptr;
  std::shared_ptr<Runtime> runtime = slot.get_or_load(locator);
  if (!runtime) return nullptr;
  const EntryPoints& entry = runtime->entry_points();
  void* session = entry.session_create(runtime->model(), sample_rate, atten_lim_db(*locator.env));
  if (session == nullptr) return nullptr;
  const std::size_t frame_length = entry.get_frame_length(session);
  // A zero length would keep the loop in run_frames going forever, as its queue would never be
  // shorter than a frame. No VoraSession owns the handle yet, so it is freed by hand.
  if (frame_length == 0) {
    entry.session_free(session);
    return nullptr;
  }
  return std::unique_ptr<VoraSession>(
      new VoraSession(std::move(runtime), session, frame_length, label));
}

template <class Sink>
void VoraSession::run_frames(std::span<const float> samples, Sink&& sink) {
  // With frames of 480, a call with 700 samples yields 480 and leaves 220 waiting; 300 more make
  // 520, which yields another 480 and leaves 40.
  input_.insert(input_.end(), samples.begin(), samples.end());
  while (input_.size() >= frame_length_) {
    std::copy_n(input_.begin(), frame_length_, frame_in_.begin());
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(frame_length_));
    (void)runtime_->entry_points().process_frame(session_, frame_in_.data(), frame_out_.data());
    for (const float s : frame_out_) sink(std::clamp(s, -1.0f, 1.0f));
  }
}

void VoraSession::process_into(std::span<const float> samples, std::deque<float>& out) {
  run_frames(samples, [&out](float s) { out.push_back(s); });
}

std::vector<float> VoraSession::process(std::span<const float> samples) {
  std::vector<float> out;
  run_frames(samples, [&out](float s) { out.push_back(s); });
  return out;
}

std::vector<std::vector<float>> VoraSession::process_stt_chunks(std::span<const float> samples) {
  // Frames and chunks rarely line up. With frames of 480, the first leaves 480 samples here and no
  // chunk; the second makes 960, which gives one chunk and keeps 448.
  process_into(samples, stt_output_);
  std::vector<std::vector<float>> chunks;
  while (stt_output_.size() >= stt_chunk_samples) {
    chunks.emplace_back(stt_output_.begin(),
                        stt_output_.begin() + static_cast<std::ptrdiff_t>(stt_chunk_samples));
    stt_output_.erase(stt_output_.begin(),
                      stt_output_.begin() + static_cast<std::ptrdiff_t>(stt_chunk_samples));
  }
  return chunks;
}

// Both queues are dropped along with the runtime's state, so no old audio is joined to the new
// stream. frame_in_ is refilled before each use and needs no clearing.
void VoraSession::reset() {
  input_.clear();
  stt_output_.clear();
  runtime_->entry_points().reset(session_);
}

// Dropping the session does not undo the load, since the process slot keeps the runtime. When the
// switch is off, create returns before any search.
void prewarm() { (void)VoraSession::create(16'000, "prewarm"); }

}  // namespace speaker::vora
