// Random version-4 UUIDs in their 36-character lower-case hyphenated form, for
// the ids of new records, tabs and chats.
//
// Threads: any.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/result.h"

namespace core::uuid {

// The hyphenated form of 16 bytes made a version-4, RFC 4122 variant UUID (the
// version and variant bits are overwritten).
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

// A new one from the operating system's secure random source, or its error.
Result<std::string> new_uuid_v4();

// A new one that never fails: when the secure source fails, the bytes come
// from the standard library's random device, so ids still differ from each
// other (they key tables) though they are not fit for secrets.
std::string random_uuid_v4();

}  // namespace core::uuid
