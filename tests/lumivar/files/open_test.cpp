#include "lumivar/files/open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::files::OpenResult;
using Kind = lumivar::files::OpenResult::Kind;

TEST(open_inside, views_enters_or_refuses_items) {
  test_support::TempDir dir("bv-lumivar-open");
  const fs::path root = fs::canonical(dir.path());
  fs::create_directory(root / "photos");
  fs::create_directory(root / "Tool.APP");
  fs::create_directory(root / "folder.pdf");
  for (const char* name : {"README", "a.zip", "Report.PDF", "x.avif", "setup.exe", ".bashrc",
                           "notes.", "clip.MKV", "sheet.xlsm", "mixed.Zip"}) {
    test_support::write_file(root / name, "x");
  }
  fs::create_directory_symlink(root / "photos", root / "photos-link");
  struct Case {
    std::string name;
    OpenResult result;
  };
  const auto at = [&root](const std::string& name) { return (root / name).string(); };
  const Case cases[] = {
      {"photos", {Kind::folder, at("photos"), ""}},
      {"photos-link", {Kind::folder, at("photos"), ""}},
      {"folder.pdf", {Kind::folder, at("folder.pdf"), ""}},
      {"Tool.APP", {Kind::unsupported, "", "Programs don't run inside Brisvale."}},
      {"setup.exe", {Kind::unsupported, "", "Programs don't run inside Brisvale."}},
      {"README", {Kind::unsupported, "", "Brisvale can't show this file."}},
      {".bashrc", {Kind::unsupported, "", "Brisvale can't show this file."}},
      {"notes.", {Kind::unsupported, "", "Brisvale can't show this file."}},
      {"a.zip", {Kind::unsupported, "", "Brisvale can't show .zip files."}},
      {"mixed.Zip", {Kind::unsupported, "", "Brisvale can't show .zip files."}},
      {"Report.PDF", {Kind::view, at("Report.PDF"), ""}},
      {"x.avif", {Kind::view, at("x.avif"), ""}},
      {"clip.MKV", {Kind::view, at("clip.MKV"), ""}},
      {"sheet.xlsm", {Kind::view, at("sheet.xlsm"), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = lumivar::files::open_inside(at(c.name));
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.result);
  }
  const auto missing = lumivar::files::open_inside(at("nope"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "Can't find '" + at("nope") + "': No such file or directory (os error 2)");
}

TEST(open_inside, records_are_tagged_by_kind) {
  EXPECT_EQ(core::json::write(OpenResult{Kind::view, "/a.pdf", ""}),
            R"({"kind":"view","path":"/a.pdf"})");
  EXPECT_EQ(core::json::write(OpenResult{Kind::folder, "/d", ""}),
            R"({"kind":"folder","path":"/d"})");
  EXPECT_EQ(core::json::write(OpenResult{Kind::unsupported, "", "Brisvale can't show this file."}),
            R"({"kind":"unsupported","reason":"Brisvale can't show this file."})");
}

// Puts the opener back whatever the test did.
class OpenOutside : public ::testing::Test {
 protected:
  void TearDown() override { lumivar::files::set_open_program(previous_); }

  // A stand-in opener that writes its arguments and its session id.
  void install_stub() {
    const fs::path stub = root_ / "opener.sh";
    test_support::write_file(stub,
                             "#!/bin/sh\n"
                             "out=\"$(dirname \"$0\")/opened\"\n"
                             "{ printf '%s\\n' \"$#\" \"$1\"; cut -d' ' -f6 /proc/$$/stat; } "
                             "> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    fs::permissions(stub, fs::perms::owner_all);
    previous_ = lumivar::files::set_open_program(stub.string());
  }
  // What the stub wrote, waiting for it (bounded).
  std::string opened() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(root_ / "opened") && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return test_support::read_file(root_ / "opened");
  }

  test_support::TempDir dir_{"bv-lumivar-opener"};
  fs::path root_ = fs::canonical(dir_.path());
  std::string previous_ = lumivar::files::set_open_program("xdg-open");
};

TEST_F(OpenOutside, starts_the_opener_detached_with_the_path_alone) {
  install_stub();
  const fs::path target = root_ / "my file; $(touch pwned).txt";
  test_support::write_file(target, "x");
  ASSERT_TRUE(lumivar::files::open_outside("\"" + target.string() + "\"").has_value());
  const std::string got = opened();
  const std::string own_session = std::to_string(::getsid(0));
  const std::size_t first = got.find('\n');
  const std::size_t second = got.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos) << got;
  EXPECT_EQ(got.substr(0, first), "1");
  EXPECT_EQ(got.substr(first + 1, second - first - 1), target.string());
  EXPECT_NE(got.substr(second + 1), own_session + "\n");
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(OpenOutside, a_missing_path_starts_nothing_and_a_missing_opener_fails) {
  install_stub();
  const auto missing = lumivar::files::open_outside((root_ / "nope").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Can't find '" + (root_ / "nope").string() +
                                 "': No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(root_ / "opened"));

  lumivar::files::set_open_program((root_ / "no-such-opener").string());
  test_support::write_file(root_ / "a.txt", "x");
  const auto failed = lumivar::files::open_outside((root_ / "a.txt").string());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            "open '" + (root_ / "a.txt").string() + "': No such file or directory (os error 2)");
}

}  // namespace
