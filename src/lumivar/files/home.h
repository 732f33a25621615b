// The file browser's home screen (FsHome, the answer of fs_home): the standard
// places of the user's home folder that exist, and the mounted volumes with
// their sizes, the startup disk "/" first.
//
// On this system the startup disk is labelled with its file system's label
// (found in /dev/disk/by-label) or "File System"; the other volumes are the
// real file systems mounted directly under /media/<user>/, /run/media/<user>/
// and /mnt/, as /proc/self/mountinfo lists them. Sizes come from statvfs.
// Icons and drive letters do not exist here (null and "").
//
// Nothing here fails: a folder or file that can't be read contributes nothing,
// a volume whose statistics can't be read has null sizes. Threads: any; the
// functions read the disk and block (the command runs them on the blocking pool).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "core/json.h"

namespace lumivar::files {

struct Place {
  std::string name;  // "Desktop", "Downloads" ...
  std::string path;
  std::optional<std::string> icon;
  friend bool operator==(const Place&, const Place&) = default;
};

constexpr auto json_record(core::json::Tag<Place>) {
  using core::json::field;
  return core::json::record<Place>("Place", field<&Place::name>("name"),
                                   field<&Place::path>("path"), field<&Place::icon>("icon"));
}

struct Drive {
  std::string letter;  // always empty here
  std::string path;
  std::string label;
  std::string kind;  // "Startup disk" or "Volume"
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> free_bytes;
  std::optional<std::string> icon;
  friend bool operator==(const Drive&, const Drive&) = default;
};

constexpr auto json_record(core::json::Tag<Drive>) {
  using core::json::field;
  return core::json::record<Drive>(
      "Drive", field<&Drive::letter>("letter"), field<&Drive::path>("path"),
      field<&Drive::label>("label"), field<&Drive::kind>("kind"),
      field<&Drive::total_bytes>("totalBytes"), field<&Drive::free_bytes>("freeBytes"),
      field<&Drive::icon>("icon"));
}

struct FsHome {
  std::vector<Place> places;
  std::vector<Drive> drives;
};

constexpr auto json_record(core::json::Tag<FsHome>) {
  using core::json::field;
  return core::json::record<FsHome>("FsHome", field<&FsHome::places>("places"),
                                    field<&FsHome::drives>("drives"));
}

inline constexpr std::string_view startup_disk_kind = "Startup disk";
inline constexpr std::string_view volume_kind = "Volume";
// The startup disk's label when its file system has none.
inline constexpr std::string_view default_startup_label = "File System";

// The standard places that exist as folders (links followed), in the fixed
// order Desktop, Downloads, Documents, Pictures, Music, Movies, Home, Program
// Files, Program Files (x86), Applications, My applications. The home folder is
// $HOME when set and absolute, else the account's.
std::vector<Place> places();
std::vector<Place> places(const core::env::Env& env);

// One line of /proc/self/mountinfo: the fields the home screen reads.
struct Mount {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;  // unescaped (\040 is a space ...)
  std::string fs_type;
  std::string source;
  friend bool operator==(const Mount&, const Mount&) = default;
};

// The mounts of a mountinfo text, in its order; malformed lines are skipped.
std::vector<Mount> parse_mountinfo(std::string_view text);

// The mount points that are volumes for `user`: real file systems (not proc,
// tmpfs, overlay and the like) mounted directly under /media/<user>/,
// /run/media/<user>/ or /mnt/; each once.
std::vector<std::string> volume_mount_points(const std::vector<Mount>& mounts,
                                             std::string_view user);

// Where list_drives() looks; the defaults are the system's.
struct DriveSources {
  std::string mountinfo;  // the text of /proc/self/mountinfo
  std::filesystem::path by_label_dir = "/dev/disk/by-label";
  std::string user;  // the account name
};

// The system's sources: this process's mountinfo and the current user's name.
DriveSources system_drive_sources();

// The startup disk and the volumes, sorted by name, then path.
std::vector<Drive> list_drives();
std::vector<Drive> list_drives(const DriveSources& sources);

// places() and list_drives() together.
FsHome home();

}  // namespace lumivar::files
