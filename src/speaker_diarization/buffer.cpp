/*
 * Turns a stream of speech-flagged frames into analysis windows, and embedded windows into speaker
 * segments. The segmenter hands out windows, the caller embeds them, and the tracker takes each
 * embedding with its samples and times, returning a segment when a window does not fit the open
 * one. Both carry time spans beside the samples, because pauses are left out of the audio and
 * sample positions alone could not give the times back. When the input stops, take() has to be
 * called to get the segment still open.
 */
#include "speaker_diarization/buffer.h"

#include <algorithm>
#include <cmath>

#include "logging/logging.h"

namespace speaker_diarization::buffer {
namespace {

std::int64_t samples_to_ms(std::uint64_t samples) {
  return static_cast<std::int64_t>(samples * 1000 / 16'000);
}

}  // namespace

// After sorting, only the last merged span can touch the next one, so one pass is enough. The max
// matters for nested spans: [0, 900) followed by [100, 300) must keep its end at 900.
void merge_spans(std::vector<Span>& spans, std::span<const Span> more) {
  spans.insert(spans.end(), more.begin(), more.end());
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  merged.reserve(spans.size());
  for (const Span& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  spans = std::move(merged);
}

SpeechSegmenter::SpeechSegmenter() { buffer_.reserve(window_samples); }

SegmenterOutput SpeechSegmenter::push(std::span<const float> samples, bool speech,
                                      std::int64_t timestamp_ms) {
  SegmenterOutput out;
  if (speech) {
    // The end of a run leaves pending_ filled, so it is cleared here before the new run's times go
    // in.
    if (!in_speech_) {
      in_speech_ = true;
      buffer_.clear();
      pending_.clear();
      hop_samples_ = 0;
    }
    silence_frames_ = 0;
    buffer_.insert(buffer_.end(), samples.begin(), samples.end());
    pending_.push_back({timestamp_ms, samples.size()});
    hop_samples_ += samples.size();
    if (buffer_.size() > window_samples) {
      // Drops the oldest samples and moves the frame times along with them. With 500 samples too
      // many and frames of 320, the first frame goes entirely and the second loses 180, so its
      // start moves by 11 ms (11.25 cut to whole milliseconds).
      std::uint64_t excess = buffer_.size() - window_samples;
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(excess));
      while (excess > 0 && !pending_.empty()) {
        Pending& oldest = pending_.front();
        if (oldest.samples <= excess) {
          excess -= oldest.samples;
          pending_.pop_front();
        } else {
          oldest.samples -= excess;
          oldest.start_ms += samples_to_ms(excess);
          excess = 0;
        }
      }
    }
    // The hop count runs from the start of the run, so the first window comes when the buffer
    // fills at 16,000 samples, the next 6,400 samples later.
    if (buffer_.size() == window_samples && hop_samples_ >= hop_samples) {
      hop_samples_ = 0;
      out.window = window();
    }
    return out;
  }
  // Samples of non-speech frames are not stored: a short pause inside a run shows as a gap between
  // spans, while the samples on both sides join up.
  if (!in_speech_) return out;
  silence_frames_ += 1;
  if (silence_frames_ < silence_frames_to_end) return out;
  // A run of 9,000 samples gets its only window here. One that stops 4,000 samples after its last
  // window gets no further one, since too little is new.
  if (buffer_.size() >= min_final_samples && hop_samples_ >= hop_samples) out.window = window();
  buffer_.clear();
  hop_samples_ = 0;
  silence_frames_ = 0;
  in_speech_ = false;
  out.speech_ended = true;
  return out;
}

EmbedWindow SpeechSegmenter::window() const {
  EmbedWindow w;
  for (const Pending& p : pending_) {
    const Span span{p.start_ms, p.start_ms + samples_to_ms(p.samples)};
    if (!w.spans.empty() && span.first <= w.spans.back().second) {
      w.spans.back().second = std::max(w.spans.back().second, span.second);
    } else {
      w.spans.push_back(span);
    }
  }
  w.samples = buffer_;
  if (!w.spans.empty()) {
    w.start_ms = w.spans.front().first;
    w.end_ms = w.spans.back().second;
  }
  return w;
}

float cosine(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size() || a.empty()) return 0.0f;
  float dot = 0.0f;
  float na = 0.0f;
  float nb = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  // Written as a negation so that a NaN norm also gives 0.
  if (!(na > 0.0f) || !(nb > 0.0f)) return 0.0f;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

std::optional<CompletedSegment> SegmentTracker::push(std::span<const float> embedding,
                                                     std::span<const float> samples,
                                                     std::int64_t start_ms, std::int64_t end_ms,
                                                     std::span<const Span> spans) {
  if (members_ == 0) {
    open(embedding, samples, start_ms, end_ms, spans);
    return std::nullopt;
  }
  // The length runs from the segment's start to the new window's end. For windows ending at 1,000,
  // 1,400 and so on from a start of 0, the one ending at 3,000 no longer joins, which leaves five
  // members.
  const float sim = cosine(embedding, mean_);
  const std::int64_t length = end_ms - start_ms_;
  if (sim >= join_similarity && length < max_segment_ms) {
    const std::size_t n = std::min(embedding.size(), mean_.size());
    const auto m = static_cast<float>(members_);
    // Running mean, weighted by the members before this one, so members_ may only be raised
    // afterwards.
    for (std::size_t i = 0; i < n; ++i) mean_[i] = (mean_[i] * m + embedding[i]) / (m + 1.0f);
    members_ += 1;
    end_ms_ = end_ms;
    merge_spans(spans_, spans);
    // Consecutive windows overlap, so only the tail past the audio already held is added: from an
    // end of 1,000 ms to 1,400 ms that is 400 * 16 = 6,400 samples.
    const std::int64_t fresh_ms = std::max<std::int64_t>(0, end_ms - audio_end_ms_);
    const std::size_t k = std::min(static_cast<std::size_t>(fresh_ms) * 16, samples.size());
    audio_.insert(audio_.end(), samples.end() - static_cast<std::ptrdiff_t>(k), samples.end());
    audio_end_ms_ = end_ms;
    return std::nullopt;
  }
  // Must come before open, which overwrites the same fields.
  CompletedSegment closed = take_open();
  if (logging::enabled()) {
    logging::write("[Diarization] segment_boundary at_ms={} reason={} sim={:.3f} duration_ms={}",
                   end_ms, sim < join_similarity ? "speaker_change" : "max_length", sim, length);
  }
  open(embedding, samples, start_ms, end_ms, spans);
  return closed;
}

std::optional<CompletedSegment> SegmentTracker::take() {
  if (members_ == 0) return std::nullopt;
  return take_open();
}

void SegmentTracker::open(std::span<const float> embedding, std::span<const float> samples,
                          std::int64_t start_ms, std::int64_t end_ms, std::span<const Span> spans) {
  mean_.assign(embedding.begin(), embedding.end());
  members_ = 1;
  start_ms_ = start_ms;
  end_ms_ = end_ms;
  spans_.clear();
  merge_spans(spans_, spans);
  const std::size_t k = std::min(samples.size(), max_first_window_samples);
  audio_.assign(samples.end() - static_cast<std::ptrdiff_t>(k), samples.end());
  audio_end_ms_ = end_ms;
}

CompletedSegment SegmentTracker::take_open() {
  CompletedSegment out{std::move(mean_), std::move(spans_), std::move(audio_),
                       start_ms_,        end_ms_,           members_};
  // Moved-from vectors have no guaranteed content, so they are cleared; members_ at 0 is what
  // marks the tracker as empty.
  mean_.clear();
  spans_.clear();
  audio_.clear();
  members_ = 0;
  return out;
}

}  // namespace speaker_diarization::buffer
