/*
 * Turns a text of key=value pairs into a table of float overrides and looks thresholds up in it.
 * The first call of tune builds the table through tune_table_from and parse_tune; later calls only
 * search it, so changing the variable afterwards has no effect on the running process.
 */
#include "speaker_diarization/cluster_tune.h"

#include <charconv>
#include <cmath>

#include "core/utf8.h"
#include "speaker/microphone/types.h"

namespace speaker_diarization::clustering {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal f32: optional sign, digits with an optional fraction, an optional exponent.
std::optional<float> parse_float(std::string_view s) {
  std::string_view body = s;
  // from_chars accepts a leading minus but no plus, so one plus is removed here and a second is
  // refused.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  if (body.empty() || body.front() == '+') return std::nullopt;
  // Digits, a point, a sign and an exponent only: no "inf" or "nan".
  if (body.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
  float value = 0.0f;
  const auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Leftover text refuses the whole value: "0.5.1" parses as 0.5 and stops at the second point. A
  // value outside the float range is refused too.
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

}  // namespace

TuneTable parse_tune(std::string_view text) {
  TuneTable table;
  std::size_t begin = 0;
  // When begin equals the size, the last piece is empty and is skipped; begin then passes the size
  // and the loop ends.
  while (begin <= text.size()) {
    std::size_t comma = text.find(',', begin);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = text.substr(begin, comma - begin);
    begin = comma + 1;
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    const auto value = parse_float(trimmed(piece.substr(eq + 1)));
    if (!value) continue;
    table.insert_or_assign(std::string(trimmed(piece.substr(0, eq))), *value);
  }
  return table;
}

TuneTable tune_table_from(const core::env::Env& env, bool dev_build) {
  if (!dev_build) return {};
  const std::optional<std::string> value = env.get(tune_variable);
  if (!value || !core::utf8::is_valid(*value)) return {};
  return parse_tune(*value);
}

float tune(std::string_view key, float default_value) {
  static const TuneTable table =
      tune_table_from(core::env::system_env(), speaker::microphone::types::dev_build());
  // The table's std::less<> lets a string_view be searched for without building a string.
  const auto it = table.find(key);
  return it == table.end() ? default_value : it->second;
}

}  // namespace speaker_diarization::clustering
