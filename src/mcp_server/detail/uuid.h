// Random version-4 UUIDs for the ids of new MCP clients.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/result.h"

namespace mcp_server::detail {

// The 36-character lower-case hyphenated form of 16 bytes made a version-4,
// RFC 4122 variant UUID (the version and variant bits are overwritten).
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

// A new one from the operating system's secure random source.
Result<std::string> new_uuid_v4();

}  // namespace mcp_server::detail
