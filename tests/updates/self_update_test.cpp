// The self-update's own rules beside the network: the in-app archive of a
// release, the kind a download failure is reported as, the updates folder and
// its clean-up, and the feed the updater is built for.
#include "updates/self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace self_update = updates::self_update;
using updates::updater::Release;

// Builds an offer of 1.2.0 to a running 1.1.76. Only the URL and the signature vary between cases;
// the fixed fields are there to show that mac_bundle passes them through.
Release release_at(std::string url, std::string signature = "U0lH") {
  return {.version = "1.2.0",
          .current_version = "1.1.76",
          .download_url = std::move(url),
          .signature = std::move(signature),
          .notes = "notes",
          .pub_date = std::nullopt};
}

TEST(self_update, mac_bundle_turns_a_disk_image_into_its_in_app_archive) {
  struct Case {
    std::string url;
    std::string signature;
    Result<std::string> archive_url;
  };
  // The path itself has to end in a lower-case .dmg: one inside the query, or one followed by a
  // slash, does not count. The query is dropped with the old name while the fragment stays, so
  // Brisvale.dmg?token=abc&x=1#top becomes Brisvale.app.tar.gz#top. The direct-download marker is
  // matched after trimming and is looked at before the extension, which is why the last .zip row
  // reports a missing in-app update and not a wrong file type.
  const Case cases[] = {
      {"https://dl.test/r/1.2.0/Brisvale.dmg", "U0lH",
       "https://dl.test/r/1.2.0/Brisvale.app.tar.gz"},
      {"https://dl.test:8443/r/Brisvale.dmg?token=abc&x=1#top", "U0lH",
       "https://dl.test:8443/r/Brisvale.app.tar.gz#top"},
      {"http://127.0.0.1:9/a.dmg?", "U0lH", "http://127.0.0.1:9/a.app.tar.gz"},
      {"https://dl.test/r/Brisvale.DMG", "U0lH",
       error("not a .dmg release: https://dl.test/r/Brisvale.DMG")},
      {"https://dl.test/r/Brisvale.Dmg?x=1", "U0lH",
       error("not a .dmg release: https://dl.test/r/Brisvale.Dmg?x=1")},
      {"https://dl.test/get?file=Brisvale.dmg", "U0lH",
       error("not a .dmg release: https://dl.test/get?file=Brisvale.dmg")},
      {"https://dl.test/r/Brisvale.dmg/", "U0lH",
       error("not a .dmg release: https://dl.test/r/Brisvale.dmg/")},
      {"https://dl.test/r/Brisvale.zip", "U0lH",
       error("not a .dmg release: https://dl.test/r/Brisvale.zip")},
      {"https://dl.test/r/Brisvale.dmg", " direct-download\n",
       error("1.2.0 has no in-app update, only the download")},
      {"https://dl.test/r/Brisvale.zip", "direct-download",
       error("1.2.0 has no in-app update, only the download")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " / " + c.signature);
    const Result<Release> got = self_update::mac_bundle(release_at(c.url, c.signature));
    if (!c.archive_url.has_value()) {
      EXPECT_EQ(got, error(c.archive_url.error()));
      continue;
    }
    // Whole releases are compared, so a change to the signature, notes or either version fails the
    // case as well as a wrong URL.
    Release expected = release_at(*c.archive_url, c.signature);
    EXPECT_EQ(got, expected);
  }
}

TEST(self_update, a_failure_that_mentions_a_signature_is_a_signature_failure) {
  struct Case {
    std::string_view failure;
    std::string_view kind;
  };
  // The word "signature" decides, in whatever letter case and wherever it stands in the text. "bad
  // base64: invalid character" does not hold the word and therefore counts as a download failure.
  const Case cases[] = {
      {"signature check failed: the signature does not match the data", "signature_failed"},
      {"Signature mismatch", "signature_failed"},
      {"bad SIGNATURE: no signature line", "signature_failed"},
      {"bad base64: invalid character", "download_failed"},
      {"Download request failed with status: 404 Not Found", "download_failed"},
      {"error sending request for url (http://127.0.0.1:9/x): Couldn't connect to server",
       "download_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(self_update::download_failure_kind(c.failure), c.kind);
  }
}

TEST(self_update, the_updates_folder_and_its_files) {
  // Both variables are set to show that XDG_CONFIG_HOME wins over HOME. The fake environment keeps
  // the result independent of the machine that runs the test.
  const core::env::FakeEnv env{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}};
  EXPECT_EQ(self_update::updates_dir(env), fs::path("/cfg/io.brisvale.brisvale/updates"));
  EXPECT_EQ(self_update::installer_path("/u", "1.2.0"), fs::path("/u/1.2.0.app.tar.gz"));
  // The version goes into the file name as it is, pre-release part included.
  EXPECT_EQ(self_update::signature_path("/u", "1.2.0-rc.1"), fs::path("/u/1.2.0-rc.1.sig"));
}

