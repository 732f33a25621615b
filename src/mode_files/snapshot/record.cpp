/*
 * Gives a shared snapshot the JSON form of the snapshot it points to, by handing both directions
 * to that type's codec.
 */
#include "mode_files/snapshot/record.h"

Status core::json::Codec<mode_files::source_snapshot::SharedSnapshot>::read(
    Value value, mode_files::source_snapshot::SharedSnapshot& out) {
  mode_files::source_snapshot::SourceSnapshot snapshot;
  // Reads into a local first, so a failed read leaves `out` untouched.
  BV_TRY(Codec<mode_files::source_snapshot::SourceSnapshot>::read(value, snapshot));
  out = std::make_shared<const mode_files::source_snapshot::SourceSnapshot>(std::move(snapshot));
  return {};
}

void core::json::Codec<mode_files::source_snapshot::SharedSnapshot>::write(
    Writer& writer, const mode_files::source_snapshot::SharedSnapshot& in) {
  if (!in) {
    writer.null();
    return;
  }
  Codec<mode_files::source_snapshot::SourceSnapshot>::write(writer, *in);
}
