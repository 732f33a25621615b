// Diagnostic records: opt-in, machine-readable timing and resource records of
// the connected-folder indexer (pipeline start and end, system snapshots, timed
// phases). Each record is one JSON object on one line:
//   {"ts":1767225600.123456,"phase":"alpha","event":"beta","k":"v"}
// ts (Unix seconds, exactly 6 decimals), phase, event, then the extra items in
// order; every string is fully JSON-escaped, so each line parses. Records of a
// process are appended to "index-<pid>.log" in a folder private to the user:
// "$XDG_RUNTIME_DIR/brisvale-diag", else "/tmp/brisvale-diag-<uid>" (0700, files
// 0600); a folder that is a symbolic link, belongs to someone else or is open to
// others is refused, and the refusal is noted once in the detailed log.
//
// Off until set_enabled(true); independent of the detailed log's switch. Any
// thread may record; there is no lock. Each record creates the folder if needed,
// opens the file, appends the line with one write and closes it (blocking, small).
// log(), log_kv() and a Timer drop every failure: diagnostics never disturb the
// work they measure. log_inner() returns the failure and does not test the switch.
//
//   diag::set_enabled(true);
//   diag::log("index_directory", "pipeline_start");
//   {
//     diag::Timer timer("run_directory_pipeline");
//     timer.push("directory_id", std::to_string(id));
//     ...  // the record {"...","event":"end","elapsed_s":1.500000,"directory_id":"42"}
//   }      // is written here, if diagnostics are still on
//
// The functions below act on one process-wide Recorder (recorder.h), which tests
// create with their own environment, clock and folder instead.
#pragma once
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/result.h"

namespace diag {

class Recorder;

// One key/value pair of a snapshot record.
struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// The process-wide switch: false at start.
bool enabled();
void set_enabled(bool on);

// Writes one record with these extra items (each a ready "key":value text, see
// kv_item) without testing the switch; callers test enabled() first. Returns the
// folder, open or write failure.
Status log_inner(std::string_view phase, std::string_view event,
                 std::span<const std::string> items);

// Writes {"ts":..,"phase":..,"event":..} while diagnostics are on.
void log(std::string_view phase, std::string_view event);

// Writes a record with event "snapshot" and one "key":"value" item per pair, in
// order, while diagnostics are on.
void log_kv(std::string_view phase, std::span<const KeyValue> pairs);
void log_kv(std::string_view phase, std::initializer_list<KeyValue> pairs);

// One extra item: "key":"value", both JSON-escaped.
std::string kv_item(std::string_view key, std::string_view value);

// A timing scope. Created with its phase at the current monotonic instant; the
// owner may push fields while it runs. Its destructor writes the record
//   {"ts":..,"phase":<phase>,"event":"end","elapsed_s":<s.ssssss>,<fields>}
// when diagnostics are on at that moment (not when they were on at its start),
// and nothing otherwise. Belongs to one thread at a time; not copyable or movable,
// so exactly one record can come from one scope.
class Timer {
 public:
  // Records through the process-wide recorder.
  explicit Timer(std::string phase);
  // Records through `recorder`, which must outlive the timer.
  Timer(Recorder& recorder, std::string phase);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Adds a field written as "key":"value" after elapsed_s, in push order.
  void push(std::string key, std::string value);

 private:
  Recorder* recorder_;
  std::vector<std::pair<std::string, std::string>> fields_;
  core::clock::MonoTime start_;
  std::string phase_;
};

}  // namespace diag
