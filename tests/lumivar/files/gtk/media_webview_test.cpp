// The file viewer's media in a real WebKitGTK page (under Xvfb): an audio file
// made with sox and a video made with GStreamer are issued tokens, and a page
// with the interface's content security policy plays them from the loopback
// route named in its bridge, as the viewer does. Playback must advance, a seek
// must land through a range request the route served, and a file replaced by
// something that is no audio must be refused (the element reports its source
// unusable). The page is driven and read through script evaluation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app_context/context.h"
#include "lumivar/files/media.h"
#include "lumivar/files/media_route.h"
#include "platform/desktop/desktop.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace pd = platform::desktop;
namespace media = lumivar::media;
using nlohmann::json;
using namespace std::chrono_literals;

// The first page of a process starts WebKit's helper processes and GStreamer.
constexpr auto wait_limit = 60s;

// The page: one media element per kind, made on request; its state as JSON.
constexpr std::string_view page_html =
    "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"media.js\"></script>"
    "</head><body></body></html>";
constexpr std::string_view page_js = R"(
"use strict";
const made = {};
function origin() { return window.__BV__.origins["lumivar-media"]; }
function openMedia(kind, token) {
  let el = made[kind];
  if (!el) {
    el = document.createElement(kind);
    el.muted = true;
    el.preload = "metadata";
    el.seeked = 0;
    el.addEventListener("seeked", () => { el.seeked += 1; });
    el.addEventListener("error", () => { el.failed = el.error ? el.error.code : -1; });
    document.body.appendChild(el);
    made[kind] = el;
  }
  el.failed = 0;
  el.src = origin() + "/" + encodeURIComponent(token);
  el.load();
  el.play().catch((e) => { el.refused = String(e); });
  return el.src;
}
function mediaState(kind) {
  const el = made[kind];
  return { time: el.currentTime, duration: el.duration, ready: el.readyState,
           failed: el.failed, seeked: el.seeked, refused: el.refused || null };
}
function seekMedia(kind, to) { made[kind].currentTime = to; return true; }
)";

// A number of the page's state; 0 for one it does not have yet (NaN, null).
double number(const json& state, const char* key) {
  if (!state.is_object() || !state.contains(key) || !state.at(key).is_number()) return 0;
  return state.at(key).get<double>();
}

// Every request the route saw, with the status it answered.
struct Served {
  std::string uri;
  std::string range;
  int status = 0;
};

class MediaInWebview : public ::testing::Test {
 protected:
  void SetUp() override {
    media::forget_all();
    ASSERT_TRUE(made_fixtures()) << "sox or gst-launch-1.0 could not make the fixtures";
    auto route = media::Route::start({.source = [this](const pd::SchemeRequest& request) {
      media::Stream response = media::stream(request);
      Served s{request.uri, "", response.head.status};
      for (const auto& [name, value] : request.headers) {
        if (name == "Range") s.range = value;
      }
      const std::lock_guard lock(mutex_);
      served_.push_back(std::move(s));
      return response;
    }});
    ASSERT_TRUE(route.has_value()) << route.error();
    route_ = std::move(*route);

    const app_context::Context context = app_context::generate();
    const std::string policy = context.document_policy("index.html");
    pd::Options options;
    options.assets = [policy](std::string_view path) -> std::optional<pd::Asset> {
      if (path == "media.html") {
        return pd::Asset{{page_html.begin(), page_html.end()},
                         "text/html",
                         {{"Content-Security-Policy", policy}}};
      }
      if (path == "media.js") {
        return pd::Asset{{page_js.begin(), page_js.end()}, "text/javascript", {}};
      }
      return std::nullopt;
    };
    options.scheme_origins = {{"lumivar-media", route_->origin()}};
    auto desktop = pd::create(std::move(options));
    ASSERT_TRUE(desktop.has_value()) << desktop.error();
    desktop_ = std::move(*desktop);
    ASSERT_TRUE(
        desktop_
            ->create_window(
                {.label = "files", .inner_size = {480, 320}, .url = pd::app_url("media.html")})
            .has_value());
    ASSERT_TRUE(wait_until([&] { return evaluate("typeof openMedia") == "\"function\""; }))
        << "the page did not load";
  }

