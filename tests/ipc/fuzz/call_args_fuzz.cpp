// libFuzzer target for the argument side of an IPC call: the payload, as a page
// could send it, read under the keys of a typical command. Every read either
// gives a value or the call's rejection text; a value that is read writes back
// to JSON that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "ipc/detail/call_args.h"
#include "platform/desktop/ipc.h"

namespace {

struct FuzzArgs {
  std::string name;
  std::uint32_t count = 0;
  std::optional<double> ratio;
  std::vector<std::int16_t> samples;
  bool flag = false;
  std::map<std::string, std::string> labels;
  bool operator==(const FuzzArgs&) const = default;
};

constexpr auto json_record(core::json::Tag<FuzzArgs>) {
  using core::json::field;
  return core::json::record<FuzzArgs>(
      "FuzzArgs", {.deny_unknown_fields = true, .accept_array = true},
      field<&FuzzArgs::name>("name"), field<&FuzzArgs::count>("count"),
      field<&FuzzArgs::ratio>("ratio", {.skip_if_none = true}),
      field<&FuzzArgs::samples>("samples", {.default_if_missing = true}),
      field<&FuzzArgs::flag>("flag", {.default_if_missing = true}),
      field<&FuzzArgs::labels>("labels", {.default_if_missing = true}));
}

[[noreturn]] void finding(const char* what, std::string_view payload) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(payload.size()), payload.data());
  std::abort();
}

// A read failure must be one of the call's rejection texts.
void check_rejection(const std::string& text, std::string_view payload) {
  if (!text.starts_with("invalid args `") && !text.starts_with("command ")) {
    finding("unexpected rejection text", payload);
  }
}

template <class T>
void read_round_trip(ipc::detail::CallArgs& args, std::string_view key, std::string_view payload) {
  const Result<std::optional<core::json::Value>> found = args.find(key);
  if (!found.has_value()) return check_rejection(found.error(), payload);
  if (!*found) return;
  const Result<T> value = core::json::read<T>(**found);
  if (!value.has_value()) return;
  const std::string written = core::json::write(*value);
  const Result<T> again = core::json::read_text<T>(written);
  if (!again.has_value() || !(*again == *value)) finding("does not read back", payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string payload(reinterpret_cast<const char*>(data), size);
  platform::desktop::Invocation call{.command = "fuzz_command", .payload = payload};
  ipc::detail::CallArgs args("fuzz_command", call);
  read_round_trip<FuzzArgs>(args, "args", payload);
  read_round_trip<std::optional<std::vector<std::int64_t>>>(args, "ids", payload);
  read_round_trip<std::map<std::string, double>>(args, "weights", payload);
  read_round_trip<std::string>(args, "text", payload);
  // No page channel can be opened here: a channel argument is always refused.
  const auto channel = args.channel("onEvent");
  if (channel.has_value()) finding("opened a channel without a page", payload);
  check_rejection(channel.error(), payload);
  return 0;
}
