// The model download script (resources/models/download.sh) against a loopback
// server of stand-in files: it installs what checks out where the program looks,
// refuses a transfer that breaks off, a short file and a wrong file without
// touching what is installed, does nothing on a second run, and afterwards the
// speaker-verification and diarization lookups find and load the models.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "core/crypto.h"
#include "speaker_diarization/embedding.h"
#include "speaker_verification/embedding.h"
#include "speaker_verification/model.h"
#include "speaker_verification/standin_models.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using speaker_verification::silero_vad::Locator;

const fs::path script_source = fs::path(BRISVALE_SOURCE_DIR) / "resources" / "models";

// model_server.py on a free loopback port, stopped with the object.
class ModelServer {
 public:
  // Reads the port from the child's first line of output, so the object is ready for url() once
  // the constructor ends. A failed start is reported without ending the test: port_ stays 0,
  // child_ stays empty and the test body still runs.
  ModelServer(const fs::path& folder, const fs::path& log) {
    auto child =
        core::child_process::Child::spawn({.program = "/usr/bin/python3",
                                           .args = {(fs::path(BRISVALE_SOURCE_DIR) / "tests" /
                                                     "speaker_diarization" / "model_server.py")
                                                        .string(),
                                                    folder.string(), log.string()}},
                                          {.stdout_stream = core::child_process::Stream::capture});
    if (!child) {
      ADD_FAILURE() << "model_server.py did not start: " << child.error().text;
      return;
    }
    child_ = std::move(*child);
    core::UniqueFd out = child_->take_stdout();
    std::string line;
    char c = 0;
    pollfd waiting{.fd = out.get(), .events = POLLIN, .revents = 0};
    // Reads one byte at a time up to the newline. Each wait is bounded at 20 seconds, and end of
    // output makes read return 0, so a silent or dead child ends the loop instead of hanging the
    // test.
    while (line.find('\n') == std::string::npos && ::poll(&waiting, 1, 20'000) == 1 &&
           ::read(out.get(), &c, 1) == 1) {
      line += c;
    }
    // atoi stops at the newline, so "43117\n" gives 43117. An empty or non-numeric line gives 0,
    // which the check below reports together with the text that was read.
    port_ = std::atoi(line.c_str());
    EXPECT_GT(port_, 0) << "model_server.py printed no port: " << line;
  }
  // The path goes in unescaped, relative to the server's root, so callers pass names that are
  // already fit for a URL.
  std::string url(const std::string& path) const {
    return fmt::format("http://127.0.0.1:{}/{}", port_, path);
  }

 private:
  // Empty until the spawn succeeds. Holding the child as a member keeps the server running for as
  // long as a test needs it.
  std::optional<core::child_process::Child> child_;
  int port_ = 0;
};

// One line of a download list. The promise (bytes) and the request (url_path) are separate so that
// a test can make them disagree and see which check notices.
struct Entry {
  std::string name;
  std::string bytes;     // what the list promises (its size and SHA-256)
  std::string url_path;  // what the server is asked for
};

// Writes one line per entry: name, size, SHA-256 and URL, two spaces apart. Size and hash are
// computed from the promised bytes, not from what the server holds. The comment and blank line at
// the top must not count as entries, since the tests compare the script's totals with the number
// of entries.
std::string manifest(const ModelServer& server, const std::vector<Entry>& entries) {
  std::string text = "# stand-ins\n\n";
  for (const Entry& e : entries) {
    text += fmt::format("{}  {}  {}  {}\n", e.name, e.bytes.size(),
                        core::crypto::sha256_hex(e.bytes), server.url(e.url_path));
  }
  return text;
}

struct ScriptRun {
  std::string out;
  bool ok = false;
};

// Runs the script through bash with stderr merged into the output, so refusals and progress land
// in one text. The script path is quoted here, but options are inserted as they are and callers
// must quote their own paths.
ScriptRun run_script(const fs::path& script, const std::string& options) {
  // Loopback never goes through a proxy of the machine running the tests.
  std::string out = test_support::command_output(
      fmt::format("env -u http_proxy -u HTTP_PROXY -u all_proxy -u ALL_PROXY bash '{}' {} 2>&1",
                  script.string(), options));
  // Success is read from the text: a failing command's output carries an "<exit status" note, as
  // the usage check in the last test shows. This must be worked out before out is moved into the
  // result.
  const bool ok = out.find("<exit status") == std::string::npos;
  return {std::move(out), ok};
}

// A folder that does not exist counts as empty. The names are sorted because directory iteration
// has no defined order and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ModelDownload : public ::testing::Test {
 protected:
  // Copies the real script and list into the temporary checkout, so a run without --dest writes
  // there and not into the source tree. The CMakePresets.json at its root sets it apart from the
  // install tree of the last test, which has none and where models land beside the script.
  void SetUp() override {
    // A checkout with the script where the source tree keeps it.
    test_support::write_file(checkout_.file("CMakePresets.json"), "{}");
    fs::create_directories(checkout_.path() / "resources" / "models");
    fs::create_directories(checkout_.path() / "sub");
    for (const char* file : {"download.sh", "models.txt"}) {
      fs::copy_file(script_source / file, checkout_.path() / "resources" / "models" / file);
    }
    fs::create_directories(served_.path() / "files");
    titanet_ = test_support::read_file(sv_test::make_standin(models_, sv_test::Standin::embs));
    campplus_ =
        test_support::read_file(sv_test::make_standin(models_, sv_test::Standin::one_input));
    serve("titanet_large.onnx", titanet_);
    serve("campplus.onnx", campplus_);
    serve("all-MiniLM-L6-v2.onnx", "sentence model stand-in");
    serve("all-MiniLM-L6-v2.vocab.txt", "[PAD]\n[UNK]\n[CLS]\n[SEP]\n[MASK]\nthe\n");
    serve("other.onnx", std::string(titanet_.size(), 'w'));
  }
  void serve(const std::string& name, const std::string& bytes) {
    test_support::write_file(served_.path() / "files" / name, bytes);
  }
  // Entries that must all install. The two literal texts have to equal those served in SetUp byte
  // for byte, or size or hash would fail. The order matters too: the install-tree test takes
  // good()[0] as the speaker-verification model.
  std::vector<Entry> good() const {
    return {{"titanet_large.onnx", titanet_, "titanet_large.onnx"},
            {"campplus.onnx", campplus_, "campplus.onnx"},
            {"all-MiniLM-L6-v2.onnx", "sentence model stand-in", "all-MiniLM-L6-v2.onnx"},
            {"all-MiniLM-L6-v2.vocab.txt", "[PAD]\n[UNK]\n[CLS]\n[SEP]\n[MASK]\nthe\n",
             "all-MiniLM-L6-v2.vocab.txt"}};
  }
  fs::path script() const { return checkout_.path() / "resources" / "models" / "download.sh"; }
  // Each call writes a new file (list1.txt, then list2.txt), so one test can hold several lists.
  // The counter is mutable because this method is const.
  fs::path list(const std::string& text) const {
    const fs::path path = served_.file("list" + std::to_string(++lists_) + ".txt");
    test_support::write_file(path, text);
    return path;
  }
  // Counts newlines in the server's log, one per request, so a run that fetches four files raises
  // the result by 4.
  std::size_t requests() const {
    const std::string log = test_support::read_file(served_.file("requests.log"));
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }

