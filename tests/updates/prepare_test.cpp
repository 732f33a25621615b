// prepare_update with self-update on, against the devserver stand-in as the
// update feed and the archive host, with a release signed by minisign: what is
// asked, downloaded, saved, reused, reported and announced, and how each way of
// failing ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "devserver/devserver.h"
#include "support/files.h"
#include "updates/release_signing.h"
#include "updates/self_update.h"

namespace {

namespace fs = std::filesystem;
namespace self_update = updates::self_update;
using namespace std::chrono_literals;

// The running version is the last part of the path, so it has to match running_version in the
// fixture's setup, or the scripted feed answers are not found.
constexpr std::string_view feed_path = "/updates/darwin/x86_64/1.1.76";
// Not an address the feed names. The feed gives the .dmg, and prepare turns
// "/dl/Brisvale-1.2.0.dmg?token=t&x=1" into this one by changing the ending and dropping the
// query.
constexpr std::string_view archive_path = "/dl/Brisvale-1.2.0.app.tar.gz";

// The two answers of a prepare that worked.
const Result<std::optional<std::string>> answered_1_2_0 = std::optional<std::string>("1.2.0");
// A success that holds no version, which differs from an error: the check worked and found nothing
// to install.
const Result<std::optional<std::string>> answered_nothing = std::optional<std::string>();

// An answer as text, so that a failed comparison shows it.
std::string text_of(const Result<std::optional<std::string>>& answer) {
  // The "error: " prefix keeps a failure apart from a version, so a test that expects a failure
  // cannot be satisfied by a success.
  if (!answer.has_value()) return "error: " + answer.error();
  return answer->value_or("(nothing)");
}

struct Event {
  std::string name;
  std::string payload;
};

// What a prepare reported outside its answer; the emitter runs on runtime threads.
struct Seen {
  // Guards the three lists below. The callbacks append under it and the fixture's readers copy
  // under it.
  std::mutex mutex;
  std::vector<Event> events;
  std::vector<std::string> logs;
  std::vector<std::string> reports;
};

// A test scripts the feed and archive answers, runs prepare to its end and then compares what was
// answered, recorded, saved and left ready. Answers must be queued before the prepare that is to
// use them.
class PrepareUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<devserver::Server>> started = devserver::Server::start({});
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    runtime_.start();
    // The ready update is kept outside the fixture and outlives it. It is cleared here and again
    // in TearDown, since a leftover one could be answered without a download in the next test.
    self_update::set_ready(std::nullopt);
    // Gives 50,890 bytes: 2000 lines of 21 letters and spaces plus a line break, and 6,890 digits.
    for (int i = 0; i < 2000; ++i) archive_ += "release archive line " + std::to_string(i) + "\n";
    // The signature covers the version as well as the bytes, so the same archive offered under
    // another version number does not pass.
    signature_ = key_.sign_release(archive_, "1.2.0");
    // Only named here, not created. Apart from the tests that fill it beforehand, prepare has to
    // make it.
    folder_ = dir_.path() / "updates";
  }
  void TearDown() override { self_update::set_ready(std::nullopt); }

  // Builds the feed's answer for a release. It needs the running server for the address and, when
  // no signature is given, the one made in SetUp, so it cannot be called before either exists.
  std::string feed(std::string_view url_path = "/dl/Brisvale-1.2.0.dmg?token=t&x=1",
                   std::string version = "1.2.0", std::optional<std::string> signature = {}) {
    nlohmann::ordered_json body;
    body["version"] = version;
    body["notes"] = "Faster";
    body["pub_date"] = "2026-01-02T03:04:05Z";
    // The key joins the same system and architecture that appear in the feed path.
    body["platforms"]["darwin-x86_64"]["url"] = server_->base_url() + std::string(url_path);
    body["platforms"]["darwin-x86_64"]["signature"] = signature.value_or(signature_);
    return body.dump();
  }
  void queue_feed(std::string body) {
    server_->queue("GET", std::string(feed_path), {.status = 200, .body = std::move(body)});
  }
  // The archive in three pieces, with the Content-Length given.
  void queue_archive(std::optional<std::string> length = std::nullopt,
                     std::optional<std::string> bytes = std::nullopt) {
    const std::string body = bytes.value_or(archive_);
    devserver::Scripted answer{.status = 200,
                               .headers = {{"Content-Type", "application/octet-stream"}}};
    // A length passed in changes only the header. The bytes sent stay the same, which lets a test
    // announce a size that cannot be read while the download itself remains whole.
    answer.headers.emplace_back("Content-Length", length.value_or(std::to_string(body.size())));
    // Integer division drops a remainder, which the last piece picks up by running to the end:
    // 50,890 bytes go out as 16,963, 16,963 and 16,964.
    const std::size_t third = body.size() / 3;
    answer.stream = {{body.substr(0, third), 0ms},
                     {body.substr(third, third), 20ms},
                     {body.substr(2 * third), 20ms}};
    server_->queue("GET", std::string(archive_path), std::move(answer));
  }

  // The usual arrangement, which a test may alter before handing it to prepare. The callbacks hold
  // their own share of the record, so it stays valid for as long as a copy of them exists, and
  // they copy the views they get, which need not last beyond the call.
  self_update::Setup setup() {
    return {.updates_dir = folder_,
            .base_url = server_->base_url(),
            .public_key = key_.public_key(),
            .running_version = "1.1.76",
            .emit =
                [seen = seen_](std::string_view name, std::string payload) {
                  std::lock_guard lock(seen->mutex);
                  seen->events.push_back({std::string(name), std::move(payload)});
                },
            .log =
                [seen = seen_](std::string_view line) {
                  std::lock_guard lock(seen->mutex);
                  seen->logs.emplace_back(line);
                },
            .report =
                [seen = seen_](std::string_view kind, std::string_view version,
                               std::string_view message) {
                  // Flattened to one line, kind first, so that expected reports can be written as
                  // plain texts such as "download_failed 1.2.0 ...".
                  std::lock_guard lock(seen->mutex);
                  seen->reports.push_back(std::string(kind) + " " + std::string(version) + " " +
                                          std::string(message));
                }};
  }
  // Runs one prepare on the runtime and blocks until it has answered, so a test can look at the
  // folder and the records right after it.
  Result<std::optional<std::string>> prepare(std::optional<self_update::Setup> with = {}) {
    return runtime_.spawn(self_update::prepare(with ? std::move(*with) : setup())).wait();
  }

  std::vector<Event> events() {
    std::lock_guard lock(seen_->mutex);
    // Returns a copy made under the lock, so the caller can walk through it while callbacks go on
    // adding.
    return seen_->events;
  }
  std::vector<std::string> logs() {
    std::lock_guard lock(seen_->mutex);
    return seen_->logs;
  }
  std::vector<std::string> reports() {
    std::lock_guard lock(seen_->mutex);
    return seen_->reports;
  }
  void forget_seen() {
    std::lock_guard lock(seen_->mutex);
    seen_->events.clear();
    seen_->logs.clear();
    seen_->reports.clear();
  }
  // The names directly inside the updates folder, files and folders alike, without descending. A
  // missing folder gives the same empty set as an empty one.
  std::set<std::string> saved() const {
    std::set<std::string> names;
    if (!fs::exists(folder_)) return names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Counts requests since the server started, whatever their answer was. A test that prepares
  // several times must compare with an earlier count.
  std::size_t downloads() const { return server_->requests_for(archive_path).size(); }

  // The runtime is declared after the temporary folder and the server, so it is destroyed before
  // the two things its tasks work with.
  test_support::TempDir dir_{"prepare-update"};
  update_test::SigningKey key_;
  std::unique_ptr<devserver::Server> server_;
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  std::string archive_;
  std::string signature_;
  fs::path folder_;
};

