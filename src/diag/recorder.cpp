/*
 * Builds each record as a complete line in memory, then opens the folder and the file and appends
 * the line. log and log_kv test the switch and discard the outcome; both go through log_inner,
 * which turns exceptions into an error around write_record. Options and folder stay as
 * constructed, and only the two atomic flags change afterwards.
 */
#include "diag/recorder.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/json.h"
#include "core/paths.h"
#include "diag/detail/json_text.h"
#include "diag/detail/record_file.h"
#include "logging/logging.h"

namespace diag {
namespace {

constexpr std::string_view log_tag = "[diag]";

std::string record_line(const core::clock::Clock& clock, std::string_view phase,
                        std::string_view event, std::span<const std::string> items) {
  std::string line = "{\"ts\":";
  line += detail::fixed_seconds(clock.wall_now().time_since_epoch());
  line += ",\"phase\":";
  core::json::append_string(line, phase);
  line += ",\"event\":";
  core::json::append_string(line, event);
  // Items are copied as they are, so each must already be valid JSON text; only phase and event
  // are escaped here.
  for (const std::string& item : items) {
    line.push_back(',');
    line += item;
  }
  line += "}\n";
  return line;
}

}  // namespace

std::filesystem::path default_folder(const core::env::Env& env) {
  if (auto runtime = core::paths::runtime_dir(env)) return *runtime / "brisvale-diag";
  return "/tmp/brisvale-diag-" + std::to_string(::geteuid());
}

// folder_ is declared after options_ and so initialised after it. It must read options_, since the
// parameter has been moved from by then.
Recorder::Recorder(RecorderOptions options)
    : options_(std::move(options)),
      folder_(options_.folder ? *options_.folder : default_folder(*options_.env)) {}

std::filesystem::path Recorder::file() const {
  return folder_ / ("index-" + std::to_string(::getpid()) + ".log");
}

Status Recorder::log_inner(std::string_view phase, std::string_view event,
                           std::span<const std::string> items) {
  try {
    return write_record(phase, event, items);
  } catch (...) {
    return error("out of memory");
  }
}

Status Recorder::write_record(std::string_view phase, std::string_view event,
                              std::span<const std::string> items) {
  // Built before any file work, so ts does not include the time spent opening the folder.
  const std::string line = record_line(*options_.clock, phase, event, items);
  BV_ASSIGN_OR_RETURN(detail::OpenedFolder opened, detail::open_private_folder(folder_));
  // A refusal arrives as a successful result with its descriptor closed, so it must be tested
  // before opened.fd is used.
  if (opened.problem != detail::FolderProblem::none) {
    const std::string_view problem = detail::problem_text(opened.problem);
    report_refusal(problem);
    return error("record folder " + std::string(problem));
  }
  // Passes the bare file name: with an absolute path openat would ignore the checked folder
  // descriptor.
  BV_ASSIGN_OR_RETURN(core::UniqueFd file,
                      detail::open_record_file(opened.fd.get(), file().filename().native()));
  return detail::write_all(file.get(), line);
}

void Recorder::log(std::string_view phase, std::string_view event) {
  if (!enabled()) return;
  (void)log_inner(phase, event, {});
}

void Recorder::log_kv(std::string_view phase, std::span<const KeyValue> pairs) {
  // Tested before the items are built, so a disabled recorder allocates nothing here.
  if (!enabled()) return;
  try {
    std::vector<std::string> items;
    items.reserve(pairs.size());
    for (const KeyValue& pair : pairs) items.push_back(kv_item(pair.key, pair.value));
    (void)log_inner(phase, "snapshot", items);
  } catch (...) {
    // Out of memory while building the items: the record is dropped.
  }
}

void Recorder::log_kv(std::string_view phase, std::initializer_list<KeyValue> pairs) {
  log_kv(phase, std::span<const KeyValue>(pairs.begin(), pairs.size()));
}

void Recorder::report_refusal(std::string_view problem) {
  // Once per recorder: records come in bursts, and one line says enough.
  if (refusal_reported_.exchange(true)) return;
  const std::string message =
      fmt::format("{} refused record folder {}: {}", log_tag, folder_.string(), problem);
  // The message goes to the log as an argument, not as the format string, so braces in the
  // folder's path are printed as they are.
  if (options_.report)
    options_.report(message);
  else
    logging::write("{}", message);
}

}  // namespace diag
