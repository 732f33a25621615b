// fetch_image_as_base64 through the application's router against the devserver.
// The devserver listens on loopback, which the guard refuses by design: these
// tests name it "images.test" through a stand-in resolver and let loopback
// through the block rule, so everything else the guard does stays real.
#include <gtest/gtest.h>

#include <string>

#include "api/chat/chat_world.h"
#include "api/client/image.h"
#include "core/encoding.h"

namespace {

using chat_test::World;
using namespace std::chrono_literals;
namespace img = api::client::image;

// Seams go in once the members exist and are cleared in the destructor body, before world is torn
// down, so the next test starts from the defaults.
class ImageFetch : public ::testing::Test {
 protected:
  ImageFetch() {
    img::set_seams(
        {.resolve = [](const std::string& host,
                       std::uint16_t) -> Result<std::vector<img::Address>> {
           if (host == "images.test") {
             return std::vector{boost::asio::ip::make_address("127.0.0.1")};
           }
           return error("no such host");
         },
         .is_blocked =
             [](const img::Address& a) { return !a.is_loopback() && img::is_blocked_ip(a); },
         .hop_limit = std::chrono::milliseconds(hop_limit_ms)});
  }
  ~ImageFetch() override { img::set_seams({}); }

  // Left to each test because the command checks the login before it looks at the URL.
  void sign_in() { world.env.store(world.env.signed_in()); }
  std::string base() { return "http://images.test:" + std::to_string(world.env.server().port()); }
  // The URL is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
  std::string fetch(const std::string& url) {
    return world.call("fetch_image_as_base64", R"({"url":")" + url + R"("})");
  }
  void serve(const std::string& path, devserver::Scripted answer) {
    world.env.server().queue("GET", path, std::move(answer));
  }
  // Builds the router's whole answer, a JSON string after "json ". Base64 text needs no JSON
  // escaping, so plain quotes around it are enough.
  static std::string data_url(const std::string& mime, const std::string& bytes) {
    return "json \"data:" + mime + ";base64," + core::encoding::base64_encode(bytes) + "\"";
  }