TEST_F(PrepareUpdate, downloads_verifies_saves_and_announces_the_release) {
  // Leftovers to clean up: an older archive and a stray file must go, while a folder stays, as the
  // comparison below shows.
  fs::create_directories(folder_ / "kept-folder");
  test_support::write_file(folder_ / "1.1.0.app.tar.gz", "older");
  test_support::write_file(folder_ / "notes.txt", "junk");
  queue_feed(feed());
  queue_archive();

  EXPECT_EQ(prepare(), answered_1_2_0);

  // Compared as a whole set, so a temporary ".part" file left beside the two saved files would
  // fail the test as well.
  EXPECT_EQ(saved(), (std::set<std::string>{"1.2.0.app.tar.gz", "1.2.0.sig", "kept-folder"}));
  EXPECT_EQ(test_support::read_file(folder_ / "1.2.0.app.tar.gz"), archive_);
  EXPECT_EQ(test_support::read_file(folder_ / "1.2.0.sig"), signature_);

  // The feed was asked for JSON, the archive for bytes, without the query.
  const auto feed_requests = server_->requests_for(feed_path);
  ASSERT_EQ(feed_requests.size(), 1U);
  EXPECT_EQ(feed_requests[0].header("Accept"), "application/json");
  EXPECT_EQ(feed_requests[0].header("User-Agent"), "brisvale-updater/1");
  const auto archive_requests = server_->requests_for(archive_path);
  ASSERT_EQ(archive_requests.size(), 1U);
  EXPECT_EQ(archive_requests[0].target, archive_path);
  EXPECT_EQ(archive_requests[0].header("Accept"), "application/octet-stream");

  // Progress grows to the whole size, each event with the announced total; the
  // ready event comes last.
  const std::vector<Event> seen = events();
  // At least one progress event and the ready event. Stopping here also keeps the reads of the
  // last element below from touching an empty list.
  ASSERT_GE(seen.size(), 2U);
  std::uint64_t last = 0;
  // Covers all events but the last. Written as i + 1 < size() because size() - 1 would wrap around
  // on an empty list.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].payload);
    EXPECT_EQ(seen[i].name, "app-update-progress");
    auto payload = core::json::parse(seen[i].payload);
    ASSERT_TRUE(payload.has_value());
    const std::uint64_t downloaded = payload->root().find("downloaded")->as_unsigned();
    // Strictly greater, starting from 0: an event that reports no bytes, or repeats the previous
    // count, is an error.
    EXPECT_GT(downloaded, last);
    last = downloaded;
    EXPECT_EQ(payload->root().find("total")->as_unsigned(), archive_.size());
  }
  EXPECT_EQ(last, archive_.size());
  EXPECT_EQ(seen.back().name, "app-update-ready");
  // The payload is JSON, so the quotation marks around the version belong to it.
  EXPECT_EQ(seen.back().payload, "\"1.2.0\"");

  EXPECT_EQ(logs(), (std::vector<std::string>{"[self-update] downloading 1.2.0 (from 1.1.76)",
                                              "[self-update] 1.2.0 downloaded and verified (" +
                                                  std::to_string(archive_.size()) + " bytes)"}));
  EXPECT_TRUE(reports().empty());

  const std::optional<self_update::Ready> ready = self_update::ready();
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->archive, folder_ / "1.2.0.app.tar.gz");
  // download_url is the derived archive address and not the .dmg the feed named, and
  // current_version comes from the setup, not from the feed.
  EXPECT_EQ(ready->release, (updates::updater::Release{
                                .version = "1.2.0",
                                .current_version = "1.1.76",
                                .download_url = server_->base_url() + std::string(archive_path),
                                .signature = signature_,
                                .notes = "Faster",
                                .pub_date = "2026-01-02T03:04:05Z"}));
}

