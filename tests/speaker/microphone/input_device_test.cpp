/*
 * Checks how open_input_device settles on a microphone, using a scripted host, an in-memory
 * environment and a temporary folder for the file switch. A development build looks for a
 * substring of a device name, taken first from BRISVALE_MIC_DEVICE and then from a private
 * mic-device file. When no name is wanted, none matches or the listing fails, the host's default
 * is expected, which may itself be absent. The last test pins the text form of device
 * fingerprints.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "speaker/microphone/types.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace types = speaker::microphone::types;
using types::InputDevice;

class ListedHost final : public types::InputHost {
 public:
  std::optional<InputDevice> default_device;
  Result<std::vector<InputDevice>> devices = std::vector<InputDevice>{};
  // Counts calls to input_devices(), so a test can tell that the list was never asked for and not
  // merely that its result went unused.
  int listed = 0;

  std::optional<InputDevice> default_input_device() override { return default_device; }
  Result<std::vector<InputDevice>> input_devices() override {
    ++listed;
    return devices;
  }
};

const InputDevice builtin{"alsa_input.pci", "Built-in Audio Analog Stereo"};
const InputDevice usb{"alsa_input.usb", "External USB Mic"};
// Stands first in the list, so matching has to get past a device that has no name before it
// reaches the named ones.
const InputDevice unnamed{"alsa_input.x", std::nullopt};

ListedHost host_with_devices() {
  ListedHost host;
  host.default_device = builtin;
  host.devices = std::vector<InputDevice>{unnamed, builtin, usb};
  return host;
}

TEST(open_input_device, matching_in_a_development_build) {
  struct Case {
    std::string name;
    std::optional<std::string> wanted;
    bool dev_build;
    std::optional<InputDevice> expected;
  };
  const Case cases[] = {
      {"release build ignores the switch", "usb", false, builtin},
      {"case-insensitive substring", "usb", true, usb},
      {"upper case needle", "EXTERNAL", true, usb},
      {"first match in the layer's order", "audio", true, builtin},
      {"trimmed", "  usb mic \n", true, usb},
      {"blank falls back", "   ", true, builtin},
      {"no match falls back", "bluetooth", true, builtin},
      {"unset falls back", std::nullopt, true, builtin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListedHost host = host_with_devices();
    core::env::FakeEnv env;
    // A row with no value leaves the variable unset, which is a different input from the blank
    // row, where it is set to spaces.
    if (c.wanted) env.set("BRISVALE_MIC_DEVICE", *c.wanted);
    const auto chosen = types::open_input_device(host, {.env = &env, .dev_build = c.dev_build});
    EXPECT_EQ(chosen, c.expected);
    if (!c.dev_build) {
      // Outside a development build the default must be returned without listing devices at all.
      EXPECT_EQ(host.listed, 0);
    }
  }
}

TEST(open_input_device, a_failed_listing_or_no_default_device) {
  ListedHost host = host_with_devices();
  // A failed listing is not passed on to the caller: the wanted name cannot be looked up, so the
  // default is used.
  host.devices = error("listing failed");
  core::env::FakeEnv env{{"BRISVALE_MIC_DEVICE", "usb"}};
  EXPECT_EQ(types::open_input_device(host, {.env = &env, .dev_build = true}), builtin);

  // This host lists no devices and has no default either, so no fallback is left and the answer is
  // empty in both kinds of build.
  ListedHost empty;
  EXPECT_EQ(types::open_input_device(empty, {.env = &env, .dev_build = true}), std::nullopt);
  EXPECT_EQ(types::open_input_device(empty, {.env = &env, .dev_build = false}), std::nullopt);
}

TEST(open_input_device, the_harness_file_counts_only_when_private) {
  test_support::TempDir runtime("bv-harness");
  const fs::path folder = runtime.path() / "brisvale-harness";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  const fs::path file = folder / "mic-device";
  test_support::write_file(file, "usb\n");
  ::chmod(file.c_str(), 0600);

  core::env::FakeEnv env{{"XDG_RUNTIME_DIR", runtime.path().string()}};
  ASSERT_EQ(types::harness_folder(env), folder);
  const types::DeviceChoice choice{.env = &env, .dev_build = true, .harness_folder = folder};
  ListedHost host = host_with_devices();
  EXPECT_EQ(types::open_input_device(host, choice), usb);

  // The variable wins over the file.
  env.set("BRISVALE_MIC_DEVICE", "built-in");
  EXPECT_EQ(types::open_input_device(host, choice), builtin);
  env.unset("BRISVALE_MIC_DEVICE");

  // Each row loosens one path and then restores it, so a refusal can only come from that row's own
  // mode.
  struct Loosened {
    std::string name;
    fs::path path;
    mode_t mode;
    mode_t restore;
  };
  // Against the private modes, 0602 adds write for others, 0620 adds write for the group, and 0703
  // gives others write and search on the folder.
  const Loosened loosened[] = {
      {"file writable by others", file, 0602, 0600},
      {"file writable by the group", file, 0620, 0600},
      {"folder writable by others", folder, 0703, 0700},
  };
  for (const Loosened& l : loosened) {
    SCOPED_TRACE(l.name);
    ::chmod(l.path.c_str(), l.mode);
    EXPECT_EQ(types::read_harness_file(folder, "mic-device"), std::nullopt);
    EXPECT_EQ(types::open_input_device(host, choice), builtin);
    ::chmod(l.path.c_str(), l.restore);
  }
  // Reading works again once the modes are restored, so the refusals above came from the
  // permissions. The newline is still there: the reader returns raw contents, and trimming belongs
  // to the matching.
  EXPECT_EQ(types::read_harness_file(folder, "mic-device"), "usb\n");

  // A symbolic link in place of the file is not followed.
  fs::rename(file, folder / "elsewhere");
  // The link points to the same private file in the same private folder, so being a link is the
  // only thing left to refuse.
  fs::create_symlink(folder / "elsewhere", file);
  EXPECT_EQ(types::read_harness_file(folder, "mic-device"), std::nullopt);
}

TEST(open_input_device, no_runtime_folder_means_no_harness_file) {
  core::env::FakeEnv env;
  env.set("HOME", "/nonexistent");
  EXPECT_EQ(types::harness_folder(env), std::nullopt);
}

TEST(device_fingerprint, fnv1a_of_the_identity) {
  // A missing identity gets a word of its own, while a present one becomes dev- and eight hex
  // digits.
  EXPECT_EQ(types::device_fingerprint(std::nullopt), "none");
  EXPECT_EQ(types::device_fingerprint(""), "dev-811c9dc5");
  EXPECT_EQ(types::device_fingerprint("abc"), "dev-1a47e90b");
}

}  // namespace
