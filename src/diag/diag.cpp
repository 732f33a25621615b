#include "diag/diag.h"

#include "core/json.h"
#include "diag/detail/json_text.h"
#include "diag/recorder.h"

namespace diag {
namespace {

// The process's recorder, built from the real environment at its first use. Never
// destroyed: a timer may end on a thread that outlives main().
Recorder& process_recorder() {
  static Recorder* const recorder = new Recorder(RecorderOptions{});
  return *recorder;
}

}  // namespace

bool enabled() { return process_recorder().enabled(); }

void set_enabled(bool on) { process_recorder().set_enabled(on); }

Status log_inner(std::string_view phase, std::string_view event,
                 std::span<const std::string> items) {
  return process_recorder().log_inner(phase, event, items);
}

void log(std::string_view phase, std::string_view event) { process_recorder().log(phase, event); }

void log_kv(std::string_view phase, std::span<const KeyValue> pairs) {
  process_recorder().log_kv(phase, pairs);
}

void log_kv(std::string_view phase, std::initializer_list<KeyValue> pairs) {
  process_recorder().log_kv(phase, pairs);
}

std::string kv_item(std::string_view key, std::string_view value) {
  std::string item;
  item.reserve(key.size() + value.size() + 5);
  core::json::append_string(item, key);
  item.push_back(':');
  core::json::append_string(item, value);
  return item;
}

Timer::Timer(std::string phase) : Timer(process_recorder(), std::move(phase)) {}

Timer::Timer(Recorder& recorder, std::string phase)
    : recorder_(&recorder), start_(recorder.clock().monotonic_now()), phase_(std::move(phase)) {}

Timer::~Timer() {
  if (!recorder_->enabled()) return;
  try {
    std::vector<std::string> items;
    items.reserve(fields_.size() + 1);
    items.push_back("\"elapsed_s\":" +
                    detail::fixed_seconds(recorder_->clock().monotonic_now() - start_));
    for (const auto& [key, value] : fields_) items.push_back(kv_item(key, value));
    (void)recorder_->log_inner(phase_, "end", items);
  } catch (...) {
    // Out of memory while building the record: it is dropped, like any failure.
  }
}

void Timer::push(std::string key, std::string value) {
  fields_.emplace_back(std::move(key), std::move(value));
}

}  // namespace diag