TEST_F(PrepareUpdate, a_ready_update_is_answered_again_and_dropped_when_the_feed_has_nothing) {
  queue_feed(feed());
  queue_archive();
  ASSERT_EQ(prepare(), answered_1_2_0);
  forget_seen();

  // Ready with the same version and signature: answered at once.
  queue_feed(feed());
  // No archive is queued for this call. If prepare did not stop at the ready update, the saved
  // files would be checked and the release announced again, which the empty event list below rules
  // out.
  EXPECT_EQ(prepare(), answered_1_2_0);
  EXPECT_EQ(downloads(), 1U);
  EXPECT_TRUE(events().empty());

  // Nothing newer: the slot empties and every saved file goes.
  fs::create_directories(folder_ / "kept-folder");
  // The feed's way of saying that there is no newer release. It counts as a success and also
  // withdraws the update that was ready.
  server_->queue("GET", std::string(feed_path), {.status = 204});
  EXPECT_EQ(prepare(), answered_nothing);
  EXPECT_EQ(self_update::ready(), std::nullopt);
  EXPECT_EQ(saved(), std::set<std::string>{"kept-folder"});
  EXPECT_TRUE(events().empty());

  // The same for a feed whose version is not newer.
  queue_feed(feed("/dl/Brisvale-1.1.76.dmg", "1.1.76"));
  test_support::write_file(folder_ / "1.2.0.sig", signature_);
  EXPECT_EQ(prepare(), answered_nothing);
  EXPECT_EQ(saved(), std::set<std::string>{"kept-folder"});
}

