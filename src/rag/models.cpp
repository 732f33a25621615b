/*
 * Reads and writes a name with its count as a two-element JSON array, for example ["design", 3].
 */
#include "rag/models.h"

// When the count fails to read, the name may already be stored in `out`.
Status core::json::Codec<rag::models::NamedCount>::read(Value value, rag::models::NamedCount& out) {
  if (value.kind() != Kind::array) return error(invalid_type(value, "a sequence"));
  if (value.size() != 2) return error(invalid_length(value.size(), "a tuple of size 2"));
  BV_TRY(Codec<std::string>::read(value.at(0), out.name));
  return Codec<std::uint64_t>::read(value.at(1), out.count);
}

void core::json::Codec<rag::models::NamedCount>::write(Writer& writer,
                                                       const rag::models::NamedCount& in) {
  writer.begin_array();
  writer.string(in.name);
  writer.unsigned_integer(in.count);
  writer.end_array();
}
