/*
 * Builds the home screen from two independent halves: candidate folders kept when they exist, and
 * drives derived from the text of a mount table. list_drives() parses that text once into Mount
 * records; root_label() uses them to name the startup disk and volume_mount_points() to pick the
 * volumes. The overloads without parameters gather the process's environment, mount table and
 * account name and pass them on to the ones that do the work. Sizes come from the running system
 * even when the caller supplies the sources.
 */
#include "lumivar/files/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>

#include "core/paths.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "logging/logging.h"
#include "lumivar/files/detail/log_tag.h"
#include "lumivar/files/icons.h"
#include "lumivar/files/path.h"

namespace lumivar::files {
namespace {

namespace fs = std::filesystem;

// stat() follows links, so a link to a folder counts; a path that is missing or can't be examined
// is simply not a folder.
bool is_folder(const fs::path& path) {
  struct stat metadata {};
  return ::stat(path.c_str(), &metadata) == 0 && S_ISDIR(metadata.st_mode);
}

// File systems that hold no user's files: kernel interfaces, memory and
// container layers, automount triggers.
constexpr std::array<std::string_view, 24> pseudo_file_systems = {
    "autofs",     "binfmt_misc", "bpf",      "cgroup",   "cgroup2", "configfs",
    "debugfs",    "devpts",      "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
    "mqueue",     "nsfs",        "overlay",  "proc",     "pstore",  "ramfs",
    "rpc_pipefs", "securityfs",  "sysfs",    "tmpfs",    "tracefs", "fuse.portal"};

// mountinfo escapes space, tab, newline and backslash as \ and three octal digits.
std::string unescape_octal(std::string_view field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bound keeps all three digits inside the field. A backslash without them is copied as it
    // stands.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      // "\040" gives (0 << 6) | (4 << 3) | 0 = 32, a space.
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0')));
      // Leaves i on the last digit; the loop's ++i then moves past the escape.
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

// udev escapes bytes of a label outside its safe set as \xHH.
std::string unescape_hex(std::string_view name) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
        hex(name[i + 3]) >= 0) {
      // "\x20" gives 2 * 16 + 0 = 32, a space.
      out.push_back(static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3])));
      i += 3;
      continue;
    }
    out.push_back(name[i]);
  }
  return out;
}

// The fields are views into `line`, so its text must outlive them. A run of spaces counts as one
// separator, so no field is empty.
std::vector<std::string_view> split_spaces(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

std::optional<unsigned> parse_number(std::string_view text) {
  // Nine digits at most: 999,999,999 fits a 32-bit unsigned, so the multiplication below can't
  // overflow. Signs and blanks fail the digit test.
  if (text.empty() || text.size() > 9) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// realpath() allocates its result with malloc(), hence free() as the deleter. None when any part
// of the path can't be resolved.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (real == nullptr) return std::nullopt;
  return fs::path(real.get());
}

// The label in `by_label_dir` whose device is the one mounted at "/".
std::optional<std::string> root_label(const std::vector<Mount>& mounts,
                                      const fs::path& by_label_dir) {
  const Mount* root = nullptr;
  for (const Mount& m : mounts) {
    if (m.mount_point == "/") root = &m;  // the last one mounted there is the one seen
  }
  if (root == nullptr) return std::nullopt;
  std::optional<fs::path> source;
  // Only a source that is an absolute path can be resolved; for any other, the match below rests
  // on the device number alone.
  if (!root->source.empty() && root->source.front() == '/')
    source = canonical_or_none(root->source);
  std::error_code failed;
  std::vector<std::string> names;
  // Errors land in `failed` instead of being thrown; a missing directory yields no names and so no
  // label.
  for (fs::directory_iterator it(by_label_dir, failed), end; !failed && it != end;
       it.increment(failed)) {
    names.push_back(it->path().filename().native());
  }
  // Directory order is unspecified. Sorting makes the choice repeatable when several labels match.
  std::ranges::sort(names);
  for (const std::string& name : names) {
    const fs::path link = by_label_dir / name;
    const std::optional<fs::path> target = canonical_or_none(link);
    struct stat metadata {};
    // st_rdev is the device that the node stands for; st_dev would be the file system that holds
    // the node. This matches a root whose source text doesn't resolve to the label's target.
    const bool same_device = ::stat(link.c_str(), &metadata) == 0 && S_ISBLK(metadata.st_mode) &&
                             metadata.st_rdev == makedev(root->major, root->minor);
    if ((source.has_value() && target == source) || same_device) {
      return core::utf8::to_valid(unescape_hex(name));
    }
  }
  return std::nullopt;
}

// Sizes from the file-system statistics of the mount's own path bytes.
void add_sizes(Drive& drive, const std::string& path) {
  // An escape such as \000 decodes to a NUL, where c_str() would end and statvfs() would measure a
  // different path.
  if (path.find('\0') != std::string::npos) return;
  struct statvfs stats {};
  if (::statvfs(path.c_str(), &stats) != 0) return;
  // Both block counts are in units of f_frsize, and the cast makes the product 64 bits wide: 4096
  // * 1000 blocks is 4,096,000 bytes. f_bavail leaves out blocks reserved for privileged users, so
  // free space can be less than total minus used.
  drive.total_bytes = static_cast<std::uint64_t>(stats.f_frsize) * stats.f_blocks;
  drive.free_bytes = static_cast<std::uint64_t>(stats.f_frsize) * stats.f_bavail;
}

// getpwuid_r() returns 0 with a null `found` when the account doesn't exist, so both are checked.
// The name is copied into the returned string before `buffer`, which holds it, goes away. The
// fallback is $USER, then an empty name, which limits volumes to those under /mnt.
std::string account_name() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  return core::env::system_env().get("USER").value_or(std::string());
}

}  // namespace

