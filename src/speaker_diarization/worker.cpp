/*
 * Runs the diarization worker: run() builds a Worker and repeats pass() until the frame queue is
 * disconnected. Each pass gives step() a frame or none, and step() handles an epoch change, the
 * shared voice number, the frame, and then the timed stats and link retries, in that order. A
 * Pipeline holds the state of one epoch: the segmenter turns frames into windows, the embedder and
 * tracker turn windows into segments, and the clusterer publishes those. The parts it is built
 * from can be replaced through install_parts().
 */
#include "speaker_diarization/worker.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "logging/logging.h"
#include "speaker_diarization/app_publisher.h"
#include "speaker_diarization/detail/frame_queue.h"
#include "speaker_diarization/links.h"
#include "speaker_diarization/pipeline_parts.h"

namespace speaker_diarization::worker {
namespace {

// Both are least gaps, tested once per step, so the real gap also depends on how often step()
// runs.
constexpr auto stats_every = std::chrono::seconds(30);
constexpr auto links_every = std::chrono::seconds(2);

// "{" "key": n, ... "}" in key order.
std::string count_map(const std::map<std::string, std::uint64_t>& counts) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, n] : counts) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("\"{}\": {}", key, n);
  }
  return out + "}";
}

// Quotes `text` with escapes that keep it on one log line. Other control bytes are written in hex,
// so 0x1b ends up as 1b between braces, while bytes from 0x80 up pass unchanged and UTF-8 text
// stays readable.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative without this cast and would
    // count as a control byte below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string text_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quoted(texts[i]);
  }
  return out + "]";
}

// A cluster merged into another stays in the stats with merged_into set, so the size of the list
// would count it as well.
std::uint64_t live_clusters(const ClustererStats& stats) {
  return static_cast<std::uint64_t>(
      std::count_if(stats.clusters.begin(), stats.clusters.end(),
                    [](const ClusterSummary& c) { return !c.merged_into.has_value(); }));
}

}  // namespace

Pipeline::Pipeline(std::unique_ptr<Clusterer> clusterer, const core::env::Env& env)
    : clusterer_(std::move(clusterer)), dump_(env) {}

void Pipeline::push_frame(const DiarizationFrame& frame, const Embedder& embedder,
                          Publisher& publisher) {
  frames_ += 1;
  const auto timestamp = static_cast<std::int64_t>(frame.timestamp_ms);
  // Set once per pipeline, so after an epoch change the next frame sets it anew.
  if (!first_frame_ms_.has_value()) first_frame_ms_ = timestamp;
  if (frame.speech) speech_frames_ += 1;
  buffer::SegmenterOutput out = segmenter_.push(frame.samples, frame.speech, timestamp);
  if (out.window.has_value()) {
    const buffer::EmbedWindow& w = *out.window;
    // Counted before the embedder runs, so windows_ includes the windows that skipped_ counts.
    windows_ += 1;
    Result<Embedded> embedded = embedder(w.samples);
    if (!embedded.has_value()) {
      // A failed embedding costs only this window: the tracker never sees it, and its open segment
      // is left as it was.
      skipped_ += 1;
      publisher.line(fmt::format("[Diarization] window_skipped err={}", embedded.error()));
    } else {
      embed_ms_total_ += embedded->took_ms;
      std::optional<buffer::CompletedSegment> closed =
          tracker_.push(embedded->embedding, w.samples, w.start_ms, w.end_ms, w.spans);
      if (closed.has_value()) publish(publisher, *closed);
    }
  }
  // This comes after the window is handled, so a window that arrives together with the end of
  // speech reaches the tracker before the open segment is taken.
  if (out.speech_ended) flush(publisher);
}

void Pipeline::flush(Publisher& publisher) {
  std::optional<buffer::CompletedSegment> open = tracker_.take();
  if (open.has_value()) publish(publisher, *open);
}

void Pipeline::publish(Publisher& publisher, const buffer::CompletedSegment& segment) {
  // segments_ feeds stats_line(); the separate tally_ goes to the clusterer and feeds
  // tally_line().
  segments_ += 1;
  clusterer_->publish_segment(publisher, tally_, dump_, first_frame_ms_, segment);
}

std::string Pipeline::tally_line() const {
  return fmt::format(
      "[DiarizationStats] segments={} short_lt_1_5s={} unlabelled={} provisional={} clusters={} "
      "labels={} rules={}",
      tally_.segments, tally_.short_lt_1_5s, tally_.unlabelled, tally_.provisional,
      live_clusters(clusterer_->stats()), count_map(tally_.labels), count_map(tally_.rules));
}

