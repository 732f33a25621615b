// Handing a ready update to the staged install: a real tar.gz of an install
// tree, signed by minisign for its version, is unpacked beside a temporary
// installation and finished there; archives that would write outside the
// stage, that no longer verify, that were signed for another version or that
// are not archives, and updates that are not newer than the running version,
// are refused before anything starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "staged_update/staged_update.h"
#include "support/files.h"
#include "updates/release_signing.h"
#include "updates/self_update.h"

namespace {

namespace fs = std::filesystem;
namespace self_update = updates::self_update;
using test_support::read_file;
using test_support::write_file;

// Sets the mode explicitly because a newly written file gets no execute bit; the program files
// here pass 0755.
void write_at(const fs::path& path, std::string_view bytes, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  write_file(path, bytes);
  ::chmod(path.c_str(), mode);
}

// What apply() handed to start_finish, kept so that tests can check the hand-over without
// launching a program.
struct Started {
  fs::path exe;
  std::string version;
  std::uint32_t number = 0;
};

// Each test gets an installation with "old" content and a release tree with "new" content, so
// reading a file tells which side it came from. The callbacks in setup() only record what they are
// given, and the tests compare those records after apply() has returned.
class ApplyUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.start();
    install_ = dir_.path() / "install";
    write_at(install_ / "brisvale", "#!/bin/sh\necho old\n", 0755);
    write_at(install_ / "lib" / "a.txt", "old a");
    release_ = dir_.path() / "release";
    write_at(release_ / "brisvale", "#!/bin/sh\necho new\n", 0755);
    write_at(release_ / "lib" / "a.txt", "new a");
    write_at(release_ / "resources" / "b.txt", "new b");
    // The ready update lives outside the fixture, so it is cleared before and after each test to
    // keep one test's update from reaching the next.
    self_update::set_ready(std::nullopt);
  }
  void TearDown() override { self_update::set_ready(std::nullopt); }

  // A tar.gz made by tar from `args`, saved as the ready update of 1.2.0.
  fs::path make_ready(const std::vector<std::string>& tar_args) {
    // The archive is read back after tar has finished, so the signature covers exactly the bytes
    // on disk. Cases that need a mismatch change the file or call ready_with again afterwards.
    const fs::path archive = dir_.path() / "updates" / "1.2.0.app.tar.gz";
    fs::create_directories(archive.parent_path());
    std::vector<std::string> args{"-czf", archive.string()};
    args.insert(args.end(), tar_args.begin(), tar_args.end());
    update_test::run_program("tar", args);
    ready_with(archive, read_file(archive));
    return archive;
  }
  // The signed bytes, the offered version and the version in the signature are separate arguments,
  // so a case can make one disagree while the rest still match. Passing "1.2.0" and then "1.0.0",
  // for example, offers 1.2.0 under a signature made for 1.0.0.
  void ready_with(const fs::path& archive, std::string_view signed_bytes,
                  std::string version = "1.2.0", std::string signed_version = "1.2.0") {
    self_update::set_ready(
        self_update::Ready{.release = {.version = std::move(version),
                                       .current_version = "1.1.76",
                                       .download_url = "https://dl.test/1.2.0.app.tar.gz",
                                       .signature = key_.sign_release(signed_bytes, signed_version),
                                       .notes = std::nullopt,
                                       .pub_date = std::nullopt},
                           .archive = archive});
  }

  // Leaves meeting_busy unset; the meeting tests fill it in on their own copy. The callbacks
  // capture this fixture, so a Setup must not outlive it.
  self_update::Setup setup() {
    return {.public_key = key_.public_key(),
            .running_version = "1.1.76",
            .install_dir = install_,
            .exe_name = "brisvale",
            .process_number = 4242,
            .quit = [this] { ++quits_; },
            .log = [this](std::string_view line) { logs_.emplace_back(line); },
            .report =
                [this](std::string_view kind, std::string_view version, std::string_view message) {
                  reports_.push_back(std::string(kind) + " " + std::string(version) + " " +
                                     std::string(message));
                },
            .start_finish = [this](const fs::path& exe, std::string_view version,
                                   std::uint32_t number) -> Result<pid_t> {
              // Recorded before the planned failure is answered, so a start that fails still
              // leaves an entry in started_.
              started_.push_back({exe, std::string(version), number});
              if (start_failure_) return error(*start_failure_);
              return 1;
            }};
  }

  // Waits for the task to finish, so the test thread can read the records right afterwards.
  Status apply() { return runtime_.spawn(self_update::apply(setup())).wait(); }
  fs::path stage() const { return install_ / "_update" / "1.2.0"; }

  // Declared first and so destroyed last: the folder outlasts the runtime whose tasks work in it.
  test_support::TempDir dir_{"apply-update"};
  update_test::SigningKey key_;
  fs::path install_;
  fs::path release_;
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
  int quits_ = 0;
  std::vector<std::string> logs_;
  std::vector<std::string> reports_;
  std::vector<Started> started_;
  std::optional<std::string> start_failure_;
};