std::vector<Place> places() { return places(core::env::system_env()); }

std::vector<Place> places(const core::env::Env& env) {
  const std::optional<fs::path> home = core::paths::home_dir(env);
  struct Candidate {
    std::string_view name;
    std::optional<fs::path> folder;
  };
  const auto in_home = [&home](std::string_view sub) -> std::optional<fs::path> {
    if (!home.has_value()) return std::nullopt;
    return *home / sub;
  };
  const auto from_env = [&env](std::string_view name) -> std::optional<fs::path> {
    std::optional<std::string> value = env.get(name);
    if (!value.has_value()) return std::nullopt;
    return fs::path(std::move(*value));
  };
  const Candidate candidates[] = {
      {"Desktop", in_home("Desktop")},
      {"Downloads", in_home("Downloads")},
      {"Documents", in_home("Documents")},
      {"Pictures", in_home("Pictures")},
      {"Music", in_home("Music")},
      {"Movies", in_home("Movies")},
      {"Home", home},
      {"Program Files", from_env("ProgramFiles")},
      {"Program Files (x86)", from_env("ProgramFiles(x86)")},
      {"Applications", fs::path("/Applications")},
      {"My applications", in_home("Applications")},
  };
  std::vector<Place> found;
  for (const Candidate& c : candidates) {
    // Unset variables, an unknown home and folders that don't exist all drop out here, so the
    // table's order is the order of the result.
    if (!c.folder.has_value() || c.folder->empty() || !is_folder(*c.folder)) continue;
    const std::string path = display(*c.folder);
    found.push_back(Place{std::string(c.name), path, icons::icon_for_file(path)});
  }
  return found;
}

std::vector<Mount> parse_mountinfo(std::string_view text) {
  std::vector<Mount> mounts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> fields = split_spaces(text.substr(at, end - at));
    // Advanced before the checks, so that a skipped line can't be read again.
    at = end + 1;
    // id parent major:minor root mount-point options [optional...] - type source super
    const auto dash = std::ranges::find(fields, std::string_view("-"));
    // The optional fields vary in number, so type and source are found from the dash and not by a
    // fixed index. In "40 1 8:17 / /mnt/usb rw shared:3 - ext4 /dev/sdb1 rw" the dash is field 7,
    // fields[4] is the mount point and dash[1] is "ext4".
    if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 ||
        fields.end() - dash < 3) {
      continue;
    }
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos) continue;
    const std::optional<unsigned> major = parse_number(device.substr(0, colon));
    const std::optional<unsigned> minor = parse_number(device.substr(colon + 1));
    if (!major.has_value() || !minor.has_value()) continue;
    mounts.push_back(Mount{*major, *minor, unescape_octal(fields[4]), unescape_octal(dash[1]),
                           unescape_octal(dash[2])});
  }
  return mounts;
}