TEST_F(PrepareUpdate, an_older_release_signed_for_its_own_version_is_never_downloaded) {
  const std::string older = "older release archive";
  // The archive is on offer and its signature is right for 1.0.0, so nothing but the comparison of
  // versions can stop this download. Without a scripted archive, the test could pass for the wrong
  // reason.
  server_->queue("GET", "/dl/Brisvale-1.0.0.app.tar.gz", {.status = 200, .body = older});
  queue_feed(feed("/dl/Brisvale-1.0.0.dmg", "1.0.0", key_.sign_release(older, "1.0.0")));
  EXPECT_EQ(prepare(), answered_nothing);
  EXPECT_TRUE(server_->requests_for("/dl/Brisvale-1.0.0.app.tar.gz").empty());
  EXPECT_EQ(self_update::ready(), std::nullopt);
  EXPECT_EQ(saved(), std::set<std::string>{});
}

TEST_F(PrepareUpdate, a_saved_archive_is_reused_after_a_restart_only_while_it_still_verifies) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool downloads_again;
  };
  // A saved archive is reused when the saved signature equals the feed's, apart from white space
  // around it, and the archive still verifies against it. Either check failing leads to a new
  // download, as does a missing archive.
  const Case cases[] = {
      {"as saved", [] {}, false},
      {"signature text with white space",
       [&] { test_support::write_file(folder_ / "1.2.0.sig", "\n " + signature_ + " \n"); }, false},
      {"another signature saved", [&] { test_support::write_file(folder_ / "1.2.0.sig", "other"); },
       true},
      {"archive changed",
       [&] { test_support::write_file(folder_ / "1.2.0.app.tar.gz", archive_ + "x"); }, true},
      {"archive missing", [&] { fs::remove(folder_ / "1.2.0.app.tar.gz"); }, true},
  };
  queue_feed(feed());
  queue_archive();
  ASSERT_EQ(prepare(), answered_1_2_0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new launch: nothing is ready, the files are still there.
    self_update::set_ready(std::nullopt);
    // Each change works on the files left by the case before. A case that spoils them ends with a
    // fresh download, so the next one starts from a good pair again.
    c.change();
    // A stray file has to be cleared away on the reuse path too, not just after a download.
    test_support::write_file(folder_ / "junk.txt", "junk");
    forget_seen();
    const std::size_t before = downloads();
    queue_feed(feed());
    // Queued only where a download is expected. An unexpected request would be answered with 404,
    // and the prepare would fail instead of passing unnoticed.
    if (c.downloads_again) queue_archive();

    EXPECT_EQ(prepare(), answered_1_2_0);
    EXPECT_EQ(downloads(), before + (c.downloads_again ? 1 : 0));
    EXPECT_EQ(saved(), (std::set<std::string>{"1.2.0.app.tar.gz", "1.2.0.sig"}));
    EXPECT_EQ(test_support::read_file(folder_ / "1.2.0.app.tar.gz"), archive_);
    // Reuse after a restart still announces the release, unlike a call that finds it already
    // ready, since this launch has not yet heard of it.
    EXPECT_EQ(events().back().name, "app-update-ready");
    // The log lines belong to downloading, so reusing the saved archive writes none.
    EXPECT_EQ(logs().empty(), !c.downloads_again);
    ASSERT_TRUE(self_update::ready().has_value());
  }
}

