// The device id: an application-specific id derived from the machine id. The
// machine id ("/etc/machine-id", 32 lower-case hexadecimal digits) is confidential
// (machine-id(5)): it must not leave the machine as it is. What the application
// sends is HMAC-SHA-256 of the id's 16 bytes under a fixed application key,
// truncated to 16 bytes and written like a machine id (32 lower-case hexadecimal
// digits). It is stable for this machine and this application, and tells nothing
// about the machine id or about the ids other applications derive.
//
// Pure functions plus one blocking read of a small file; any thread. Failures are
// error texts naming the file or the defect.
#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform::desktop::machine_id {

// The key of the derivation: fixed for the application, never changed (a new key
// would give every machine a new device id).
inline constexpr std::string_view app_key = "io.brisvale.brisvale/device-id";

// Where the machine id is read: the first file that holds one.
inline constexpr const char* machine_id_files[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

// The device id for a machine id's text (its one trailing line feed allowed).
// Refuses anything but 32 lower-case hexadecimal digits that are not all zero
// ("invalid machine id").
Result<std::string> device_id_from(std::string_view machine_id_text);

// The device id of this machine, from the first of `files` that can be read.
Result<std::string> device_id(std::span<const char* const> files = machine_id_files);

}  // namespace platform::desktop::machine_id