std::vector<std::string> volume_mount_points(const std::vector<Mount>& mounts,
                                             std::string_view user) {
  // Written without a trailing slash, because they are compared with the text before a mount
  // point's last slash.
  std::vector<std::string> parents{"/mnt"};
  // An empty name would turn "/media/" into a parent, and one with a slash would reach a deeper
  // level; both leave only /mnt.
  if (!user.empty() && user.find('/') == std::string_view::npos) {
    parents.push_back("/media/" + std::string(user));
    parents.push_back("/run/media/" + std::string(user));
  }
  std::vector<std::string> points;
  std::set<std::string> seen;
  for (const Mount& m : mounts) {
    if (std::ranges::find(pseudo_file_systems, std::string_view(m.fs_type)) !=
        pseudo_file_systems.end()) {
      continue;
    }
    const std::size_t slash = m.mount_point.rfind('/');
    // "/" has no name after its slash and is passed over here. "/mnt/usb/data" gets as far as the
    // next check, where its parent "/mnt/usb" is not in the list.
    if (slash == std::string::npos || slash + 1 == m.mount_point.size()) continue;
    const std::string parent = m.mount_point.substr(0, slash);
    if (std::ranges::find(parents, parent) == parents.end()) continue;
    // A point that was mounted over appears more than once in the table; the set drops the repeats
    // while the vector keeps the table's order.
    if (seen.insert(m.mount_point).second) points.push_back(m.mount_point);
  }
  return points;
}

DriveSources system_drive_sources() {
  DriveSources sources;
  auto text = core::whole_file::read("/proc/self/mountinfo");
  if (text.has_value()) {
    sources.mountinfo = std::move(*text);
  } else {
    // The mount table stays empty after this, so list_drives() still returns "/" with the default
    // label.
    logging::write("{} mount table unreadable: {}", detail::log_tag,
                   core::whole_file::error_text(text.error()));
  }
  sources.user = account_name();
  return sources;
}

std::vector<Drive> list_drives() { return list_drives(system_drive_sources()); }

std::vector<Drive> list_drives(const DriveSources& sources) {
  const std::vector<Mount> mounts = parse_mountinfo(sources.mountinfo);
  std::vector<Drive> drives;
  // Added ahead of the volumes, which are sorted in a vector of their own, so the startup disk
  // stays first whatever its label.
  drives.push_back(Drive{
      .letter = "",
      .path = "/",
      .label =
          root_label(mounts, sources.by_label_dir).value_or(std::string(default_startup_label)),
      .kind = std::string(startup_disk_kind),
      .total_bytes = std::nullopt,
      .free_bytes = std::nullopt,
      .icon = std::nullopt});
  add_sizes(drives.back(), "/");
  struct Volume {
    std::string name;
    std::string path;
  };
  std::vector<Volume> volumes;
  for (const std::string& point : volume_mount_points(mounts, sources.user)) {
    volumes.push_back(Volume{core::utf8::to_valid(point.substr(point.rfind('/') + 1)), point});
  }
  // Names compare byte by byte. "/media/ann/usb" and "/mnt/usb" share the name "usb", so the path
  // decides and the first one leads.
  std::ranges::sort(volumes, [](const Volume& a, const Volume& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.path < b.path;
  });
  for (Volume& v : volumes) {
    drives.push_back(Drive{.letter = "",
                           .path = core::utf8::to_valid(v.path),
                           .label = std::move(v.name),
                           .kind = std::string(volume_kind),
                           .total_bytes = std::nullopt,
                           .free_bytes = std::nullopt,
                           .icon = std::nullopt});
    // Takes the raw bytes of v.path: drive.path went through to_valid() and may no longer name the
    // mount point.
    add_sizes(drives.back(), v.path);
  }
  for (Drive& drive : drives) drive.icon = icons::icon_for_file(drive.path);
  return drives;
}

FsHome home() { return FsHome{places(), list_drives()}; }

}  // namespace lumivar::files