// Lists the direct entries only, without going into subfolders. A set is used because
// directory_iterator gives no fixed order, and a symlink is listed under its own name even when
// its target is gone.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(self_update, clear_saved_deletes_files_and_keeps_folders_and_the_kept_version) {
  struct Case {
    std::optional<std::string> keep;
    std::set<std::string> left;
  };
  // The kept version must match a file name in full: "1.2" saves nothing, although several names
  // begin with it. Keeping "1.2.0" saves just the archive and the signature; 1.2.0.app.tar.part
  // and 1.2.0.sig.old are deleted like the files of other versions.
  const Case cases[] = {
      {std::nullopt, {"folder"}},
      {"1.2.0", {"1.2.0.app.tar.gz", "1.2.0.sig", "folder"}},
      {"1.2", {"folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep.value_or("(none)"));
    // Every case needs a freshly filled folder, since clear_saved deletes from it.
    test_support::TempDir dir("updates");
    for (const char* name : {"1.2.0.app.tar.gz", "1.2.0.sig", "1.2.0.app.tar.part",
                             "1.1.0.app.tar.gz", "1.1.0.sig", "notes.txt", "1.2.0.sig.old"}) {
      test_support::write_file(dir.file(name), "x");
    }
    fs::create_directories(dir.path() / "folder");
    test_support::write_file(dir.path() / "folder" / "inside", "x");
    // The link points at a sibling file that is deleted too. No case lists "link" among what is
    // left, so the link itself has to go, whether or not its target still exists at that moment.
    fs::create_symlink("1.1.0.sig", dir.file("link"));

    self_update::clear_saved(dir.path(), c.keep);
    EXPECT_EQ(names_in(dir.path()), c.left);
    EXPECT_TRUE(fs::exists(dir.path() / "folder" / "inside"));
  }
  // A folder that cannot be listed is no error.
  self_update::clear_saved("/nonexistent/updates", std::nullopt);
}

TEST(self_update, the_updater_asks_the_feed_of_the_update_back_end) {
  struct Case {
    std::string base;
    Result<std::string> feed;
  };
  // Slashes at the end of the base are removed before the feed path is added, so root// still
  // gives root/updates. The error texts quote the URL with its placeholders unfilled, because the
  // URL is checked when the updater is built and not when feed_url fills it in.
  const Case cases[] = {
      {"http://127.0.0.1:4000", "http://127.0.0.1:4000/updates/darwin/x86_64/1.1.76"},
      {"https://api.brisvale.test/root//",
       "https://api.brisvale.test/root/updates/darwin/x86_64/1.1.76"},
      {"", error("bad update feed URL /updates/{{target}}/{{arch}}/{{current_version}}: relative "
                 "URL without a base")},
      {"https://bad host", error("bad update feed URL https://bad "
                                 "host/updates/{{target}}/{{arch}}/{{current_version}}: invalid "
                                 "domain character")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const self_update::Setup setup{
        .base_url = c.base, .public_key = "KEY", .running_version = "1.1.76"};
    const Result<updates::updater::Updater> built = self_update::build_updater(setup);
    if (!c.feed.has_value()) {
      // An ASSERT is needed because the next line reads the error, which exists only when building
      // failed.
      ASSERT_FALSE(built.has_value());
      EXPECT_EQ(built.error(), c.feed.error());
      continue;
    }
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(updates::updater::feed_url(*built), *c.feed);
    EXPECT_EQ(built->settings.public_key, "KEY");
  }
}

}  // namespace
