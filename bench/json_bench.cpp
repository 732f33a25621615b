// The strict JSON reader against nlohmann-json's own parser, on a transcript-like
// document of about 1 MB: a few thousand segment objects, some with nested arrays
// of word spans, and a list of chapters written as arrays. The target is that the
// strict reader stays within 1.5x of plain nlohmann::json::parse, both for parsing
// alone and for parsing plus reading into records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace {

using core::json::field;
using core::json::Tag;

struct WordSpan {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};
// With accept_array a span may come as an array whose values follow the order of the fields here,
// so [0, 420] is start 0 and end 420. Swapping the fields would swap the values without a type
// error.
constexpr auto json_record(Tag<WordSpan>) {
  return core::json::record<WordSpan>("WordSpan", {.accept_array = true},
                                      field<&WordSpan::start_ms>("startMs"),
                                      field<&WordSpan::end_ms>("endMs"));
}

struct Segment {
  std::string id;
  std::string text;
  std::int64_t timestamp = 0;
  std::string speaker_tag;
  bool is_resume_divider = false;
  // Present on only every third generated segment, so readers have to cope with a missing key.
  std::optional<std::vector<WordSpan>> words;
};
// These key names must match the ones make_document writes and read_with_nlohmann looks up; a
// rename has to be made in all three places.
constexpr auto json_record(Tag<Segment>) {
  return core::json::record<Segment>(
      "Segment", field<&Segment::id>("id"), field<&Segment::text>("text"),
      field<&Segment::timestamp>("timestamp"), field<&Segment::speaker_tag>("speakerTag"),
      field<&Segment::is_resume_divider>("isResumeDivider"),
      field<&Segment::words>("words", {.skip_if_none = true}));
}

struct Chapter {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string title;
};
// The array form is positional here too: [0, 60000, "Chapter 1"] fills start, end and title in
// that order.
constexpr auto json_record(Tag<Chapter>) {
  return core::json::record<Chapter>(
      "Chapter", {.accept_array = true}, field<&Chapter::start_ms>("startMs"),
      field<&Chapter::end_ms>("endMs"), field<&Chapter::title>("title"));
}

struct Transcript {
  std::string meeting_id;
  std::vector<Segment> segments;
  std::vector<Chapter> chapters;
};
constexpr auto json_record(Tag<Transcript>) {
  return core::json::record<Transcript>("Transcript", field<&Transcript::meeting_id>("meetingId"),
                                        field<&Transcript::segments>("segments"),
                                        field<&Transcript::chapters>("chapters"));
}

// A small linear congruential generator: the same document on every run.
class Lcg {
 public:
  // Returns a value from 0 to bound - 1; bound must not be 0. The multiplication wraps modulo 2^64
  // by design, and the shift keeps the top 31 bits because the low bits of such a generator repeat
  // with short periods.
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 42;
};

// The accented word puts non-ASCII text into the document, and the quoted one needs escaping in
// JSON, so the string paths are not limited to plain ASCII.
constexpr std::string_view words[] = {
    "the",      "meeting", "budget", "we",       "should", "review",  "next",       "quarter",
    "and",      "design",  "team",   "agreed",   "on",     "launch",  "date",       "customer",
    "feedback", "was",     "really", "positive", "about",  "latency", "numbers",    "café",
    "action",   "item",    "follow", "up",       "with",   "legal",   "\"quoted\"", "roadmap",
};

