// The microphone's settings read from the process: whether this is a
// development build, the two switches of the microphone capture paths, and the
// choice of the input device.
//
// Whether the running program is a development build is the one gate of every
// development-only switch (the BACKEND_URL override, the development token
// store, the profile root, injected failures, the microphone override).
//
// A development build is one configured with BRISVALE_DEV_BUILD (the debug
// preset) whose executable runs from inside its build tree: some folder on the
// executable's path is named "build" and that folder's parent holds the
// project's "CMakeLists.txt". A release configuration answers false whatever the
// path, so an installed binary never honours a development switch.
//
// Any thread; reads the file system at every call (nothing is cached); never
// fails: an unreadable executable path answers false.
//
// The switches BRISVALE_AEC3 (the echo-cancelling path) and BRISVALE_VPIO (the
// voice-processing path) are read afresh at every call: unset, not valid UTF-8,
// empty or blank means on; after trimming and ASCII lower-casing, "0", "no",
// "off" and "false" mean off; anything else means on.
//
// open_input_device() picks the input device: the host's default, or, in a
// development build only, the first input device whose name contains the wanted
// text (BRISVALE_MIC_DEVICE, else the harness file "mic-device"). The harness
// folder is "brisvale-harness" in the user's private runtime folder
// ($XDG_RUNTIME_DIR), never the shared /tmp, and a harness file counts only when
// it and its folder belong to the user and nobody else may write them.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "core/result.h"

namespace speaker::microphone::types {

// Whether development switches are compiled into this build at all.
bool dev_switches_compiled_in();

// The path rule alone, for an executable at `executable`: walking from the path
// itself up to the root, is there a folder named exactly "build" whose parent
// holds a regular file "CMakeLists.txt"?
bool is_in_build_tree(const std::filesystem::path& executable);

// dev_switches_compiled_in() and the path rule for the running executable
// (/proc/self/exe).
bool dev_build();

// The switch rule for one value (nothing: unset): see above.
bool is_switch_on(std::optional<std::string_view> value);

// BRISVALE_AEC3 and BRISVALE_VPIO, read from `env` at every call.
bool aec3_mic_enabled(const core::env::Env& env = core::env::system_env());
bool vpio_mic_enabled(const core::env::Env& env = core::env::system_env());

// "brisvale-harness" below the user's runtime folder; nothing without one.
std::optional<std::filesystem::path> harness_folder(
    const core::env::Env& env = core::env::system_env());

// The text of the harness file `name` in `folder`, or nothing when either is
// missing, unreadable, a symbolic link, not owned by this user, or writable by
// group or others.
std::optional<std::string> read_harness_file(const std::filesystem::path& folder,
                                             std::string_view name);

// An input device as the audio layer lists it.
struct InputDevice {
  std::string id;
  // Nothing when the device's name cannot be read.
  std::optional<std::string> name;
  friend bool operator==(const InputDevice&, const InputDevice&) = default;
};

// The audio layer's view of the input devices, in its own order.
class InputHost {
 public:
  virtual ~InputHost() = default;
  virtual std::optional<InputDevice> default_input_device() = 0;
  virtual Result<std::vector<InputDevice>> input_devices() = 0;
};

struct DeviceChoice {
  const core::env::Env* env = &core::env::system_env();
  // Whether the development override applies (dev_build() for the application).
  bool dev_build = false;
  // The folder of the harness file; nothing: there is no harness file.
  std::optional<std::filesystem::path> harness_folder;
};

// The input device to capture from (see above); nothing when the system has no
// default input device and no override matched. Writes the match, or the miss,
// to the detailed log, naming the device by its fingerprint only.
std::optional<InputDevice> open_input_device(InputHost& host, const DeviceChoice& choice);
// The same with the process's environment, dev_build() and harness_folder().
std::optional<InputDevice> open_input_device(InputHost& host);

// How a device is named in the logs: "dev-" and the FNV-1a hash of its identity
// as 8 lower-case hexadecimal digits; "none" without an identity.
std::string device_fingerprint(std::optional<std::string_view> identity);

}  // namespace speaker::microphone::types
