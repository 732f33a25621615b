/*
 * Checks where records go and which places the recorder refuses to write to. The first two tests
 * cover the accepted cases: the default folder chosen from the environment, and folders that are
 * created or already private. The last two plant something unsuitable at the folder or file path
 * before the first write, then check that logging fails and that the planted object is unchanged.
 * Each case builds its own temporary folder and recorder, so nothing carries over from one to the
 * next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"
#include "diag/recorder.h"
#include "record_fixture.h"

namespace {

using diag_test::read_file;
using diag_test::TestRecorder;
using diag_test::write_file;
namespace fs = std::filesystem;

// Not the user running the tests (nobody).
constexpr uid_t foreign_uid = 65534;

// Only a non-empty absolute XDG_RUNTIME_DIR is used. Otherwise the path falls back to /tmp with
// the effective user id in its name, which keeps users apart.
TEST(diag_folder, default_folder_is_private_to_the_user) {
  const std::string per_uid_tmp = "/tmp/brisvale-diag-" + std::to_string(::geteuid());
  struct Case {
    std::string name;
    std::optional<std::string> runtime_dir;
    std::string expected;
  };
  const Case cases[] = {
      {"runtime folder set", "/run/user/1000", "/run/user/1000/brisvale-diag"},
      {"runtime folder with a trailing slash", "/run/user/1000/", "/run/user/1000/brisvale-diag"},
      {"runtime folder unset", std::nullopt, per_uid_tmp},
      {"runtime folder empty", "", per_uid_tmp},
      {"runtime folder relative", "run/user/1000", per_uid_tmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::env::FakeEnv env;
    // nullopt leaves the variable unset while "" sets it to nothing; these are separate cases that
    // must both end in the fallback.
    if (c.runtime_dir) env.set("XDG_RUNTIME_DIR", *c.runtime_dir);
    // Both sides are normalised, so a doubled or redundant slash does not count as a difference.
    EXPECT_EQ(diag::default_folder(env).lexically_normal(),
              fs::path(c.expected).lexically_normal());
  }
}

TEST(diag_folder, created_private_with_a_private_file) {
  struct Case {
    std::string name;
    fs::path folder;  // below a fresh temporary folder
    bool exists_before;
  };
  const Case cases[] = {
      {"missing folder", "records", false},
      {"missing parents", "a/b/records", false},
      {"existing private folder", "records", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diag_test::TempDir dir;
    const fs::path folder = dir.path() / c.folder;
    if (c.exists_before) {
      fs::create_directories(folder);
      // Set explicitly because the mode from create_directories depends on the umask; a common 022
      // would leave 0755, which is open to others.
      fs::permissions(folder, fs::perms::owner_all);
    }
    TestRecorder t(folder);
    // Recording was never enabled here, yet log_inner is expected to write: it does not depend on
    // that switch.
    ASSERT_TRUE(t.recorder().log_inner("p", "e", {}).has_value());
    EXPECT_EQ(diag_test::mode_of(folder), 0700u);
    EXPECT_EQ(diag_test::mode_of(t.file()), 0600u);
    EXPECT_EQ(t.records().size(), 1u);
    EXPECT_TRUE(t.reports().empty());
  }
}

// Each plant runs before the recorder exists and returns the path to watch. Every attempt to write
// must then fail or do nothing, leave that path as it was, and together cause one report.
TEST(diag_folder, a_folder_that_is_not_private_is_refused_and_reported_once) {
  struct Case {
    std::string name;
    // Makes what stands at the folder path; returns a place that must stay untouched.
    std::function<fs::path(const fs::path& folder, const fs::path& scratch)> plant;
    std::string problem;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"symbolic link to a private folder",
       [](const fs::path& folder, const fs::path& scratch) {
         const fs::path target = scratch / "target";
         fs::create_directories(target);
         fs::permissions(target, fs::perms::owner_all);
         fs::create_symlink(target, folder);
         // The target is itself private, so the refusal has to come from the link; watching the
         // target shows that nothing was written through it.
         return target;
       },
       "is a symbolic link"},
      {"dangling symbolic link",
       [](const fs::path& folder, const fs::path& scratch) {
         fs::create_symlink(scratch / "nowhere", folder);
         // This path does not exist, so mode_of gives 0 for it. Had the recorder created a folder
         // through the link, the later mode would differ.
         return scratch / "nowhere";
       },
       "is a symbolic link"},
      {"world-writable folder",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder);
         fs::permissions(folder, fs::perms::all);
         return folder;
       },
       "is open to other users"},
      {"group-readable folder",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder);
         // This is mode 0750: access for the group alone is enough for a refusal, even without
         // write permission.
         fs::permissions(folder,
                         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         return folder;
       },
       "is open to other users"},
      {"others may only enter",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder);
         // Mode 0701 gives others nothing but entry, and that already counts as open.
         fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
         return folder;
       },
       "is open to other users"},
      {"a regular file",
       [](const fs::path& folder, const fs::path&) {
         write_file(folder, "x");
         return folder;
       },
       "is not a folder"},
      {"owned by another user",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder);
         fs::permissions(folder, fs::perms::owner_all);
         // Only a privileged process may give a folder away, hence needs_root. The mode stays
         // 0700, so the owner is the one thing wrong.
         EXPECT_EQ(::chown(folder.c_str(), foreign_uid, foreign_uid), 0);
         return folder;
       },
       "is owned by another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "[ note ] " << c.name << ": needs root to give a folder away; not run\n";
      continue;
    }
    diag_test::TempDir dir;
    fs::create_directories(dir.path() / "scratch");
    const fs::path folder = dir.path() / "records";
    const fs::path untouched = c.plant(folder, dir.path() / "scratch");
    // Taken before the recorder runs, as the comparison below would otherwise miss a mode that the
    // recorder had tightened.
    const auto before_mode = diag_test::mode_of(untouched);

    TestRecorder t(folder);
    // log_inner works without this, but the log call and the timer below must be switched on to
    // count as further attempts.
    t.recorder().set_enabled(true);
    const auto result = t.recorder().log_inner("p", "e", {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "record folder " + c.problem);
    t.recorder().log("p", "again");
    { diag::Timer timer(t.recorder(), "p"); }

    // Nothing was written into or through it, and its mode was left alone.
    if (fs::is_directory(untouched)) {
      EXPECT_TRUE(fs::is_empty(untouched));
    }
    EXPECT_EQ(diag_test::mode_of(untouched), before_mode);
    // Comparing the whole list proves that three attempts, by log_inner, log and the timer, led to
    // exactly one message.
    EXPECT_EQ(t.reports(), std::vector<std::string>{"[diag] refused record folder " +
                                                    folder.string() + ": " + c.problem});
  }
}

// A link must not lead the write into the victim, nor create the missing file behind a dangling
// link. The pipe has no reader, so a plain blocking open for writing would hang the test instead
// of failing.
TEST(diag_folder, record_file_is_never_followed_or_replaced) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& file, const fs::path& victim)> plant;
  };
  const Case cases[] = {
      {"symbolic link to another file",
       [](const fs::path& file, const fs::path& victim) { fs::create_symlink(victim, file); }},
      {"dangling symbolic link",
       [](const fs::path& file, const fs::path& victim) {
         fs::create_symlink(victim.string() + ".new", file);
       }},
      {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directories(file); }},
      {"a named pipe without a reader",
       [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRecorder t;
    const fs::path victim = t.root() / "victim";
    write_file(victim, "precious\n");
    fs::create_directories(t.folder());
    // The folder is made acceptable up front, so the failure below can only be due to what stands
    // at the file path.
    fs::permissions(t.folder(), fs::perms::owner_all);
    c.plant(t.file(), victim);

    EXPECT_FALSE(t.recorder().log_inner("p", "e", {}).has_value());
    EXPECT_EQ(read_file(victim), "precious\n");
    // This is where the dangling link points; the file would exist if the recorder had opened the
    // link with creation allowed.
    EXPECT_FALSE(fs::exists(victim.string() + ".new"));
  }
}

}  // namespace
