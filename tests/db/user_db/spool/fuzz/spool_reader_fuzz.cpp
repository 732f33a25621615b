// libFuzzer target for what reads a spool file back: the batch times a merge
// derives from it, the batch record it builds, and the markdown transcript an
// export renders. Properties: the times are never negative and the update never
// precedes the creation; the markdown of valid text is valid UTF-8; a batch that
// reads writes back to a record that reads as the same batch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/utf8.h"
#include "db/user_db/spool/export.h"
#include "db/user_db/spool/reconcile.h"

namespace {

namespace spool = db::user_db::spool;

[[noreturn]] void finding(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

bool same_batch(const spool::TranscriptBatch& a, const spool::TranscriptBatch& b) {
  return a.conversation_id == b.conversation_id && a.title == b.title &&
         a.created_at == b.created_at && a.updated_at == b.updated_at &&
         a.meeting_id == b.meeting_id && a.transcript_entries == b.transcript_entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<core::json::Document> parsed = core::json::parse(text);
  if (!parsed.has_value()) return 0;
  const core::json::Value root = parsed->root();

  std::string id = "20261216101500_fuzz";
  if (const auto given = root.find("conversationId");
      given.has_value() && given->kind() == core::json::Kind::string) {
    id = std::string(given->as_string());
  }
  const spool::SpoolTimes times = spool::spool_times(id, root);
  if (times.created_at < 0 || times.updated_at < times.created_at)
    finding("times out of order", text);

  const std::string markdown =
      spool::transcript_markdown(root, [](std::int64_t unix_ms) -> std::optional<std::string> {
        if (unix_ms % 7 == 0) return std::nullopt;
        return "12:34";
      });
  if (!core::utf8::is_valid(markdown)) finding("markdown is not valid UTF-8", text);

  const Result<spool::TranscriptBatch> batch = core::json::read<spool::TranscriptBatch>(root);
  if (batch.has_value()) {
    const Result<spool::TranscriptBatch> again =
        core::json::read_text<spool::TranscriptBatch>(core::json::write(*batch));
    if (!again.has_value() || !same_batch(*again, *batch))
      finding("batch does not read back", text);
  }
  return 0;
}