std::string Pipeline::stats_line() const {
  // One snapshot serves the whole line, so the counts and the lists agree. A merged cluster
  // appears under aliases and clusters_detail but is left out of the `clusters` count.
  const ClustererStats stats = clusterer_->stats();
  std::vector<std::string> identities;
  std::vector<std::string> aliases;
  std::vector<std::string> details;
  for (const ClusterSummary& c : stats.clusters) {
    if (c.identity.has_value()) {
      identities.push_back(
          fmt::format("{}={}({:.3f})", c.id, c.identity->first, c.identity->second));
    }
    if (c.merged_into.has_value()) {
      aliases.push_back(
          fmt::format("{}->{}@v{}", c.id, c.merged_into->first, c.merged_into->second));
    }
    details.push_back(fmt::format(
        "{}:emb={},speech_ms={},last_ms={},bank={},disp={}", c.id, c.count, c.total_ms,
        c.last_end_ms, c.bank,
        c.dispersion.has_value() ? fmt::format("{:.3f}", *c.dispersion) : std::string("-")));
  }
  const double avg_embed_ms =
      windows_ == 0 ? 0.0 : static_cast<double>(embed_ms_total_) / static_cast<double>(windows_);
  return fmt::format(
      "[Diarization] stats frames={} speech_frames={} windows={} segments={} skipped={} "
      "clusters={} candidate_members=[{}] cannot_link_pairs={} centroid_admitted={} "
      "centroid_rejected_short={} centroid_rejected_overlap={} candidate_rejected_overlap={} "
      "avg_embed_ms={:.1f} identities={} aliases={} clusters_detail={}",
      frames_, speech_frames_, windows_, segments_, skipped_, live_clusters(stats),
      fmt::join(stats.candidate_members, ", "), stats.cannot_link_pairs, stats.centroid_admitted,
      stats.centroid_rejected_short, stats.centroid_rejected_overlap,
      stats.candidate_rejected_overlap, avg_embed_ms, text_list(identities), text_list(aliases),
      text_list(details));
}

// options_.env and options_.clock are dereferenced without a check, so both must be set, and what
// they point to must outlive the worker.
Worker::Worker(WorkerInputs inputs, Parts parts, Options options)
    : inputs_(std::move(inputs)), parts_(std::move(parts)), options_(options) {
  publisher_ = parts_.make_publisher(inputs_.handle_slot);
  embedder_ = parts_.make_embedder(inputs_.handle_slot);
  pipeline_ = std::make_unique<Pipeline>(parts_.make_clusterer(), *options_.env);
  // Both timers start now, so the first stats line comes no sooner than 30 s after the start.
  last_stats_ = last_links_ = options_.clock->monotonic_now();
  // One below the current epoch, so the first pass always starts afresh.
  last_epoch_ = inputs_.epoch->load() - 1;
  logging::write("[Diarization] worker_started thread=speaker-diarization");
}

Worker::~Worker() = default;

// Only a disconnected queue ends the loop. A timeout still calls step() with null, so epoch
// changes, stats and link retries go on while no frames arrive.
bool Worker::pass() {
  auto popped = inputs_.frames->pop_for(options_.receive_timeout);
  using Kind = detail::Popped<DiarizationFrame>::Kind;
  if (popped.kind == Kind::disconnected) return false;
  step(popped.value.has_value() ? &*popped.value : nullptr);
  return true;
}