// Follows one update all the way: staged, handed over, refused a second time, then installed by
// the finishing code. Packing "." from inside the release tree gives members relative to its top,
// so they land directly in the stage.
TEST_F(ApplyUpdate, stages_the_ready_archive_and_hands_it_to_its_finishing_run) {
  make_ready({"-C", release_.string(), "."});
  // What an earlier attempt left is replaced.
  write_at(stage() / "left-over.txt", "old attempt");

  EXPECT_EQ(apply(), Status{});

  EXPECT_EQ(read_file(stage() / "staged.ok"), "1.2.0");
  EXPECT_EQ(read_file(stage() / "lib" / "a.txt"), "new a");
  EXPECT_EQ(read_file(stage() / "resources" / "b.txt"), "new b");
  EXPECT_FALSE(fs::exists(stage() / "left-over.txt"));
  // The staged program is what gets started next, so its execute bit has to survive packing and
  // unpacking.
  EXPECT_NE(fs::status(stage() / "brisvale").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  ASSERT_EQ(started_.size(), 1U);
  EXPECT_EQ(started_[0].exe, stage() / "brisvale");
  EXPECT_EQ(started_[0].version, "1.2.0");
  EXPECT_EQ(started_[0].number, 4242U);
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(logs_, std::vector<std::string>{"[self-update] 1.2.0 staged in " + stage().string()});
  EXPECT_TRUE(reports_.empty());
  // Handed over, the update is no longer ready: another apply stages nothing.
  EXPECT_FALSE(self_update::ready().has_value());
  // The second call also shows that a hand-over uses up the ready update: started_ stays at one
  // entry.
  EXPECT_EQ(apply(), error("NOT_READY: no update is ready to install"));
  EXPECT_EQ(started_.size(), 1U);

  // The stage is one the finishing run installs.
  staged_update::Timing timing;
  // Replaces the real pauses, so finishing takes no waiting time in the test.
  timing.sleep = [](std::chrono::milliseconds) {};
  // finish is given no installation folder, just the staged program's path,
  // install/_update/1.2.0/brisvale.
  EXPECT_EQ(staged_update::finish(stage() / "brisvale", false, timing), Status{});
  EXPECT_EQ(read_file(install_ / "lib" / "a.txt"), "new a");
  EXPECT_EQ(read_file(install_ / "brisvale"), "#!/bin/sh\necho new\n");
  // The marker belongs to the stage and must not be installed with the files; what was replaced is
  // kept under _update/previous.
  EXPECT_FALSE(fs::exists(install_ / "staged.ok"));
  EXPECT_EQ(read_file(install_ / "_update" / "previous" / "lib" / "a.txt"), "old a");
}

// With no update there is no version to report a failure for, so the error comes back alone,
// without the "cannot stage the update: " prefix.
TEST_F(ApplyUpdate, nothing_ready_is_refused_without_a_report) {
  EXPECT_EQ(apply(), error("NOT_READY: no update is ready to install"));
  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(quits_, 0);
}

// Runs every case in one fixture. Only reports_ is cleared between cases; started_ and quits_ must
// stay empty and 0 throughout, so a case that started something would fail the later ones as well.
TEST_F(ApplyUpdate, archives_that_cannot_be_staged_are_refused_before_anything_starts) {
  write_at(dir_.path() / "outside.txt", "outside");
  const fs::path outside = dir_.path() / "outside.txt";
  // A release tree of its own, changed by `change`, made the ready archive.
  const auto ready_tree = [&](const std::string& name,
                              const std::function<void(fs::path)>& change) {
    // Each case names its own tree, so a link or pipe made for one does not end up in another's
    // archive.
    const fs::path tree = dir_.path() / name;
    write_at(tree / "brisvale", "#!/bin/sh\necho new\n", 0755);
    change(tree);
    make_ready({"-C", tree.string(), "."});
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string cause;  // a prefix of what follows "cannot stage the update: "
    bool stays_ready;   // false: the saved archive is damaged and is offered no more
  };
  const Case cases[] = {
      {"changed since it was verified",
       [&] {
         const fs::path archive = make_ready({"-C", release_.string(), "."});
         // The signature was made before the extra byte, so the file no longer matches it.
         write_file(archive, read_file(archive) + "x");
       },
       "the saved update is damaged: signature check failed: the signature does not match the "
       "data",
       false},
      {"gone",
       [&] {
         fs::remove(make_ready({"-C", release_.string(), "."}));
       },
       "the saved update is damaged: cannot read " +
           (dir_.path() / "updates" / "1.2.0.app.tar.gz").string() + ": No such file or directory",
       false},
      {"an absolute member",
       [&] {
         // -P keeps the leading slash, which tar would otherwise strip, turning the member into a
         // harmless relative one.
         make_ready({"-P", outside.string()});
       },
       "the archive member " + outside.string() + " would land outside the stage", true},
      {"a member above the stage",
       [&] {
         // Seen from release_, ../outside.txt is the real file written above, so tar can pack it;
         // -P keeps the ".." in the stored name.
         make_ready({"-P", "-C", release_.string(), "../outside.txt"});
       },
       "the archive member ../outside.txt would land outside the stage", true},
      {"a link to a folder outside",
       [&] {
         ready_tree("absolute-link", [&](const fs::path& tree) {
           // Unpacking such a link would let a later member named lib/x be written through it into
           // the folder outside.
           fs::create_directory_symlink(dir_.path(), tree / "lib");
         });
       },
       "the archive member lib links outside the stage to " + dir_.path().string(), true},
      {"a relative link above the stage",
       [&] {
         ready_tree("relative-link", [](const fs::path& tree) {
           fs::create_directories(tree / "lib");
           // From the stage's lib, the first ".." reaches the stage, the second _update and the
           // third the installation, so the link leaves the stage.
           fs::create_directory_symlink("../../..", tree / "lib" / "up");
         });
       },
       "the archive member lib/up links outside the stage to ../../..", true},
      {"a pipe",
       [&] {
         ready_tree("pipe", [](const fs::path& tree) {
           ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0644), 0);
         });
       },
       "the archive member pipe is neither a file nor a folder", true},
      {"not an archive",
       [&] {
         const fs::path archive = dir_.path() / "updates" / "1.2.0.app.tar.gz";
         write_at(archive, "not gzip at all");
         // Signs the very text it saves, so the signature holds and the refusal has to come from
         // reading the archive.
         ready_with(archive, "not gzip at all");
       },
       "the archive cannot be read: ", true},
      {"a hard link to a file above the stage",
       [&] {
         const fs::path archive = dir_.path() / "updates" / "1.2.0.app.tar.gz";
         // tarfile can write a hard link header with no real file behind it. A hard link's target
         // counts from the top of the archive, not from lib, so ../outside.txt lies above the
         // stage.
         update_test::run_program("python3",
                                  {"-c",
                                   "import sys, tarfile\n"
                                   "with tarfile.open(sys.argv[1], 'w:gz') as t:\n"
                                   "  m = tarfile.TarInfo('lib/evil'); m.type = tarfile.LNKTYPE\n"
                                   "  m.linkname = '../outside.txt'; t.addfile(m)\n",
                                   archive.string()});
         ready_with(archive, read_file(archive));
       },
       "the archive member lib/evil would land outside the stage", true},
      {"signed for another version",
       [&] {
         const fs::path archive = make_ready({"-C", release_.string(), "."});
         // The bytes match the signature and only its version differs, which is how a genuine
         // older release offered under a newer number would look.
         ready_with(archive, read_file(archive), "1.2.0", "1.0.0");
       },
       "the saved update is damaged: signature check failed: the signature is for version 1.0.0, "
       "not 1.2.0",
       false},
      {"the running version again",
       [&] {
         const fs::path archive = make_ready({"-C", release_.string(), "."});
         // Replaces the 1.2.0 entry that make_ready saved. The signature is valid for 1.1.76, so
         // only the version comparison can refuse it, and an equal version is not newer.
         ready_with(archive, read_file(archive), "1.1.76", "1.1.76");
       },
       "the update 1.1.76 is not newer than the running version 1.1.76", true},
      {"an older version",
       [&] {
         const fs::path archive = make_ready({"-C", release_.string(), "."});
         ready_with(archive, read_file(archive), "1.0.0", "1.0.0");
       },
       "the update 1.0.0 is not newer than the running version 1.1.76", true},
      {"a version that names no folder",
       [&] {
         const fs::path archive = make_ready({"-C", release_.string(), "."});
         // The signature still says 1.2.0, yet the expected cause is the version's form, so that
         // is judged before the signature. As a folder name it would turn _update/../1.2.0 into a
         // folder of the installation itself.
         ready_with(archive, read_file(archive), "../1.2.0");
       },
       "the version ../1.2.0 is not a semantic version: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    c.prepare();
    // Read before apply(), because a damaged archive takes the ready entry away and with it the
    // version the report must name.
    const std::string version = self_update::ready()->release.version;
    const Status applied = apply();
    ASSERT_FALSE(applied.has_value());
    EXPECT_TRUE(applied.error().starts_with("cannot stage the update: " + c.cause))
        << applied.error();
    ASSERT_EQ(reports_.size(), 1U);
    // The report carries the same cause as the returned error, without its prefix, after the kind
    // and the version.
    EXPECT_EQ(reports_[0],
              "stage_failed " + version + " " +
                  applied.error().substr(std::string("cannot stage the update: ").size()));
    EXPECT_FALSE(fs::exists(stage()));
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(quits_, 0);
    // Guards against a link or member that was followed before the refusal.
    EXPECT_EQ(read_file(outside), "outside");
    EXPECT_EQ(self_update::ready().has_value(), c.stays_ready);
  }
}