TEST_F(PrepareUpdate, two_calls_at_once_share_one_download) {
  // Two feed answers but one archive: each call asks the feed for itself, and whichever comes
  // second must find the first one's result. A second download would get 404.
  queue_feed(feed());
  queue_feed(feed());
  queue_archive();
  auto first = runtime_.spawn(self_update::prepare(setup()));
  auto second = runtime_.spawn(self_update::prepare(setup()));
  EXPECT_EQ(first.wait(), answered_1_2_0);
  EXPECT_EQ(second.wait(), answered_1_2_0);
  EXPECT_EQ(downloads(), 1U);
  EXPECT_EQ(server_->requests_for(feed_path).size(), 2U);
  std::size_t ready_events = 0;
  for (const Event& event : events()) ready_events += event.name == "app-update-ready" ? 1U : 0U;
  // The call that finds the update ready answers with its version but does not announce it again.
  EXPECT_EQ(ready_events, 1U);
}

TEST_F(PrepareUpdate, a_content_length_that_is_not_a_plain_number_gives_no_total) {
  struct Case {
    std::optional<std::string> header;  // none: the archive's size
    bool has_total;
  };
  // A leading plus sign is still read as a number, so "+50890" gives a total. "50890a" is not cut
  // down to its digits but gives none at all.
  const Case cases[] = {{std::nullopt, true},
                        {"+" + std::to_string(archive_.size()), true},
                        {std::to_string(archive_.size()) + "a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("(exact)"));
    // Nothing saved or ready, so each case downloads.
    fs::remove_all(folder_);
    self_update::set_ready(std::nullopt);
    forget_seen();
    queue_feed(feed());
    queue_archive(c.header);
    ASSERT_EQ(prepare(), answered_1_2_0);
    const std::vector<Event> seen = events();
    ASSERT_GE(seen.size(), 2U);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
      auto payload = core::json::parse(seen[i].payload);
      ASSERT_TRUE(payload.has_value());
      // total is present in each event either way, as null when the size is unknown. Only null or
      // not null is checked here, not the number.
      EXPECT_EQ(payload->root().find("total")->kind() == core::json::Kind::null, !c.has_total)
          << seen[i].payload;
      last = payload->root().find("downloaded")->as_unsigned();
    }
    // An unreadable length costs the total and nothing else; the whole archive still arrives and
    // verifies.
    EXPECT_EQ(last, archive_.size());
  }
}

