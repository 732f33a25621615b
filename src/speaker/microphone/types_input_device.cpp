#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/debug_text.h"
#include "core/hash.h"
#include "core/paths.h"
#include "core/text_case.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "speaker/microphone/types.h"

namespace speaker::microphone::types {
namespace {

using core::text::ascii_lower;

constexpr std::string_view harness_folder_name = "brisvale-harness";
constexpr std::string_view mic_device_file = "mic-device";
// Harness files are a few bytes; anything larger is not one.
constexpr std::size_t max_harness_bytes = 4096;

// Owned by this user and not writable by anyone else.
bool is_private(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<std::filesystem::path> harness_folder(const core::env::Env& env) {
  const std::optional<std::filesystem::path> runtime = core::paths::runtime_dir(env);
  if (!runtime) return std::nullopt;
  return *runtime / harness_folder_name;
}

std::optional<std::string> read_harness_file(const std::filesystem::path& folder,
                                             std::string_view name) {
  struct stat folder_info {};
  if (::lstat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode) ||
      !is_private(folder_info)) {
    return std::nullopt;
  }
  const std::filesystem::path file = folder / name;
  core::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !is_private(info)) {
    return std::nullopt;
  }
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > max_harness_bytes) return std::nullopt;
  }
  return text;
}

std::string device_fingerprint(std::optional<std::string_view> identity) {
  if (!identity) return "none";
  return "dev-" + core::hash::fnv1a_32_hex(*identity);
}

std::optional<InputDevice> open_input_device(InputHost& host, const DeviceChoice& choice) {
  if (!choice.dev_build) return host.default_input_device();
  std::optional<std::string> wanted = choice.env->get("BRISVALE_MIC_DEVICE");
  if (!wanted && choice.harness_folder) {
    wanted = read_harness_file(*choice.harness_folder, mic_device_file);
  }
  if (!wanted) return host.default_input_device();
  const std::string valid = core::utf8::to_valid(*wanted);
  const std::string_view trimmed = core::utf8::trim_white_space(valid);
  if (trimmed.empty()) return host.default_input_device();
  const std::string needle = ascii_lower(trimmed);

  Result<std::vector<InputDevice>> devices = host.input_devices();
  if (devices.has_value()) {
    for (InputDevice& device : *devices) {
      if (!device.name) continue;
      if (ascii_lower(*device.name).find(needle) == std::string::npos) continue;
      // The device is named by its fingerprint: the application log may be exported.
      logging::write("[microphone] BRISVALE_MIC_DEVICE matched {}", device_fingerprint(device.id));
      return std::move(device);
    }
  }
  logging::write("[microphone] BRISVALE_MIC_DEVICE={} matched no input device, using the default",
                 core::debug_text::quoted(needle));
  return host.default_input_device();
}

std::optional<InputDevice> open_input_device(InputHost& host) {
  return open_input_device(host, {.env = &core::env::system_env(),
                                  .dev_build = dev_build(),
                                  .harness_folder = harness_folder()});
}

}  // namespace speaker::microphone::types
