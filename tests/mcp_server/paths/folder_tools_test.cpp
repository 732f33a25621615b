// connect_folder_to_mode and disconnect_folder_from_mode on a real store and
// real folders, with the indexer's and watcher's calls recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "mcp_server/paths/tools_fixture.h"
#include "mode_files/folder_links.h"
#include "mode_files/storage/directory_rows.h"

namespace file_tools_test {
namespace {

using mode_files_test::store_int;

std::int64_t folder_rows() { return store_int("SELECT COUNT(*) FROM mode_directories"); }

constexpr std::string_view no_supported_cut =
    "No supported files found in the directory. Supported formats: pdf, txt, md, docx, xlsx, "
    "pptx, csv, ts, tsx, js, jsx, mjs, cjs, rs, py, go, rb, kt, swift, c, h, cpp, hpp, cc, cxx, "
    "hh, java, scala, svel";

class FolderToolsTest : public FileToolsTest {
 protected:
  Outcome connect(const std::string& mode_id, const fs::path& folder) {
    return call("connect_folder_to_mode", {{"mode_id", mode_id}, {"path", folder.string()}});
  }
};

TEST_F(FolderToolsTest, connect_records_the_supported_files_and_starts_indexing) {
  put("project/a.md");
  put("project/src/b.ts", "let b = 1;");
  put("project/Report.PDF", "%PDF");
  put("project/logo.png", "png");
  put("project/Makefile", "all:");
  put("project/.hidden/c.md");
  put("project/node_modules/d.js");
  fs::create_symlink(project() / "a.md", project() / "link.md");

  const Outcome out = connect("sales", project());
  ASSERT_FALSE(out.is_error) << out.text;
  const std::string id = out.object.at("folder_id").get<std::string>();
  EXPECT_EQ(out.object, (json{{"file_count", 3}, {"folder_id", id}, {"status", "connected"}}));

  const auto folder = mode_files::storage::get_directory(id).value();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->mode_id, "sales");
  EXPECT_EQ(folder->dir_path, fs::canonical(project()).string());
  std::vector<std::string> recorded;
  const auto files = mode_files::storage::list_directory_files(id).value();
  for (const auto& f : files) recorded.push_back(f.relative_path + ":" + f.extension);
  EXPECT_EQ(recorded, (std::vector<std::string>{"Report.PDF:pdf", "a.md:md", "src/b.ts:ts"}));
  EXPECT_EQ(store_text("SELECT excluded_json FROM mode_directories WHERE id = '" + id + "'"),
            R"({"connect":[{"reason":"unsupported_type","count":1,"limit":null}]})");
  EXPECT_EQ(folder_calls_.count("index:" + id), 1);
  EXPECT_EQ(emitted("modes:changed"), std::vector<std::string>{"null"});
  EXPECT_EQ(notices(),
            std::vector<std::string>{"Connected the folder " + fs::canonical(project()).string() +
                                     " (3 files) to the mode \"Sales\"."});
  EXPECT_EQ(audits(), std::vector<std::string>{"connect_folder_to_mode:ok"});
}

TEST_F(FolderToolsTest, a_folder_connected_again_is_found_not_written) {
  put("project/a.md");
  fs::create_symlink(project(), home() / "project_link");
  add_custom("custom-1", "Pricing");

  const Outcome first = connect("sales", project());
  ASSERT_FALSE(first.is_error) << first.text;
  // Through a link, to the same mode: the stored folder, nothing written.
  const Outcome again = connect("sales", home() / "project_link");
  ASSERT_FALSE(again.is_error) << again.text;
  EXPECT_EQ(again.object, first.object);
  EXPECT_EQ(folder_rows(), 1);
  EXPECT_EQ(folder_calls_.count("index:"), 1);
  // To another mode: a folder of its own.
  const Outcome other = connect("custom-1", project());
  ASSERT_FALSE(other.is_error) << other.text;
  EXPECT_NE(other.object.at("folder_id"), first.object.at("folder_id"));
  EXPECT_EQ(folder_rows(), 2);

  EXPECT_EQ(emitted("modes:changed").size(), 3U);
  const std::string path = fs::canonical(project()).string();
  EXPECT_EQ(notices(),
            (std::vector<std::string>{
                "Connected the folder " + path + " (1 files) to the mode \"Sales\".",
                "Connected the folder " + path + " (1 files) to the mode \"Sales\".",
                "Connected the folder " + path + " (1 files) to the mode \"Pricing\"."}));
  EXPECT_EQ(audits(), std::vector<std::string>(3, "connect_folder_to_mode:ok"));
}

TEST_F(FolderToolsTest, connect_refusals_write_nothing) {
  put("project/a.md");
  put("images/a.png");
  put("images/b.jpg");
  put("bad\xff"
      "dir/a.md");
  const std::string bad_display = core::utf8::to_valid((home() / "bad\xff"
                                                                 "dir")
                                                           .native());
  struct Case {
    std::string mode_id;
    fs::path path;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {"sales", project() / "a.md", "path_refused", "path is not a folder"},
      {"sales", home(), "path_refused", "a whole drive or the home folder cannot be attached"},
      {"sales", home() / ".ssh", "path_refused",
       "this path holds keys or credentials and cannot be attached"},
      {"sales", home() / ".config", "path_refused",
       "system and app-data folders cannot be attached"},
      {"nope", home() / ".ssh", "path_refused",
       "this path holds keys or credentials and cannot be attached"},
      {"nope", project(), "not_found", "No mode with that id."},
      {"sales", home() / "images", "refused", std::string(no_supported_cut)},
      {"sales",
       home() / "bad\xff"
                "dir",
       "refused", "directory does not exist: " + bad_display},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const Outcome out = connect(c.mode_id, c.path);
    ASSERT_TRUE(out.is_error) << out.text;
    EXPECT_EQ(out.error_code(), c.code);
    EXPECT_EQ(out.message(), c.message);
    EXPECT_EQ(audits(), std::vector<std::string>{"connect_folder_to_mode:" + c.code});
    EXPECT_FALSE(mcp_server::modes::CONNECTING.load());
  }
  EXPECT_EQ(folder_rows(), 0);
  EXPECT_TRUE(emitted("modes:changed").empty());
  EXPECT_TRUE(notices().empty());
}

// A walk that stops before its first item until the test lets it go on.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
};