TEST_F(PrepareUpdate, each_failure_ends_with_its_text_and_leaves_the_ready_update_alone) {
  // An update that was ready before the failing attempt. Its version differs from the 1.2.0 the
  // feeds offer, so it cannot be answered in their place, and its archive need not exist on disk.
  const self_update::Ready earlier{
      .release = {.version = "1.1.90", .current_version = "1.1.76", .signature = "S"},
      .archive = folder_ / "1.1.90.app.tar.gz"};
  const std::string feed_url = server_->base_url() + std::string(feed_path);
  struct Case {
    const char* name;
    // Runs just before prepare, on a fresh setup. It may change that setup, script the server's
    // answers, or both.
    std::function<void(self_update::Setup&)> arrange;
    std::string failure;  // the whole text, or its start when it ends in ": "
    std::vector<std::string> reports;
    // Shows how far prepare got: 0 means that nothing reached this server, 1 that it stopped after
    // the feed, 2 that the archive was asked for as well.
    std::size_t requests = 1;  // feed and archive requests sent
  };
  // In this table, failures from the archive request on are also reported, and those before it
  // only give their text. The marker " direct-download " is recognised despite its spaces, whereas
  // the ending must be lower case: "Brisvale-1.2.0.DMG" is refused before any download.
  const Case cases[] = {
      {"no data folder",
       [](self_update::Setup& s) { s.updates_dir.reset(); },
       "no app data folder",
       {},
       0},
      {"bad base URL",
       [](self_update::Setup& s) { s.base_url = "http://bad host"; },
       "bad update feed URL http://bad host/updates/{{target}}/{{arch}}/{{current_version}}: "
       "invalid domain character",
       {},
       0},
      {"feed answers 500",
       [&](self_update::Setup&) { server_->queue("GET", std::string(feed_path), {.status = 500}); },
       "update check failed: the update feed answered 500 Internal Server Error",
       {}},
      {"feed answers 404 with a release",
       [&](self_update::Setup&) {
         // The body is a complete release, so this case fails only because the status is looked at
         // first.
         server_->queue("GET", std::string(feed_path), {.status = 404, .body = feed()});
       },
       "update check failed: the update feed answered 404 Not Found",
       {}},
      {"feed cannot be reached",
       [](self_update::Setup& s) { s.base_url = "http://127.0.0.1:9"; },
       "update check failed: error sending request for url "
       "(http://127.0.0.1:9/updates/darwin/x86_64/1.1.76): ",
       {},
       0},
      {"only a direct download",
       [&](self_update::Setup&) { queue_feed(feed("/dl/x.dmg", "1.2.0", " direct-download ")); },
       "1.2.0 has no in-app update, only the download",
       {}},
      {"a disk image in capitals",
       [&](self_update::Setup&) { queue_feed(feed("/dl/Brisvale-1.2.0.DMG")); },
       "not a .dmg release: " + server_->base_url() + "/dl/Brisvale-1.2.0.DMG",
       {}},
      {"archive not found",
       [&](self_update::Setup&) { queue_feed(feed()); },
       "update download failed: Download request failed with status: 404 Not Found",
       {"download_failed 1.2.0 Download request failed with status: 404 Not Found"},
       2},
      {"archive changed on the way",
       [&](self_update::Setup&) {
         queue_feed(feed());
         std::string changed = archive_;
         // Flips one bit and keeps the length. The download therefore ends normally, and only the
         // signature can tell the difference.
         changed[100] ^= 1;
         queue_archive(std::nullopt, changed);
       },
       "update download failed: signature check failed: the signature does not match the data",
       {"signature_failed 1.2.0 signature check failed: the signature does not match the data"},
       2},
      // A validly signed older build offered as this release: the signed
      // version is not the feed's.
      {"archive signed for an older version",
       [&](self_update::Setup&) {
         // The bytes and the key are right; the version inside the signature is the only thing
         // wrong.
         queue_feed(feed("/dl/Brisvale-1.2.0.dmg", "1.2.0", key_.sign_release(archive_, "1.0.0")));
         queue_archive();
       },
       "update download failed: signature check failed: the signature is for version 1.0.0, not "
       "1.2.0",
       {"signature_failed 1.2.0 signature check failed: the signature is for version 1.0.0, not "
        "1.2.0"},
       2},
      {"archive signed without its version",
       [&](self_update::Setup&) {
         // Signs the bytes without naming a version. That is refused too, or a release could avoid
         // the version comparison by leaving the version out.
         queue_feed(feed("/dl/Brisvale-1.2.0.dmg", "1.2.0", key_.sign(archive_)));
         queue_archive();
       },
       "update download failed: signature check failed: the signature names no version",
       {"signature_failed 1.2.0 signature check failed: the signature names no version"},
       2},
      {"feed nested deeper than the reader follows",
       [&](self_update::Setup&) {
         // The text before the brackets is 27 characters long, so column 154 is the 127th bracket.
         // With the outer object that makes 128 levels, where the reader gives up with an error
         // instead of recursing through all 20,000.
         queue_feed(R"({"version":"1.2.0","notes":)" + std::string(20'000, '[') +
                    std::string(20'000, ']') + "}");
       },
       "update check failed: the update feed answer is not JSON: recursion limit exceeded at line "
       "1 "
       "column 154",
       {}},
      {"no public key in this build",
       [&](self_update::Setup& s) {
         // Both requests are still sent, as the key is first read when the finished download is
         // verified. The report is download_failed and not signature_failed, because no signature
         // was checked.
         s.public_key.clear();
         queue_feed(feed());
         queue_archive();
       },
       "update download failed: bad public key: no key line",
       {"download_failed 1.2.0 bad public key: no key line"},
       2},
      {"updates folder cannot be made",
       [&](self_update::Setup& s) {
         // A plain file stands where a parent folder is needed, so creating the folder fails. The
         // feed has been asked by then, but the archive has not.
         test_support::write_file(dir_.path() / "a-file", "x");
         s.updates_dir = dir_.path() / "a-file" / "updates";
         queue_feed(feed());
       },
       "cannot create " + (dir_.path() / "a-file" / "updates").string() + ": Not a directory",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    self_update::set_ready(earlier);
    forget_seen();
    // Counted anew for each case, since the server keeps the requests of the earlier ones.
    const std::size_t before = server_->requests().size();
    self_update::Setup s = setup();
    c.arrange(s);
    const std::string got = text_of(prepare(std::move(s)));
    // Such a text goes on with a reason from the system, so only its start is compared.
    if (c.failure.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with("error: " + c.failure)) << got;
    } else {
      EXPECT_EQ(got, "error: " + c.failure);
    }
    EXPECT_EQ(reports(), c.reports);
    EXPECT_EQ(self_update::ready(), earlier);
    EXPECT_EQ(server_->requests().size(), before + c.requests);
    // Progress events are allowed, since some cases fail after a download, but none may announce a
    // release.
    for (const Event& event : events()) EXPECT_NE(event.name, "app-update-ready");
    EXPECT_FALSE(fs::exists(folder_ / "1.2.0.app.tar.gz"));
  }
}

TEST_F(PrepareUpdate, an_archive_that_cannot_be_saved_leaves_no_file_behind) {
  // A folder where the archive would go: writing the ".part" file works, giving
  // it the archive's name does not.
  fs::create_directories(folder_ / "1.2.0.app.tar.gz" / "inside");
  test_support::write_file(folder_ / "older.sig", "x");
  queue_feed(feed());
  queue_archive();

  const Result<std::optional<std::string>> got = prepare();
  ASSERT_FALSE(got.has_value());
  ASSERT_TRUE(got.error().starts_with("cannot save the update: ")) << got.error();
  // The system's reason is cut out of the answer and used in the expected report. Both must carry
  // the same reason, although the words before it differ.
  const std::string cause = got.error().substr(std::string("cannot save the update: ").size());
  EXPECT_EQ(reports(),
            std::vector<std::string>{"download_failed 1.2.0 cannot save installer: " + cause});
  // The ".part" file is gone, no signature was left without its archive, and the older file was
  // cleared away; only the folder in the way remains.
  EXPECT_EQ(saved(), std::set<std::string>{"1.2.0.app.tar.gz"});
  EXPECT_TRUE(fs::is_directory(folder_ / "1.2.0.app.tar.gz"));
  // A verified download is not enough: the update does not become ready unless it was saved as
  // well.
  EXPECT_EQ(self_update::ready(), std::nullopt);
}

}  // namespace