  int hop_limit_ms = 10'000;
  World world;
};

const std::string fetch_png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

TEST_F(ImageFetch, an_image_comes_back_as_a_data_url) {
  sign_in();
  serve("/pic.png",
        {.headers = {{"Content-Type", "Image/PNG; charset=binary"}}, .body = fetch_png_bytes});
  // The declared type is lowercased and loses its parameter: "Image/PNG; charset=binary" becomes
  // "image/png".
  EXPECT_EQ(fetch(base() + "/pic.png"), data_url("image/png", fetch_png_bytes));
  serve("/empty.png", {.headers = {{"Content-Type", "image/png"}}});
  EXPECT_EQ(fetch(base() + "/empty.png"), "json \"data:image/png;base64,\"");
  const auto sent = world.env.server().requests_for("/pic.png");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  // The user is signed in, yet the token must not travel to the image's host.
  EXPECT_FALSE(sent[0].header("Authorization"));
  EXPECT_EQ(sent[0].header("Host"), "images.test:" + std::to_string(world.env.server().port()));
}

TEST_F(ImageFetch, refusals_before_any_connection) {
  // Signed out, even an unparsable URL gives "Unauthorized", which pins the order of the two
  // checks.
  EXPECT_EQ(fetch("not a url"), "reject Unauthorized");
  sign_in();
  EXPECT_EQ(fetch("/pic.png"), "reject Invalid URL: relative URL without a base");
  EXPECT_EQ(fetch("file:///etc/passwd"), "reject Unsupported URL scheme: file");
  EXPECT_EQ(fetch("ftp://images.test/x.png"), "reject Unsupported URL scheme: ftp");
  EXPECT_EQ(world.call("fetch_image_as_base64", "{}"),
            "reject command fetch_image_as_base64 missing required key url");

  // With the product's own guard, the devserver's loopback address is refused
  // in every spelling, and nothing reaches it.
  img::set_seams({});
  const std::string port = std::to_string(world.env.server().port());
  for (const std::string host : {"127.0.0.1", "0x7f.1", "2130706433", "[::1]", "[::ffff:127.0.0.1]",
                                 "localhost", "METADATA", "images.test"}) {
    EXPECT_EQ(fetch("http://" + host + ":" + port + "/pic.png"),
              "reject URL targets a restricted host")
        << host;
  }
  EXPECT_TRUE(world.env.server().requests().empty());
}

TEST_F(ImageFetch, redirects_are_followed_by_hand_and_checked_again) {
  sign_in();
  // Five redirects, relative forms included, then the image.
  serve("/a/b", {.status = 302, .headers = {{"Location", "/r1"}}});
  // Each Location resolves against the URL that sent it: "r2/x" from /r1 gives /r2/x, and
  // "../a/pic.png?v=1" from there gives /a/pic.png?v=1. The next one starts with "//" and keeps
  // only the scheme.
  serve("/r1", {.status = 301, .headers = {{"Location", "r2/x"}}});
  serve("/r2/x", {.status = 307, .headers = {{"Location", "../a/pic.png?v=1"}}});
  serve("/a/pic.png",
        {.status = 308,
         .headers = {
             {"Location", "//images.test:" + std::to_string(world.env.server().port()) + "/r4"}}});
  serve("/r4", {.status = 303, .headers = {{"Location", base() + "/final.gif"}}});
  serve("/final.gif", {.headers = {{"Content-Type", "image/gif"}}, .body = "GIF89a"});
  EXPECT_EQ(fetch(base() + "/a/b"), data_url("image/gif", "GIF89a"));
  // requests_for matches the path without its query, so the target is checked separately to show
  // that "?v=1" survived the redirect.
  EXPECT_EQ(world.env.server().requests_for("/a/pic.png").at(0).target, "/a/pic.png?v=1");

  // A sixth redirect fails.
  for (int i = 0; i < 6; ++i) {
    // /loop0 to /loop5 each redirect to the next number. The reply of /loop5 is the sixth
    // redirect, so /loop6 must never be requested.
    serve("/loop" + std::to_string(i),
          {.status = 302, .headers = {{"Location", "/loop" + std::to_string(i + 1)}}});
  }
  EXPECT_EQ(fetch(base() + "/loop0"), "reject Too many redirects");
  EXPECT_TRUE(world.env.server().requests_for("/loop6").empty());

  struct Case {
    devserver::Scripted reply;
    std::string answer;
  };
  // The first request is allowed in each case, so a refusal comes from what the reply says.
  // Redirect targets pass the scheme and address checks again, and a 404 reports its status
  // without the body.
  const Case cases[] = {
      {{.status = 302, .headers = {{"Location", "http://169.254.169.254/latest/meta-data"}}},
       "reject URL targets a restricted host"},
      {{.status = 301, .headers = {{"Location", "http://[::ffff:10.0.0.1]/"}}},
       "reject URL targets a restricted host"},
      {{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}},
       "reject Unsupported URL scheme: file"},
      {{.status = 302}, "reject HTTP 302 Found without a Location header"},
      {{.status = 302, .headers = {{"Location", "http://[::1"}}},
       "reject Invalid redirect URL: invalid IPv6 address"},
      {{.status = 404, .body = "gone"}, "reject HTTP 404 Not Found"},
      {{.headers = {{"Content-Type", "text/html"}}, .body = fetch_png_bytes},
       "reject URL did not return an image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    serve("/start", c.reply);
    EXPECT_EQ(fetch(base() + "/start"), c.answer);
  }
}

TEST_F(ImageFetch, ten_mebibytes_declared_or_streamed) {
  sign_in();
  const std::size_t limit = img::max_image_bytes;
  // Declared too large: refused from the head, without waiting for a body.
  serve("/declared.png",
        {.headers = {{"Content-Type", "image/png"}, {"Content-Length", std::to_string(limit + 1)}},
         .stream_end = devserver::StreamEnd::stall});
  // The body stalls, so this answer can only come from the declared length; waiting for the bytes
  // would run into the hop limit instead.
  EXPECT_EQ(fetch(base() + "/declared.png"), "reject Image exceeds maximum allowed size");

  // Sends the size in 1 MiB pieces without declaring a length, so the limit has to be enforced
  // while reading. For 2.5 MiB the pieces are 1, 1 and 0.5 MiB.
  const auto streamed = [&](std::size_t size) {
    devserver::Scripted answer{.headers = {{"Content-Type", "image/png"}}};
    const std::size_t piece = 1024 * 1024;
    for (std::size_t sent = 0; sent < size; sent += piece) {
      answer.stream.push_back({std::string(std::min(piece, size - sent), 'x')});
    }
    return answer;
  };
  serve("/exact.png", streamed(limit));
  const std::string exact = fetch(base() + "/exact.png");
  // Base64 turns each started group of three bytes into four characters, hence the rounding up: 4
  // bytes would give (4 + 2) / 3 * 4 = 8. The "eHh4" below is "xxx" encoded.
  EXPECT_EQ(exact.size(),
            std::string("json \"data:image/png;base64,\"").size() + (limit + 2) / 3 * 4);
  EXPECT_TRUE(exact.starts_with("json \"data:image/png;base64,eHh4")) << exact.substr(0, 60);
  serve("/over.png", streamed(limit + 1));
  EXPECT_EQ(fetch(base() + "/over.png"), "reject Image exceeds maximum allowed size");
}

class ImageFetchShortLimit : public ImageFetch {
 protected:
  // The base constructor has already installed seams with the 10 s limit, so they must be
  // installed again for the 300 ms to count.
  ImageFetchShortLimit() {
    hop_limit_ms = 300;
    img::set_seams(
        {.resolve = [](const std::string&, std::uint16_t) -> Result<std::vector<img::Address>> {
           return std::vector{boost::asio::ip::make_address("127.0.0.1")};
         },
         .is_blocked = [](const img::Address&) { return false; },
         .hop_limit = std::chrono::milliseconds(hop_limit_ms)});
  }
};

TEST_F(ImageFetchShortLimit, a_silent_server_and_a_broken_body_give_the_network_texts) {
  sign_in();
  // A 5 s delay is far beyond the 300 ms limit, so the time limit ends the request before any
  // reply.
  serve("/silent.png", {.delay = 5s});
  EXPECT_EQ(fetch(base() + "/silent.png"),
            "reject [TIMEOUT] The request timed out. Please check your internet connection and "
            "try again.");
  serve("/cut.png", {.headers = {{"Content-Type", "image/png"}},
                     .stream = {{"abc"}},
                     .stream_end = devserver::StreamEnd::reset});
  // Three bytes had arrived before the reset; a partial image is reported as a failure, not
  // returned.
  EXPECT_EQ(fetch(base() + "/cut.png"),
            "reject [NETWORK] A network error occurred. Please try again.");
}

}  // namespace
