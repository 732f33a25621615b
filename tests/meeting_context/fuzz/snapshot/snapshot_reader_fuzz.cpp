// libFuzzer target for the stored snapshot reader. Properties: a snapshot that
// reads writes back to text that reads as the same snapshot, and that text is
// valid UTF-8 whenever the snapshot's texts are.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "meeting_context/persistence.h"

namespace {

namespace persistence = meeting_context::persistence;

[[noreturn]] void finding(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

bool same(const persistence::Snapshot& a, const persistence::Snapshot& b) {
  if (a.markdown != b.markdown || a.revision != b.revision || a.resume_state != b.resume_state ||
      a.event_hashes.size() != b.event_hashes.size()) {
    return false;
  }
  auto other = b.event_hashes.begin();
  for (const auto& [id, digest] : a.event_hashes) {
    if (id != other->first || digest.bytes != other->second.bytes) return false;
    ++other;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto snapshot = persistence::decode_snapshot(text);
  if (!snapshot.has_value()) return 0;
  const std::string written = persistence::encode_snapshot(*snapshot);
  if (!core::utf8::is_valid(written)) finding("written snapshot is not UTF-8", text);
  const auto again = persistence::decode_snapshot(written);
  if (!again.has_value()) finding("written snapshot does not read", written);
  if (!same(*snapshot, *again)) finding("snapshot changed in a round trip", text);
  return 0;
}