  void TearDown() override {
    desktop_.reset();
    if (route_) route_->stop();
    media::forget_all();
  }

  bool made_fixtures() {
    const std::string made = test_support::command_output(
        "sox -n -r 44100 -c 2 -b 16 " + audio_.string() +
        " synth 10 sine 440 2>&1 && gst-launch-1.0 -q videotestsrc num-buffers=120 ! "
        "video/x-raw,width=160,height=120,framerate=30/1 ! theoraenc ! oggmux ! filesink "
        "location=" +
        video_.string() + " 2>&1");
    return made.empty() && fs::is_regular_file(audio_) && fs::is_regular_file(video_);
  }

  // The JSON text of `script`'s value in the page, once it has answered.
  std::string evaluate(const std::string& script) {
    std::optional<Result<std::string>> answer;
    const Status sent = desktop_->evaluate_script(
        "files", script, [&answer](Result<std::string> value) { answer = std::move(value); });
    if (!sent.has_value()) return "";
    (void)desktop_->run_until([&] { return answer.has_value(); }, 10s);
    if (answer.has_value() && !answer->has_value())
      ADD_FAILURE() << script << ": " << answer->error();
    return answer.has_value() && answer->has_value() ? **answer : "";
  }

  json state(std::string_view kind) {
    const std::string text = evaluate("mediaState(\"" + std::string(kind) + "\")");
    return json::parse(text.empty() ? "null" : text);
  }

  // Looks at `done` every 100 ms of the main loop, up to the wait limit.
  bool wait_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + wait_limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      (void)desktop_->run_until([] { return false; }, 100ms);
    }
    return done();
  }

  std::vector<Served> served() {
    const std::lock_guard lock(mutex_);
    return served_;
  }

  std::string token_for(const fs::path& path) {
    const auto token = media::issue_token(path.string());
    EXPECT_TRUE(token.has_value()) << token.error();
    return token.value_or("");
  }

  test_support::TempDir dir_{"bv-media-webview"};
  fs::path audio_ = fs::canonical(dir_.path()) / "tone.wav";
  fs::path video_ = fs::canonical(dir_.path()) / "bars.ogv";
  std::shared_ptr<media::Route> route_;
  std::unique_ptr<pd::Desktop> desktop_;
  std::mutex mutex_;
  std::vector<Served> served_;  // guarded by mutex_
};

