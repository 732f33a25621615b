/*
 * Checks what the browser's start page is built from: the user's standard folders, the mounted
 * volumes and the JSON record that carries both. Folder tests build a home in a temporary
 * directory and pass it in through a fake environment. Volume tests feed one mountinfo text
 * through parsing, then filtering by user, then the finished drive list, so its rows are shared by
 * three tests and a changed row alters the expectations of each. A few checks also read the real
 * root file system of the machine running them.
 */
#include "lumivar/files/home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::files::Drive;
using lumivar::files::Mount;
using lumivar::files::Place;

TEST(places, lists_the_standard_folders_that_exist_in_table_order) {
  test_support::TempDir dir("bv-lumivar-places");
  const fs::path home = fs::canonical(dir.path());
  fs::create_directories(home / "elsewhere" / "dl");
  fs::create_directory(home / "Desktop");
  fs::create_directory(home / "Documents");
  fs::create_directory(home / "Music");
  fs::create_directory(home / "Applications");
  fs::create_directory(home / "pf");
  // Has a standard folder's name but is a plain file, so it must be missing from the result.
  test_support::write_file(home / "Pictures", "a file, not a folder");
  // A link to a folder counts as a folder, and the place keeps the link's own path, not its target
  // under elsewhere.
  fs::create_directory_symlink(home / "elsewhere" / "dl", home / "Downloads");
  // ProgramFiles(x86) names a folder that was never made, so it must yield no place.
  const core::env::FakeEnv env{{"HOME", home.string()},
                               {"ProgramFiles", (home / "pf").string()},
                               {"ProgramFiles(x86)", (home / "missing").string()}};
  std::vector<Place> expected = {
      {"Desktop", (home / "Desktop").string(), std::nullopt},
      {"Downloads", (home / "Downloads").string(), std::nullopt},
      {"Documents", (home / "Documents").string(), std::nullopt},
      {"Music", (home / "Music").string(), std::nullopt},
      {"Home", home.string(), std::nullopt},
      {"Program Files", (home / "pf").string(), std::nullopt},
  };
  // This place lies outside the fake home, so whether it is expected depends on the machine
  // running the test.
  if (fs::is_directory("/Applications")) {
    expected.push_back({"Applications", "/Applications", std::nullopt});
  }
  expected.push_back({"My applications", (home / "Applications").string(), std::nullopt});
  EXPECT_EQ(lumivar::files::places(env), expected);
}

// Each row tests one rule: \040 is an octal escape for a space, 43 is held in memory, 44 lies
// below another volume, 45 belongs to another user, 46 is the user's mount folder itself, and 47
// repeats 42. The garbage line and the row with device x:1 can't be parsed.
constexpr std::string_view mountinfo_fixture =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "40 22 8:17 / /media/ada/USB\\040Stick rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "41 22 8:33 / /run/media/ada/Backup rw - ext4 /dev/sdc1 rw\n"
    "42 22 8:49 / /mnt/data rw - xfs /dev/sdd1 rw\n"
    "43 22 0:50 / /mnt/scratch rw - tmpfs tmpfs rw\n"
    "44 22 8:65 / /mnt/data/nested rw - ext4 /dev/sde1 rw\n"
    "45 22 8:81 / /media/bob/Other rw - ext4 /dev/sdf1 rw\n"
    "46 22 8:97 / /media/ada rw - ext4 /dev/sdg1 rw\n"
    "47 22 8:49 / /mnt/data rw - xfs /dev/sdd1 rw\n"
    "48 22 0:60 / /mnt/share rw - nfs4 server:/export rw\n"
    "garbage line\n"
    "49 22 x:1 / /mnt/bad rw - ext4 /dev/sdh1 rw\n";

TEST(parse_mountinfo, reads_devices_points_types_and_sources) {
  const std::vector<Mount> mounts = lumivar::files::parse_mountinfo(mountinfo_fixture);
  // Thirteen lines less the two malformed ones, which are skipped without losing the valid row
  // between them.
  ASSERT_EQ(mounts.size(), 11u);
  EXPECT_EQ(mounts[0], (Mount{8, 2, "/", "ext4", "/dev/sda2"}));
  EXPECT_EQ(mounts[2], (Mount{8, 17, "/media/ada/USB Stick", "vfat", "/dev/sdb1"}));
  EXPECT_EQ(mounts[10], (Mount{0, 60, "/mnt/share", "nfs4", "server:/export"}));
}