class GatedWalk : public mode_files::folder_links::Walk {
 public:
  GatedWalk(std::unique_ptr<Walk> real, std::shared_ptr<Gate> gate)
      : real_(std::move(real)), gate_(std::move(gate)) {}
  std::optional<mode_files::folder_links::WalkItem> next() override {
    std::unique_lock lock(gate_->mutex);
    gate_->entered = true;
    gate_->changed.notify_all();
    gate_->changed.wait(lock, [&] { return gate_->released; });
    lock.unlock();
    return real_->next();
  }

 private:
  std::unique_ptr<Walk> real_;
  std::shared_ptr<Gate> gate_;
};

TEST_F(FolderToolsTest, one_connection_at_a_time) {
  put("first/a.md");
  put("second/b.md");
  put("images/a.png");
  auto gate = std::make_shared<Gate>();
  mode_files::folder_links::Links links = mode_files::folder_links::current();
  links.walk = [gate, real = links.walk](const fs::path& root) {
    return std::unique_ptr<mode_files::folder_links::Walk>(
        std::make_unique<GatedWalk>(real(root), gate));
  };
  mode_files::folder_links::install(links);

  Outcome first;
  std::atomic<bool> first_done{false};
  std::thread running([&] {
    first = connect("sales", home() / "first");
    first_done = true;
  });
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(
        gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->entered; }));
  }
  // While it runs: refusals of the guard and of the mode lookup come first,
  // everything else is busy.
  const Outcome busy = connect("general", home() / "second");
  const Outcome refused_path = connect("general", home() / ".ssh");
  const Outcome missing_mode = connect("nope", home() / "second");
  EXPECT_EQ(busy.error_code(), "busy");
  EXPECT_EQ(busy.message(), "Another folder is being connected. Try again when it is done.");
  EXPECT_EQ(refused_path.error_code(), "path_refused");
  EXPECT_EQ(missing_mode.error_code(), "not_found");
  EXPECT_TRUE(mcp_server::modes::CONNECTING.load());
  EXPECT_EQ(audits(), (std::vector<std::string>{"connect_folder_to_mode:busy",
                                                "connect_folder_to_mode:path_refused",
                                                "connect_folder_to_mode:not_found"}));
  {
    std::lock_guard lock(gate->mutex);
    gate->released = true;
  }
  gate->changed.notify_all();
  // The notice asks the desktop about its windows from the tool's thread; the
  // fake answers only while this (its main) thread runs its loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!first_done && std::chrono::steady_clock::now() < deadline) {
    desktop_->run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  running.join();
  EXPECT_FALSE(first.is_error) << first.text;
  EXPECT_FALSE(mcp_server::modes::CONNECTING.load());

  // After a success and after a failure the next connection is accepted.
  EXPECT_EQ(connect("general", home() / "images").error_code(), "refused");
  EXPECT_FALSE(mcp_server::modes::CONNECTING.load());
  const Outcome next = connect("general", home() / "second");
  EXPECT_FALSE(next.is_error) << next.text;
  EXPECT_EQ(audits(),
            (std::vector<std::string>{"connect_folder_to_mode:ok", "connect_folder_to_mode:refused",
                                      "connect_folder_to_mode:ok"}));
}