// A recording meeting is a reason to wait, not a staging failure: nothing is staged or reported,
// and the update stays ready.
TEST_F(ApplyUpdate, a_meeting_being_recorded_keeps_the_update_waiting) {
  make_ready({"-C", release_.string(), "."});
  self_update::Setup busy = setup();
  busy.meeting_busy = [] { return true; };
  EXPECT_EQ(runtime_.spawn(self_update::apply(std::move(busy))).wait(),
            error("MEETING_IN_PROGRESS: a meeting is being recorded; the update waits until it "
                  "ends"));
  EXPECT_FALSE(fs::exists(stage()));
  EXPECT_TRUE(started_.empty());
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(self_update::ready().has_value());

  // Once the meeting has ended the same update installs.
  self_update::Setup idle = setup();
  idle.meeting_busy = [] { return false; };
  // Uses the entry left by the refused attempt; the archive is not made ready again.
  EXPECT_EQ(runtime_.spawn(self_update::apply(std::move(idle))).wait(), Status{});
  EXPECT_EQ(quits_, 1);
}

// The counterpart of the refused links. "current" points to lib beside it, and
// resources/../lib/a.txt resolves to lib/a.txt, so both targets lie within the stage.
TEST_F(ApplyUpdate, links_that_stay_inside_the_stage_are_staged) {
  fs::create_directory_symlink("lib", release_ / "current");
  fs::create_symlink("../lib/a.txt", release_ / "resources" / "a-link.txt");
  make_ready({"-C", release_.string(), "."});
  EXPECT_EQ(apply(), Status{});
  EXPECT_EQ(fs::read_symlink(stage() / "current"), "lib");
  // Reads through the link, which shows that its target was staged too and not just the link.
  EXPECT_EQ(read_file(stage() / "resources" / "a-link.txt"), "new a");
  EXPECT_EQ(started_.size(), 1U);
}