  test_support::TempDir checkout_{"bv-models-checkout"};
  test_support::TempDir served_{"bv-models-served"};
  test_support::TempDir models_{"bv-models-standins"};
  std::string titanet_;
  std::string campplus_;
  mutable int lists_ = 0;
};

TEST_F(ModelDownload, InstallsWhereTheProgramLooksAndASecondRunDoesNothing) {
  const ModelServer server(served_.path() / "files", served_.file("requests.log"));
  const fs::path models = checkout_.path() / ".deps" / "models";
  // The working directory is a subfolder, so the lookup has to climb to the checkout's root to
  // reach .deps/models. The build folder and executable are never created; only the path is given.
  const Locator dev{.working_dir = checkout_.path() / "sub",
                    .executable = checkout_.path() / "build" / "brisvale",
                    .dev_build = true};
  // Before: the not-found text names the script.
  const auto missing = speaker_verification::model::get_model_path(dev);
  // Must stop the test here on failure, since the next lines read error(), which is only valid
  // when no value is held.
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("resources/models/download.sh"), std::string::npos)
      << missing.error();
  EXPECT_FALSE(speaker_diarization::embedding::find_model_path(dev).has_value());

  const fs::path entries = list(manifest(server, good()));
  const ScriptRun first = run_script(script(), "--manifest '" + entries.string() + "'");
  ASSERT_TRUE(first.ok) << first.out;
  for (const Entry& e : good()) {
    EXPECT_NE(first.out.find(e.name + ": installed in " + models.string()), std::string::npos)
        << first.out;
    EXPECT_EQ(test_support::read_file(models / e.name), e.bytes) << e.name;
    // Exactly mode 0644. Other users must be able to read the model, so a file left with the
    // private 0600 mode that mktemp gives would fail.
    EXPECT_EQ(fs::status(models / e.name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
  }
  EXPECT_NE(first.out.find("download.sh: 4 installed, 0 already in place, 0 refused"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(names_in(models),
            (std::vector<std::string>{"all-MiniLM-L6-v2.onnx", "all-MiniLM-L6-v2.vocab.txt",
                                      "campplus.onnx", "titanet_large.onnx"}))
      << "no temporary file is left";
  // One request per entry: nothing was fetched twice.
  EXPECT_EQ(requests(), 4u);

  // A second run checks and downloads nothing.
  const auto written = fs::last_write_time(models / "titanet_large.onnx");
  const ScriptRun second = run_script(script(), "--manifest '" + entries.string() + "'");
  ASSERT_TRUE(second.ok) << second.out;
  EXPECT_NE(second.out.find("download.sh: 0 installed, 4 already in place, 0 refused"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(requests(), 4u);
  EXPECT_EQ(fs::last_write_time(models / "titanet_large.onnx"), written);

  // The application finds the models and loads them.
  const auto verification = speaker_verification::model::get_model_path(dev);
  ASSERT_TRUE(verification.has_value()) << verification.error();
  EXPECT_EQ(fs::path(*verification), models / "titanet_large.onnx");
  // Finding a path only proves that a file is there. Initializing the engine from the same locator
  // proves that the downloaded bytes are a usable model.
  speaker_verification::embedding::SpeakerEmbedding engine;
  EXPECT_TRUE(speaker_verification::model::initialize_if_needed(engine, dev).has_value());
  const auto diarization = speaker_diarization::embedding::find_model_path(dev);
  ASSERT_TRUE(diarization.has_value()) << diarization.error();
  EXPECT_EQ(fs::path(*diarization), models / "campplus.onnx");
  speaker_diarization::embedding::DiarizationModel model;
  EXPECT_TRUE(model.init(*diarization).has_value());
}

TEST_F(ModelDownload, RefusesBrokenTransfersShortAndWrongFilesWithoutTouchingTheInstalledOne) {
  const ModelServer server(served_.path() / "files", served_.file("requests.log"));
  const fs::path dest = served_.path() / "dest";
  fs::create_directories(dest);
  // An installed file that is not the expected one stays until a checked one arrives.
  test_support::write_file(dest / "titanet_large.onnx", "an older, damaged copy");
  // Each entry fails in its own way: a transfer cut short by the server, a whole file promised 4
  // bytes longer than it is, a file of the right size with other contents, and a path that is not
  // served.
  const std::vector<Entry> broken = {
      {"titanet_large.onnx", titanet_, "cut/titanet_large.onnx"},
      {"campplus.onnx", campplus_ + "more", "campplus.onnx"},
      {"all-MiniLM-L6-v2.onnx", titanet_, "other.onnx"},
      {"all-MiniLM-L6-v2.vocab.txt", "missing", "nowhere.txt"},
  };
  const ScriptRun run = run_script(script(), fmt::format("--dest '{}' --manifest '{}'", dest.string(),
                                                   list(manifest(server, broken)).string()));
  EXPECT_FALSE(run.ok) << run.out;
  const std::vector<std::string> expected = {
      "titanet_large.onnx: the file in " + dest.string() +
          " is not the expected one; downloading it again",
      "titanet_large.onnx: refused: the download did not complete; nothing installed",
      fmt::format("campplus.onnx: refused: {} bytes arrived, {} expected (a truncated or wrong "
                  "file); nothing installed",
                  campplus_.size(), campplus_.size() + 4),
      fmt::format("all-MiniLM-L6-v2.onnx: refused: its SHA-256 is {}, {} expected (a wrong "
                  "file); nothing installed",
                  core::crypto::sha256_hex(std::string(titanet_.size(), 'w')),
                  core::crypto::sha256_hex(titanet_)),
      "all-MiniLM-L6-v2.vocab.txt: refused: the download did not complete; nothing installed",
      "download.sh: 0 installed, 0 already in place, 4 refused",
  };
  for (const std::string& line : expected) {
    // The newline is part of the search, so a message counts only if its line ends where expected.
    EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n---\n" << run.out;
  }
  // Only the old file may remain, which rules out both refused downloads and leftover temporary
  // files.
  EXPECT_EQ(names_in(dest), (std::vector<std::string>{"titanet_large.onnx"}));
  EXPECT_EQ(test_support::read_file(dest / "titanet_large.onnx"), "an older, damaged copy");
  const Locator install{
      .working_dir = std::nullopt, .executable = served_.path() / "brisvale", .dev_build = false};
  EXPECT_FALSE(speaker_diarization::embedding::find_model_path(install).has_value());
}

TEST_F(ModelDownload, AnInstalledCopyFillsItsOwnFolderBesideTheProgram) {
  const ModelServer server(served_.path() / "files", served_.file("requests.log"));
  // An install tree: bin/brisvale and resources/models with the script, no checkout.
  const fs::path install = served_.path() / "install";
  fs::create_directories(install / "bin");
  fs::create_directories(install / "resources" / "models");
  // Only the script is copied, without models.txt, so the run below has to name its list with
  // --manifest.
  fs::copy_file(script(), install / "resources" / "models" / "download.sh");
  const std::vector<Entry> speaker = {good()[0]};
  const ScriptRun run = run_script(install / "resources" / "models" / "download.sh",
                             "--manifest '" + list(manifest(server, speaker)).string() + "'");
  ASSERT_TRUE(run.ok) << run.out;
  const Locator installed{
      .working_dir = std::nullopt, .executable = install / "bin" / "brisvale", .dev_build = false};
  const auto found = speaker_verification::model::get_model_path(installed);
  ASSERT_TRUE(found.has_value()) << found.error();
  // Both paths are made canonical, so a lookup that spells the path with ".." or through a
  // symbolic link still compares equal.
  EXPECT_EQ(fs::canonical(*found),
            fs::canonical(install / "resources" / "models" / "titanet_large.onnx"));
  // --dest without a folder must print the usage text and fail. 512 is 2 * 256, the form in which
  // a POSIX wait status carries exit code 2.
  EXPECT_EQ(run_script(script(), "--dest").out,
            "usage: download.sh [--dest FOLDER] [--manifest LIST]\n<exit status 512>");
}

}  // namespace
