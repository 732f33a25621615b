// From tapped frames to closed speaker segments, on the worker thread.
//
// SpeechSegmenter keeps the last second of the current speech run and cuts a
// 1 s analysis window every 6,400 new speech samples (400 ms), plus a last
// window of at least 0.5 s when the run ends (12 non-speech frames in a row).
// States: idle, or in a run (opened by a speech frame, closed by the 12th
// non-speech frame).
//
// SegmentTracker groups consecutive windows whose embeddings stay close
// (cosine to the running mean at least 0.5) into one segment while it stays
// shorter than 3 s; a dissimilar or too-late window closes the segment and
// opens the next. States: empty (members 0) or holding an open segment.
//
// All audio is 16 kHz mono; times are audio-clock milliseconds. Single thread:
// both classes belong to one pipeline of the worker.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace speaker_diarization::buffer {

inline constexpr std::size_t window_samples = 16'000;
inline constexpr std::size_t hop_samples = 6'400;
inline constexpr std::size_t min_final_samples = 8'000;
inline constexpr std::uint32_t silence_frames_to_end = 12;
inline constexpr std::int64_t max_segment_ms = 3'000;
inline constexpr float join_similarity = 0.5f;
// A segment keeps at most 3 s of its first window's samples.
inline constexpr std::size_t max_first_window_samples = 48'000;

// [start ms, end ms), end exclusive.
using Span = std::pair<std::int64_t, std::int64_t>;

// Appends `more`, sorts by start then end and merges overlapping or touching spans.
void merge_spans(std::vector<Span>& spans, std::span<const Span> more);

struct EmbedWindow {
  std::vector<float> samples;
  std::vector<Span> spans;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

struct SegmenterOutput {
  std::optional<EmbedWindow> window;
  bool speech_ended = false;
};

class SpeechSegmenter {
 public:
  SpeechSegmenter();
  SegmenterOutput push(std::span<const float> samples, bool speech, std::int64_t timestamp_ms);
  // A window of the current buffer.
  EmbedWindow window() const;

 private:
  struct Pending {
    std::int64_t start_ms;
    std::uint64_t samples;
  };
  std::vector<float> buffer_;  // at most window_samples, newest last
  std::deque<Pending> pending_;
  std::uint64_t hop_samples_ = 0;
  std::uint32_t silence_frames_ = 0;
  bool in_speech_ = false;
};

struct CompletedSegment {
  std::vector<float> embedding;
  std::vector<Span> spans;
  std::vector<float> audio;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::uint32_t members = 0;
};

// The cosine of a and b in single precision; 0 when the lengths differ, either
// is empty or either squared norm is not above 0.
float cosine(std::span<const float> a, std::span<const float> b);

class SegmentTracker {
 public:
  // Adds one embedded window; answers the segment it closed, if any.
  std::optional<CompletedSegment> push(std::span<const float> embedding,
                                       std::span<const float> samples, std::int64_t start_ms,
                                       std::int64_t end_ms, std::span<const Span> spans);
  // Takes the open segment out, leaving the tracker empty.
  std::optional<CompletedSegment> take();
  std::uint32_t members() const { return members_; }

 private:
  void open(std::span<const float> embedding, std::span<const float> samples, std::int64_t start_ms,
            std::int64_t end_ms, std::span<const Span> spans);
  CompletedSegment take_open();

  std::vector<float> mean_;
  std::vector<Span> spans_;
  std::vector<float> audio_;
  std::int64_t start_ms_ = 0;
  std::int64_t end_ms_ = 0;
  std::int64_t audio_end_ms_ = 0;
  std::uint32_t members_ = 0;
};

}  // namespace speaker_diarization::buffer
