// Compacting the meeting copy of an attached Claude Code chat after the tab
// that continued it has closed: when the copy is still the folder's remembered
// copy, is a Claude Code chat of a non-private tab and its file holds more
// than 1 MiB, Claude Code runs once more on it, headless, with "/compact" and
// an instruction of what to keep. The registry of lumivar/term/compactions.h
// keeps two compactions of one chat apart and lets sign-out and exit stop them.
//
// Threads: after_end() starts one unnamed thread per compaction, never joined;
// consider() and run() block (the store, the disk, the program's run of up to
// 180 s) and are that thread's work. run() polls the stop flag without the
// registry's lock.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumivar/sessions/stores.h"
#include "lumivar/term/compactions.h"

namespace mode_files::agent_session {
struct AttachedSession;
}  // namespace mode_files::agent_session

namespace lumivar::compact {

// What "/compact " is followed by.
inline constexpr std::string_view compact_instruction =
    "Keep the decisions, people, numbers, open tasks and questions from each earlier meeting, "
    "with dates. Drop screenshots.";
// A copy file of this size or smaller is left as it is.
inline constexpr std::uintmax_t small_copy_bytes = 1'048'576;

// How a run waits (test seams; the defaults are the product's).
struct RunTiming {
  std::chrono::milliseconds poll{250};
  // The run is killed once the whole seconds since its start reach this.
  std::chrono::seconds limit{180};
};

// Why the copy is not compacted ("chat no longer attached", "not a Claude
// chat", "private chat", "not a meeting copy", "not the remembered copy",
// "copy file not found", "copy is small"), or none when it is due. `attachment`
// is the folder's current one, `file_bytes` the size of the copy's chat file.
std::optional<std::string> skip_reason(
    const std::optional<mode_files::agent_session::AttachedSession>& attachment, const CopyTab& tab,
    std::optional<std::uintmax_t> file_bytes);

// Runs Claude Code on the copy: "-p", "--resume", the copy's id and "/compact "
// with the instruction, in the tab's folder, with null standard streams and
// without the agent-nesting variables. The outcome: "not started: {}",
// "failed: {}", "finished ({exit status})", "stopped" or "timed out". Its whole
// process group is killed when it is stopped or timed out.
std::string run(const CopyTab& tab, const StopFlag& stop, const RunTiming& timing = {});

// What consider() did.
struct Considered {
  std::optional<std::string> skipped;  // the reason it was not compacted
  bool busy = false;                   // a compaction of the chat ran already
  std::optional<std::string> outcome;  // run()'s outcome
};

// The compaction thread's work on the calling thread: reads the folder's
// attachment and the copy's file, decides, registers the run in `registry`,
// runs it and finishes it, logging each step.
Considered consider(Compactions& registry, const CopyTab& tab, const sessions::Stores& stores,
                    const RunTiming& timing = {});

// Starts the compaction thread for a tab that has closed (consider() with the
// user's chat stores).
void after_end(std::shared_ptr<Compactions> registry, CopyTab tab);

}  // namespace lumivar::compact