void Worker::step(const DiarizationFrame* frame) {
  // Read once, so the value compared is also the value stored; an epoch that changes during the
  // reset is noticed by the next step.
  const std::uint64_t epoch = inputs_.epoch->load();
  if (epoch != last_epoch_) {
    // The tally goes away with the old pipeline, so its line must be written before the
    // replacement.
    if (pipeline_->tally().segments > 0) publisher_->line(pipeline_->tally_line());
    pipeline_ = std::make_unique<Pipeline>(parts_.make_clusterer(), *options_.env);
    logging::write("[Diarization] worker_reset epoch={}", epoch);
    last_epoch_ = epoch;
  }

  Clusterer& clusterer = pipeline_->clusterer();
  std::atomic<std::uint32_t>& service_next = *inputs_.next_voice_number;
  // While the clusterer's next number is still its first, it takes the shared counter's value on
  // every step, with 0 read as 1. Once it has moved on, the flow reverses and the counter is
  // raised to match. Numbers used for this step's frame therefore reach the counter on the next
  // step.
  if (clusterer.next_number() == clusterer.first_number()) {
    const std::uint32_t n = service_next.load();
    clusterer.set_numbers(n == 0 ? 1 : n);
  } else if (clusterer.next_number() > clusterer.first_number()) {
    const std::uint32_t next = clusterer.next_number();
    std::uint32_t seen = service_next.load();
    // A failed exchange reloads `seen`, so the loop also ends when another thread has raised the
    // counter far enough. With next at 7, a counter of 6 becomes 7 and one of 9 stays.
    while (seen < next && !service_next.compare_exchange_weak(seen, next)) {
    }
  }

  if (frame != nullptr) pipeline_->push_frame(*frame, embedder_, *publisher_);

  const core::clock::MonoTime now = options_.clock->monotonic_now();
  if (now - last_stats_ >= stats_every) {
    // Moved on even when logging is off, so the next check waits the full interval either way.
    last_stats_ = now;
    if (logging::enabled()) publisher_->line(pipeline_->stats_line());
  }
  // last_links_ moves only when links are pending, so after a quiet spell a new pending link is
  // retried on the next step. The link functions are tested first because a Worker can be given
  // Parts that lack them.
  if (now - last_links_ >= links_every && parts_.has_pending_links && parts_.has_pending_links()) {
    last_links_ = now;
    // Without a handle the retry is skipped, and the next attempt waits another 2 s.
    if (std::optional<AppHandle> handle = copy_handle(*inputs_.handle_slot)) {
      if (parts_.retry_links) parts_.retry_links(*handle);
    }
  }
}

void Worker::exit() {
  if (pipeline_->tally().segments > 0) publisher_->line(pipeline_->tally_line());
  logging::write("[Diarization] worker_exit");
}

namespace {

// The process environment for a thread that outlives static destruction (the
// worker is detached and may start a pipeline while the process exits).
class LastingEnv final : public core::env::Env {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // The string copy supplies the terminating null that a string_view need not have. The value is
    // copied out as well, since a later change to the environment may invalidate the pointer.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

// Blocks its thread until the queue is disconnected. exit() is called here and not by the
// destructor, so the final tally line depends on this call.
void run(WorkerInputs inputs, Parts parts) {
  static const auto* const env = new LastingEnv();  // never destroyed, see above
  Worker worker(std::move(inputs), std::move(parts), {.env = env});
  while (worker.pass()) {
  }
  worker.exit();
}

namespace {

Parts default_parts() {
  return {
      .make_embedder = [](std::shared_ptr<HandleSlot> slot) -> Embedder {
        return make_embedder(std::move(slot), diarization_model());
      },
      .make_clusterer = make_online_clusterer,
      .make_publisher = [](std::shared_ptr<HandleSlot> slot) -> std::unique_ptr<Publisher> {
        return std::make_unique<AppPublisher>(std::move(slot));
      },
      .has_pending_links = links::has_pending,
      .retry_links = [](const AppHandle& handle) { links::reconcile(handle, false); },
  };
}

struct InstalledParts {
  std::mutex mutex;
  std::optional<Parts> parts;  // guarded by mutex
};

// The static is initialised once even when two threads call together, and since the object is
// never deleted, its mutex stays valid during process exit.
InstalledParts& installed() {
  static auto* slot = new InstalledParts;  // read by the detached worker thread
  return *slot;
}

}  // namespace

// Affects later installed_parts() calls only; a running worker keeps the copy it was given.
void install_parts(Parts parts) {
  InstalledParts& slot = installed();
  const std::lock_guard lock(slot.mutex);
  slot.parts = std::move(parts);
}

Parts installed_parts() {
  InstalledParts& slot = installed();
  const std::lock_guard lock(slot.mutex);
  // Copied under the lock, so the caller can use the result without holding it.
  Parts parts = slot.parts.has_value() ? *slot.parts : default_parts();
  const Parts defaults = default_parts();
  // Gaps are filled one by one: Parts with only make_clusterer set keep it and get the defaults
  // for the rest. An empty function therefore cannot switch a part off; that takes one that does
  // nothing.
  if (!parts.make_embedder) parts.make_embedder = defaults.make_embedder;
  if (!parts.make_clusterer) parts.make_clusterer = defaults.make_clusterer;
  if (!parts.make_publisher) parts.make_publisher = defaults.make_publisher;
  if (!parts.has_pending_links) parts.has_pending_links = defaults.has_pending_links;
  if (!parts.retry_links) parts.retry_links = defaults.retry_links;
  return parts;
}

}  // namespace speaker_diarization::worker