// The start of a "bytes=N-..." value; none for anything else.
std::optional<long long> range_start(const std::string& range) {
  if (!range.starts_with("bytes=")) return std::nullopt;
  try {
    return std::stoll(range.substr(6));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TEST_F(MediaInWebview, audio_plays) {
  const std::string token = token_for(audio_);
  EXPECT_EQ(evaluate("openMedia(\"audio\", \"" + token + "\")"),
            "\"" + route_->origin() + "/" + token + "\"");
  ASSERT_TRUE(wait_until([&] { return number(state("audio"), "time") > 0.5; }))
      << "audio did not play: " << state("audio").dump();
  EXPECT_EQ(number(state("audio"), "failed"), 0);
  for (const Served& s : served()) {
    EXPECT_TRUE(s.status == 200 || s.status == 206) << s.status << " " << s.uri << " " << s.range;
  }
}

// An hour of silence (a WAVE header before a sparse file of 635 MB, so it costs
// no disk): the player has fetched only its start when the seek to its last
// seconds comes, which it asks the route for as a range beginning at that
// moment's byte.
TEST_F(MediaInWebview, a_seek_lands_through_a_range_request) {
  constexpr std::uint32_t rate = 44100;
  constexpr std::uint32_t frame_bytes = 4;  // stereo, 16 bits
  constexpr std::uint32_t seconds = 3600;
  constexpr std::uint32_t data = rate * frame_bytes * seconds;
  const fs::path hour = fs::canonical(dir_.path()) / "hour.wav";
  std::string header = "RIFF";
  const auto put = [&header](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header += static_cast<char>((value >> (8 * i)) & 0xFFU);
  };
  put(36 + data, 4);
  header += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(2, 2);
  put(rate, 4);
  put(rate * frame_bytes, 4);
  put(frame_bytes, 2);
  put(16, 2);
  header += "data";
  put(data, 4);
  test_support::write_file(hour, header);
  fs::resize_file(hour, header.size() + data);

  const std::string token = token_for(hour);
  (void)evaluate("openMedia(\"audio\", \"" + token + "\")");
  ASSERT_TRUE(wait_until([&] { return number(state("audio"), "duration") > seconds - 1; }))
      << state("audio").dump();
  constexpr std::uint32_t target = seconds - 10;
  ASSERT_EQ(evaluate("seekMedia(\"audio\", " + std::to_string(target) + ")"), "true");
  ASSERT_TRUE(wait_until([&] {
    const json s = state("audio");
    return number(s, "seeked") >= 1 && number(s, "time") >= target;
  })) << "the seek did not land: "
      << state("audio").dump();
  const auto target_byte =
      static_cast<long long>(header.size()) + static_cast<long long>(target) * rate * frame_bytes;
  std::string seen;
  bool landed = false;
  for (const Served& s : served()) {
    seen += " [" + s.range + "] " + std::to_string(s.status);
    const std::optional<long long> start = range_start(s.range);
    if (s.status == 206 && start.has_value() && *start <= target_byte &&
        *start > target_byte - 1024 * 1024) {
      landed = true;
    }
  }
  EXPECT_TRUE(landed) << "no range from the seek's byte " << target_byte << " was served:" << seen;
}

TEST_F(MediaInWebview, video_plays) {
  const std::string token = token_for(video_);
  (void)evaluate("openMedia(\"video\", \"" + token + "\")");
  ASSERT_TRUE(wait_until([&] { return number(state("video"), "time") > 0.5; }))
      << "video did not play: " << state("video").dump();
  EXPECT_EQ(number(state("video"), "failed"), 0);
  for (const Served& s : served()) {
    EXPECT_TRUE(s.status == 200 || s.status == 206) << s.status << " " << s.uri << " " << s.range;
  }
}

// The token was issued for an audio file; the path then holds a private file
// (through a link) or text under the audio name: the route refuses it, and the
// element says its source cannot be used.
TEST_F(MediaInWebview, a_file_replaced_by_no_audio_is_refused) {
  test_support::write_file(dir_.path() / "notes.txt", "private notes");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> replace;
  };
  const Case cases[] = {
      {"a link to a text file",
       [&](const fs::path& p) { fs::create_symlink(dir_.path() / "notes.txt", p); }},
      {"text under the audio's name",
       [](const fs::path& p) { test_support::write_file(p, std::string(4096, 'x')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = fs::canonical(dir_.path()) / "clip.wav";
    fs::copy_file(audio_, clip, fs::copy_options::overwrite_existing);
    const std::string token = token_for(clip);
    fs::remove(clip);
    c.replace(clip);
    const std::size_t before = served().size();
    (void)evaluate("openMedia(\"audio\", \"" + token + "\")");
    ASSERT_TRUE(wait_until([&] { return number(state("audio"), "failed") != 0; }))
        << state("audio").dump();
    EXPECT_EQ(number(state("audio"), "failed"), 4);  // MEDIA_ERR_SRC_NOT_SUPPORTED
    const std::vector<Served> now = served();
    ASSERT_GT(now.size(), before);
    for (std::size_t i = before; i < now.size(); ++i) EXPECT_EQ(now[i].status, 404);
    fs::remove(clip);
  }
}

}  // namespace
