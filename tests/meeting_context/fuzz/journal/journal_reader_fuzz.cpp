// libFuzzer target for the journal: an append request as the interface sends it
// (JSON), appended to a journal in a scratch folder, then read back in slices.
// Properties: every record's fence occurs nowhere in its body; a journal that
// accepted the events reads back, slice by slice from offset 0, as exactly its
// file's bytes, each slice valid UTF-8 and ending on a character boundary.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/json.h"
#include "core/utf8.h"
#include "meeting_context/files.h"
#include "meeting_context/format.h"
#include "meeting_context/journal.h"

namespace {

namespace mc = meeting_context;
namespace fs = std::filesystem;

[[noreturn]] void finding(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

struct Scratch {
  Scratch() {
    // One scratch folder of this process under the temporary folder (the test
    // run's own), made fresh at each start: libFuzzer may end the process
    // without running destructors, and another run of the target may be going
    // on beside this one.
    root = fs::temp_directory_path() / ("journal-fuzz-" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);
    env = std::make_unique<core::env::FakeEnv>(
        std::initializer_list<std::pair<const std::string, std::string>>{
            {"XDG_CACHE_HOME", (root / "cache").string()}, {"HOME", root.string()}});
    auto host = std::make_shared<db::user_db::host::Host>();
    host->env = env.get();
    host->signed_in_uid = []() -> Result<std::string> { return std::string("fuzz-user"); };
    mc::App app;
    app.host = [host] { return std::shared_ptr<const db::user_db::host::Host>(host); };
    state = std::make_unique<mc::MeetingContextJournalState>(std::move(app));
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::unique_ptr<core::env::FakeEnv> env;
  std::unique_ptr<mc::MeetingContextJournalState> state;
};

Scratch& scratch() {
  static Scratch instance;  // removed at exit
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto input = core::json::read_text<mc::JournalAppendInput>(text);
  if (!input.has_value()) return 0;
  for (const mc::JournalEvent& event : input->events) {
    const auto digest = mc::event_digest(event);
    if (!digest.has_value()) continue;
    const std::string record = mc::build_record(event, *digest, 1);
    const std::string_view body =
        event.content ? std::string_view(*event.content) : std::string_view("(no inline content)");
    const std::string fence = mc::choose_fence(body);
    if (body.find(fence) != std::string_view::npos) finding("fence inside its body", text);
    if (!record.ends_with("\n" + fence + "\n\n"))
      finding("record does not end with its fence", text);
  }
  if (!mc::validate_append_input(*input).has_value()) return 0;

  Scratch& world = scratch();
  mc::clear_journals(*world.state);
  const std::string owner = mc::owner_scope_of("fuzz-user");
  const auto appended = mc::append_events(*world.state, *input, owner);
  if (!appended.has_value()) return 0;
  const auto folder = mc::journal_directory(world.state->app());
  if (!folder.has_value()) finding("folder vanished", text);
  const fs::path path =
      mc::journal_path(*folder, mc::journal_key(owner, input->meeting_id, input->journal_id));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) finding("journal file missing", text);
  std::string bytes(appended->end_offset, '\0');
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (got != bytes.size()) finding("file shorter than its end offset", text);

  std::string joined;
  std::uint64_t offset = 0;
  std::uint64_t limit = 1 + (size % 97);
  for (;;) {
    const auto read =
        mc::read_delta_for_kind(*world.state, {input->meeting_id, input->journal_id, offset, limit},
                                owner, mc::ExpectedKind::any);
    if (!read.has_value()) finding("a read at a boundary failed", read.error());
    if (!core::utf8::is_valid(read->text)) finding("slice is not UTF-8", text);
    joined += read->text;
    if (read->eof) break;
    if (read->next_offset == offset) {
      ++limit;  // the next character is longer than the limit
      continue;
    }
    offset = read->next_offset;
  }
  if (joined != bytes) finding("slices differ from the file", text);
  return 0;
}