TEST_F(ApplyUpdate, a_meeting_that_starts_while_the_update_is_staged_keeps_it_waiting) {
  make_ready({"-C", release_.string(), "."});
  self_update::Setup late = setup();
  int asked = 0;
  // Answers false to the first question and true to the second, like a meeting that begins while
  // the archive is being unpacked.
  late.meeting_busy = [&asked] { return ++asked > 1; };
  EXPECT_EQ(runtime_.spawn(self_update::apply(std::move(late))).wait(),
            error("MEETING_IN_PROGRESS: a meeting is being recorded; the update waits until it "
                  "ends"));
  // Exactly two questions: one lets the staging begin, the next stops the hand-over. The stage
  // built in between must be gone again.
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(fs::exists(stage()));
  EXPECT_TRUE(started_.empty());
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(self_update::ready().has_value());
}

// The archive itself is good here, so staging gets as far as starting the program. Quitting at
// that point would leave the user with no application running, hence quits_ must stay 0.
TEST_F(ApplyUpdate, a_finishing_run_that_cannot_start_keeps_the_application_running) {
  make_ready({"-C", release_.string(), "."});
  start_failure_ = "Permission denied";
  EXPECT_EQ(apply(), error("cannot stage the update: cannot start " +
                           (stage() / "brisvale").string() + ": Permission denied"));
  ASSERT_EQ(reports_.size(), 1U);
  EXPECT_TRUE(reports_[0].starts_with("stage_failed 1.2.0 cannot start ")) << reports_[0];
  EXPECT_EQ(quits_, 0);
}

TEST_F(ApplyUpdate, an_unknown_installation_folder_is_a_staging_failure) {
  make_ready({"-C", release_.string(), "."});
  self_update::Setup without = setup();
  // With no folder there is nowhere to put a stage, and the failure is returned and reported like
  // the other staging failures.
  without.install_dir.reset();
  EXPECT_EQ(runtime_.spawn(self_update::apply(std::move(without))).wait(),
            error("cannot stage the update: the installation folder is unknown"));
  EXPECT_EQ(reports_,
            std::vector<std::string>{"stage_failed 1.2.0 the installation folder is unknown"});
}

}  // namespace