// Written by hand rather than from the records, so that word spans and chapters
// come as arrays of field values, as compact peers send them.
std::string make_document() {
  // One generator feeds every random choice below, in order. Adding, removing or moving a call to
  // next changes everything generated after it, and with it the document's size and the
  // comparability of results.
  Lcg rng;
  core::json::Writer w;
  w.begin_object();
  w.key("meetingId");
  w.string("meeting-2026-01-01-standup");
  w.key("segments");
  w.begin_array();
  constexpr int segment_count = 4700;
  std::int64_t clock_ms = 1767225600123;
  for (int i = 0; i < segment_count; ++i) {
    w.begin_object();
    w.key("id");
    w.string("seg-" + std::to_string(100000 + i));
    std::string text;
    // 8 to 21 words per segment.
    const std::uint32_t length = 8 + rng.next(14);
    for (std::uint32_t n = 0; n < length; ++n) {
      if (n > 0) text += ' ';
      text += words[rng.next(std::size(words))];
    }
    text += '.';
    w.key("text");
    w.string(text);
    w.key("timestamp");
    w.signed_integer(clock_ms);
    // Timestamps rise by 1,500 to 5,499 ms, so segments are in strictly increasing time order.
    clock_ms += 1500 + rng.next(4000);
    w.key("speakerTag");
    w.string("speaker_" + std::to_string(1 + rng.next(4)));
    w.key("isResumeDivider");
    w.boolean(rng.next(50) == 0);
    // Indices 0, 3, up to 4,698 qualify, which gives 1,567 segments with four spans each.
    if (i % 3 == 0) {
      w.key("words");
      w.begin_array();
      std::int64_t at = 0;
      for (int n = 0; n < 4; ++n) {
        // Each span lasts 120 to 519 ms and starts where the one before ended. The times count
        // from 0 within the segment, not from its timestamp.
        const std::int64_t end = at + 120 + rng.next(400);
        w.begin_array();
        w.signed_integer(at);
        w.signed_integer(end);
        w.end_array();
        at = end;
      }
      w.end_array();
    }
    w.end_object();
  }
  w.end_array();
  w.key("chapters");
  w.begin_array();
  for (int i = 0; i < 200; ++i) {
    w.begin_array();
    // Chapters are one minute long and adjoin: i = 1 gives 60,000 to 120,000 and "Chapter 2". The
    // LL suffix makes the products 64-bit.
    w.signed_integer(i * 60'000LL);
    w.signed_integer((i + 1) * 60'000LL);
    w.string("Chapter " + std::to_string(i + 1));
    w.end_array();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

// Built on the first call and then shared. The benchmarks fetch it before their timed loops, so
// generating the text is never part of a measurement.
const std::string& document() {
  static const std::string text = make_document();
  return text;
}

// The same records filled through nlohmann's own accessors, as a baseline for
// parse-and-read.
Transcript read_with_nlohmann(const nlohmann::json& j) {
  // at() throws on a missing key, so a document that lost a required field would not pass
  // unnoticed. It checks less than a strict reader might: get<std::int64_t> would also convert a
  // floating-point number.
  Transcript t;
  t.meeting_id = j.at("meetingId").get<std::string>();
  for (const nlohmann::json& s : j.at("segments")) {
    Segment seg;
    seg.id = s.at("id").get<std::string>();
    seg.text = s.at("text").get<std::string>();
    seg.timestamp = s.at("timestamp").get<std::int64_t>();
    seg.speaker_tag = s.at("speakerTag").get<std::string>();
    seg.is_resume_divider = s.at("isResumeDivider").get<bool>();
    // The one optional key, hence find instead of at; without it, words stays empty as an optional
    // rather than becoming an empty list.
    if (const auto words_it = s.find("words"); words_it != s.end()) {
      std::vector<WordSpan> spans;
      for (const nlohmann::json& w : *words_it) {
        // Reads by position, so it depends on make_document writing the start before the end.
        spans.push_back({w.at(0).get<std::int64_t>(), w.at(1).get<std::int64_t>()});
      }
      seg.words = std::move(spans);
    }
    t.segments.push_back(std::move(seg));
  }
  for (const nlohmann::json& c : j.at("chapters")) {
    t.chapters.push_back(
        {c.at(0).get<std::int64_t>(), c.at(1).get<std::int64_t>(), c.at(2).get<std::string>()});
  }
  return t;
}

void set_counters(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document().size()));
  state.counters["doc_bytes"] = static_cast<double>(document().size());
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // The document tree is created and destroyed inside the loop, so the time includes freeing it.
    nlohmann::json j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  set_counters(state);
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_StrictParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto doc = core::json::parse(text);
    if (!doc.has_value()) state.SkipWithError(doc.error().c_str());
    benchmark::DoNotOptimize(doc);
  }
  set_counters(state);
}
BENCHMARK(BM_StrictParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseAndGet(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // The parsed tree is a temporary that is freed once t is built; t holds its own copies of the
    // strings. Parsing, copying and freeing are all timed.
    Transcript t = read_with_nlohmann(nlohmann::json::parse(text));
    benchmark::DoNotOptimize(t);
  }
  set_counters(state);
}
BENCHMARK(BM_NlohmannParseAndGet)->Unit(benchmark::kMillisecond);

// The counterpart of BM_NlohmannParseAndGet: the same text filled into the same Transcript type,
// so the two times can be compared directly.
void BM_StrictParseAndRead(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto t = core::json::read_text<Transcript>(text);
    if (!t.has_value()) state.SkipWithError(t.error().c_str());
    benchmark::DoNotOptimize(t);
  }
  set_counters(state);
}
BENCHMARK(BM_StrictParseAndRead)->Unit(benchmark::kMillisecond);

// One object whose keys are each given twice: the parser notes every repeat, and
// a reader asks about each key. Both must stay linear in the number of keys; the
// argument is that number, so a quadratic cost shows as time per key growing.
std::string repeated_keys_object(std::int64_t keys) {
  // All keys are written once before any repeats, so a key and its repeat lie a full pass apart.
  // For keys = 2 the result is {"k0":1,"k1":1,"k0":1,"k1":1}.
  std::string text = "{";
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t k = 0; k < keys; ++k) {
      // Longer than the opening brace means a member is already there, so only the very first one
      // goes without a comma.
      if (text.size() > 1) text += ',';
      text += "\"k";
      text += std::to_string(k);
      text += "\":1";
    }
  }
  text += '}';
  return text;
}

void BM_StrictParseRepeatedKeys(benchmark::State& state) {
  const std::string text = repeated_keys_object(state.range(0));
  for (auto _ : state) {
    auto doc = core::json::parse(text);
    if (!doc.has_value()) state.SkipWithError(doc.error().c_str());
    const core::json::Value root = doc->root();
    // A repeated key does not make the parse fail; it is recorded for the reader to ask about.
    // This check confirms that the recording being timed really took place.
    if (!root.is_duplicate("k0")) state.SkipWithError("repeat not noted");
    benchmark::DoNotOptimize(doc);
  }
  // Counts distinct keys, although the text holds twice as many members. With linear cost, items
  // per second stay about level from 1,000 to 64,000 keys; a quadratic cost would make them fall.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StrictParseRepeatedKeys)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
