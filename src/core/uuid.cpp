#include "core/uuid.h"

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "core/crypto.h"
#include "core/encoding.h"

namespace core::uuid {

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = core::encoding::hex_encode(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

Result<std::string> new_uuid_v4() {
  BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> random, core::crypto::random_bytes(16));
  std::array<std::uint8_t, 16> bytes{};
  std::ranges::copy(random, bytes.begin());
  return uuid_v4_text(bytes);
}

std::string random_uuid_v4() {
  if (Result<std::string> secure = new_uuid_v4(); secure.has_value()) return std::move(*secure);
  std::random_device device;
  std::array<std::uint8_t, 16> bytes{};
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(device());
  return uuid_v4_text(bytes);
}

}  // namespace core::uuid
