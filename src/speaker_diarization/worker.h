// The diarization worker: the one thread "speaker-diarization" that turns
// tapped frames into closed segments and hands each to publication.
//
// A Pipeline lives for one session edge to the next (every epoch change
// replaces it unpublished): segmenter -> embedder -> tracker -> the
// clusterer's publish_segment. The Worker loop around it waits up to 500 ms
// for a frame per pass, watches the epoch, keeps the service's next voice
// number in step with the clusterer, writes statistics every 30 s and retries
// queued links every 2 s; both timers read an injected clock.
//
// What the worker calls but does not own comes through three seams, given as
// Parts: the Embedder (one window's samples -> an embedding with the whole ms
// it took, or an error text), the Clusterer (one per pipeline: the online
// clusterer with segment publication) and the Publisher (publisher.h).
//
// Everything here runs on the worker thread; nothing is locked but the
// service's slots, each only to copy a value.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/result.h"
#include "speaker_diarization/buffer.h"
#include "speaker_diarization/embedding_dump.h"
#include "speaker_diarization/publication.h"
#include "speaker_diarization/publisher.h"
#include "speaker_diarization/service.h"

namespace speaker_diarization::worker {

struct Embedded {
  std::vector<float> embedding;
  std::uint64_t took_ms = 0;
};

// One window's samples -> its embedding, or the error text of a skipped window.
using Embedder = std::function<Result<Embedded>(std::span<const float> samples)>;

// What the statistics line shows of one cluster.
struct ClusterSummary {
  std::string id;
  std::uint32_t count = 0;
  std::int64_t total_ms = 0;
  std::int64_t last_end_ms = 0;
  std::size_t bank = 0;
  std::optional<float> dispersion;
  // The identity's speaker name and similarity.
  std::optional<std::pair<std::string, float>> identity;
  // The cluster it was merged into and the alias version stored with the target.
  std::optional<std::pair<std::string, std::uint32_t>> merged_into;
};

struct ClustererStats {
  std::vector<std::uint32_t> candidate_members;
  std::uint64_t cannot_link_pairs = 0;
  std::uint64_t centroid_admitted = 0;
  std::uint64_t centroid_rejected_short = 0;
  std::uint64_t centroid_rejected_overlap = 0;
  std::uint64_t candidate_rejected_overlap = 0;
  std::vector<ClusterSummary> clusters;  // in cluster order
};

// The online clusterer of one pipeline together with segment publication.
class Clusterer {
 public:
  virtual ~Clusterer() = default;
  // Labels and publishes one closed segment (assignment, tally, calibration,
  // dump, records, identification audio, identity step).
  virtual void publish_segment(Publisher& publisher, Tally& tally, EmbeddingDump& dump,
                               std::optional<std::int64_t> first_frame_ms,
                               const buffer::CompletedSegment& segment) = 0;
  // The clusterer's voice numbering: the first number it hands out and the next.
  virtual std::uint32_t first_number() const = 0;
  virtual std::uint32_t next_number() const = 0;
  // Sets both (only before the first cluster).
  virtual void set_numbers(std::uint32_t n) = 0;
  virtual ClustererStats stats() const = 0;
};

struct Parts {
  // The embedder, given the service's handle slot (the model is resolved
  // through the handle).
  std::function<Embedder(std::shared_ptr<HandleSlot> slot)> make_embedder;
  // A fresh clusterer for every pipeline.
  std::function<std::unique_ptr<Clusterer>()> make_clusterer;
  // The publisher over the service's handle slot.
  std::function<std::unique_ptr<Publisher>(std::shared_ptr<HandleSlot> slot)> make_publisher;
  // The queued-link retry: whether links wait, and one non-final pass.
  std::function<bool()> has_pending_links;
  std::function<void(const AppHandle& handle)> retry_links;
};

class Pipeline {
 public:
  Pipeline(std::unique_ptr<Clusterer> clusterer, const core::env::Env& env);

  void push_frame(const DiarizationFrame& frame, const Embedder& embedder, Publisher& publisher);
  // Closes and publishes the open segment, if any.
  void flush(Publisher& publisher);

  // "[DiarizationStats] ..." and "[Diarization] stats ..." lines.
  std::string tally_line() const;
  std::string stats_line() const;

  Clusterer& clusterer() { return *clusterer_; }
  const Tally& tally() const { return tally_; }
  std::uint64_t frames() const { return frames_; }
  std::uint64_t speech_frames() const { return speech_frames_; }
  std::uint64_t windows() const { return windows_; }
  std::uint64_t segments() const { return segments_; }
  std::uint64_t skipped() const { return skipped_; }

 private:
  void publish(Publisher& publisher, const buffer::CompletedSegment& segment);

  Tally tally_;
  std::uint64_t embed_ms_total_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t speech_frames_ = 0;
  std::uint64_t windows_ = 0;
  std::uint64_t segments_ = 0;
  std::uint64_t skipped_ = 0;
  std::unique_ptr<Clusterer> clusterer_;
  buffer::SegmentTracker tracker_;
  buffer::SpeechSegmenter segmenter_;
  std::optional<std::int64_t> first_frame_ms_;
  EmbeddingDump dump_;
};

// The loop's state between passes. Tests drive pass() with a manual clock.
class Worker {
 public:
  struct Options {
    const core::clock::Clock* clock = &core::clock::system_clock();
    const core::env::Env* env = &core::env::system_env();
    std::chrono::milliseconds receive_timeout{500};
  };
  Worker(WorkerInputs inputs, Parts parts, Options options);
  ~Worker();

  // One pass: waits for a frame (up to the receive timeout), then the epoch
  // check, the voice number, the frame, statistics and links. False once the
  // queue is disconnected (the loop ends).
  bool pass();
  // One pass with the frame already taken (or none).
  void step(const DiarizationFrame* frame);
  // The end of the loop: the tally line and "[Diarization] worker_exit".
  void exit();

  Pipeline& pipeline() { return *pipeline_; }

 private:
  WorkerInputs inputs_;
  Parts parts_;
  Options options_;
  std::unique_ptr<Publisher> publisher_;
  Embedder embedder_;
  std::unique_ptr<Pipeline> pipeline_;
  std::uint64_t last_epoch_;
  core::clock::MonoTime last_stats_;
  core::clock::MonoTime last_links_;
};

// The thread body: runs Worker passes until the queue is disconnected.
void run(WorkerInputs inputs, Parts parts);

// The parts the process's worker runs with; set at start-up, before the first
// use of the service. Parts left empty take the defaults (pipeline_parts.h):
// the diarization model as the embedder, the online clusterer with segment
// publication, the AppPublisher (app_publisher.h) and the link queue of links.h.
void install_parts(Parts parts);
Parts installed_parts();

}  // namespace speaker_diarization::worker
