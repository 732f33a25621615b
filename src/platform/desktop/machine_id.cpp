/*
 * Turns the machine's own id into the id the application sends. device_id() tries the files in
 * order and passes each text it can read to device_id_from(), which checks it, decodes it to 16
 * bytes and hashes them under app_key. A missing file and a malformed one are treated alike: the
 * next file gets its turn.
 */
#include "platform/desktop/machine_id.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "core/atomic_file.h"
#include "core/crypto.h"
#include "core/encoding.h"

namespace platform::desktop::machine_id {
namespace {

constexpr std::size_t id_bytes = 16;
constexpr std::string_view invalid_text = "invalid machine id";

// Upper-case digits give -1 like any other stray character, so "7F" is refused while "7f" becomes
// 7 * 16 + 15 = 127.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Result<std::string> device_id_from(std::string_view machine_id_text) {
  std::string_view text = machine_id_text;
  // Just one line feed is dropped: a text ending in "\r\n" is still 33 characters long and fails
  // the length check.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.size() != id_bytes * 2) return error(std::string(invalid_text));
  std::array<std::uint8_t, id_bytes> id{};
  bool all_zero = true;
  for (std::size_t i = 0; i < id_bytes; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return error(std::string(invalid_text));
    id[i] = static_cast<std::uint8_t>(high * 16 + low);
    all_zero = all_zero && id[i] == 0;
  }
  if (all_zero) return error(std::string(invalid_text));
  const std::string_view key = app_key;
  const core::crypto::Sha256Digest mac = core::crypto::hmac_sha256(
      std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()), id);
  return core::encoding::hex_encode(std::span(mac).first(id_bytes));
}

Result<std::string> device_id(std::span<const char* const> files) {
  std::string last_error = "no machine id file";
  for (const char* file : files) {
    Result<std::string> text = core::atomic_file::read(file);
    if (!text.has_value()) {
      last_error = std::move(text).error();
      continue;
    }
    Result<std::string> id = device_id_from(*text);
    if (id.has_value()) return id;
    // A later failure replaces an earlier one, so the caller sees the last file's defect. The text
    // names the file, never its content.
    last_error = fmt::format("{}: {}", file, id.error());
  }
  return error(std::move(last_error));
}

}  // namespace platform::desktop::machine_id