TEST(volume_mount_points, are_real_file_systems_directly_in_the_user_s_mount_folders) {
  const auto points = lumivar::files::volume_mount_points(
      lumivar::files::parse_mountinfo(mountinfo_fixture), "ada");
  // Of the eleven parsed mounts, /, /proc, the tmpfs, the nested mount, the other user's,
  // /media/ada itself and the duplicate drop out. The order is still that of the text; sorting
  // comes later, in list_drives.
  EXPECT_EQ(points, (std::vector<std::string>{"/media/ada/USB Stick", "/run/media/ada/Backup",
                                              "/mnt/data", "/mnt/share"}));
  EXPECT_EQ(lumivar::files::volume_mount_points({}, "ada"), std::vector<std::string>{});
}

TEST(list_drives, puts_the_startup_disk_first_and_sorts_the_volumes) {
  // With no label folder to read, the startup disk falls back to the label File System.
  const std::vector<Drive> drives = lumivar::files::list_drives(
      {.mountinfo = std::string(mountinfo_fixture), .by_label_dir = "/nonexistent", .user = "ada"});
  ASSERT_EQ(drives.size(), 5u);
  EXPECT_EQ(drives[0].path, "/");
  EXPECT_EQ(drives[0].label, "File System");
  EXPECT_EQ(drives[0].kind, "Startup disk");
  EXPECT_TRUE(drives[0].total_bytes.has_value());
  EXPECT_TRUE(drives[0].free_bytes.has_value());
  // Only the order of the figures is checked, because they come from the real root file system and
  // differ between machines.
  EXPECT_LE(*drives[0].free_bytes, *drives[0].total_bytes);
  std::vector<std::string> labels;
  for (std::size_t i = 1; i < drives.size(); ++i) {
    labels.push_back(drives[i].label);
    EXPECT_EQ(drives[i].kind, "Volume");
    // These mount points do not exist here: no statistics.
    EXPECT_EQ(drives[i].total_bytes, std::nullopt);
    EXPECT_EQ(drives[i].free_bytes, std::nullopt);
  }
  // Sorted by label, not by path: Backup comes first although /run/media sorts after /mnt.
  // Capitals go before small letters, so USB Stick precedes data.
  EXPECT_EQ(labels, (std::vector<std::string>{"Backup", "USB Stick", "data", "share"}));
  for (const Drive& d : drives) {
    EXPECT_EQ(d.letter, "");
    EXPECT_EQ(d.icon, std::nullopt);
  }
}

TEST(list_drives, labels_the_startup_disk_with_its_file_system_label) {
  test_support::TempDir dir("bv-lumivar-labels");
  const fs::path root = fs::canonical(dir.path());
  fs::create_directory(root / "by-label");
  // Plain empty files take the place of device nodes, since only the links' targets have to match
  // the mount's source.
  test_support::write_file(root / "sda2", "");
  test_support::write_file(root / "sdb1", "");
  fs::create_symlink("../sdb1", root / "by-label" / "Other");
  // The link's name holds a literal \x20, which must be decoded to a space. Its target resolves to
  // sda2, the source mounted at /, so this label is chosen and Other, which leads to sdb1, is not.
  fs::create_symlink("../sda2", root / "by-label" / "Main\\x20Disk");
  const std::string mountinfo = "22 1 8:2 / / rw - ext4 " + (root / "sda2").string() + " rw\n";
  const std::vector<Drive> drives = lumivar::files::list_drives(
      {.mountinfo = mountinfo, .by_label_dir = root / "by-label", .user = "ada"});
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].label, "Main Disk");
}

TEST(home, writes_the_interface_record) {
  // The values are given by position, so this test also depends on the declared order of the
  // fields: letter, path, label, kind, total, free, icon.
  const lumivar::files::FsHome home{
      {{"Home", "/home/ada", std::nullopt}},
      {{"", "/", "File System", "Startup disk", 100, 40, std::nullopt}}};
  EXPECT_EQ(core::json::write(home),
            R"({"places":[{"name":"Home","path":"/home/ada","icon":null}],)"
            R"("drives":[{"letter":"","path":"/","label":"File System","kind":"Startup disk",)"
            R"("totalBytes":100,"freeBytes":40,"icon":null}]})");
  // The real system: the startup disk comes first.
  const lumivar::files::FsHome real = lumivar::files::home();
  ASSERT_FALSE(real.drives.empty());
  EXPECT_EQ(real.drives[0].path, "/");
}

}  // namespace