TEST_F(FolderToolsTest, disconnect_removes_the_folder) {
  put("project/a.md");
  put("project/b.md");
  const Outcome connected = connect("sales", project());
  ASSERT_FALSE(connected.is_error) << connected.text;
  const std::string id = connected.object.at("folder_id").get<std::string>();
  (void)audits();

  const Outcome out = call("disconnect_folder_from_mode", {{"folder_id", id}});
  ASSERT_FALSE(out.is_error) << out.text;
  EXPECT_EQ(out.object, (json{{"disconnected", id}}));
  EXPECT_FALSE(mode_files::storage::get_directory(id).value().has_value());
  EXPECT_EQ(store_int("SELECT COUNT(*) FROM directory_files"), 0);
  EXPECT_EQ(folder_calls_.count("cancel:" + id), 1);
  EXPECT_EQ(folder_calls_.count("stop:" + id), 1);
  EXPECT_EQ(notices().back(),
            "Disconnected the folder " + fs::canonical(project()).string() + " from a mode.");
  EXPECT_EQ(emitted("modes:changed").size(), 2U);
  EXPECT_EQ(audits(), std::vector<std::string>{"disconnect_folder_from_mode:ok"});
}

TEST_F(FolderToolsTest, disconnect_refusals) {
  put("project/a.md");
  add_custom("doomed", "Doomed");
  const Outcome connected = connect("doomed", project());
  ASSERT_FALSE(connected.is_error) << connected.text;
  const std::string orphan = connected.object.at("folder_id").get<std::string>();
  user_exec("DELETE FROM custom_modes WHERE id = 'doomed'");
  (void)audits();
  const std::size_t changes_before = emitted("modes:changed").size();

  for (const std::string& folder_id : {std::string("no-such-folder"), orphan}) {
    SCOPED_TRACE(folder_id);
    const Outcome out = call("disconnect_folder_from_mode", {{"folder_id", folder_id}});
    ASSERT_TRUE(out.is_error) << out.text;
    EXPECT_EQ(out.error_code(), "not_found");
    EXPECT_EQ(out.message(), "No folder with that id.");
    EXPECT_EQ(audits(), std::vector<std::string>{"disconnect_folder_from_mode:not_found"});
  }
  EXPECT_TRUE(mode_files::storage::get_directory(orphan).value().has_value());
  EXPECT_EQ(emitted("modes:changed").size(), changes_before);

  // A store that cannot be made ready: the disconnection fails inside, the
  // connection passes the store's text on as its refusal.
  rag::commands::reset_rag_state();
  host().sign_out();
  const Outcome disconnect = call("disconnect_folder_from_mode", {{"folder_id", orphan}});
  EXPECT_EQ(disconnect.error_code(), "failed");
  EXPECT_EQ(disconnect.message(), "Brisvale could not do that. Try again, or do it in the app.");
  const Outcome connect_out = connect("sales", project());
  EXPECT_EQ(connect_out.error_code(), "refused");
  EXPECT_FALSE(mcp_server::modes::CONNECTING.load());
  EXPECT_EQ(audits(), (std::vector<std::string>{"disconnect_folder_from_mode:error",
                                                "connect_folder_to_mode:refused"}));
}

}  // namespace
}  // namespace file_tools_test
