// libFuzzer target for the strict JSON reader, with nlohmann-json as the oracle:
// every text the reader accepts must parse there too, to the same value. Keys
// given more than once are left out of the comparison (the reader keeps the
// first value, nlohmann the last), as are numbers nlohmann cannot hold exactly.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

[[noreturn]] void finding(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// Whether any object in the tree held a key more than once.
bool has_repeated_key(core::json::Value value) {
  switch (value.kind()) {
    case core::json::Kind::array:
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (has_repeated_key(value.at(i))) return true;
      }
      return false;
    case core::json::Kind::object: {
      bool repeated = false;
      (void)value.for_each_member([&](std::string_view key, core::json::Value member) -> Status {
        repeated = repeated || value.is_duplicate(key) || has_repeated_key(member);
        return {};
      });
      return repeated;
    }
    default:
      return false;
  }
}

// Equal values, numbers compared by their value whatever type each side chose.
bool same(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() || b.is_number_float()) {
      const double x = a.get<double>();
      const double y = b.get<double>();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a == b;
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<core::json::Document> ours = core::json::parse(text);
  if (!ours.has_value()) return 0;
  const nlohmann::json theirs = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (theirs.is_discarded()) finding("accepted a text nlohmann-json refuses", text);
  if (has_repeated_key(ours->root())) return 0;
  if (!same(ours->root().raw(), theirs)) finding("read a different value", text);
  // What the reader accepts writes back to a text that reads as the same value.
  const std::string written = ours->root().raw().dump();
  const Result<core::json::Document> again = core::json::parse(written);
  if (!again.has_value() || !same(again->root().raw(), ours->root().raw())) {
    finding("does not read back what it wrote", text);
  }
  return 0;
}
