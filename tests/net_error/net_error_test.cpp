/*
 * Checks how failed requests are turned into text for the user. friendly_reqwest_error maps a
 * client error to one of four fixed texts, and is tried first on errors built by hand, then on
 * real ones: failure_of sends a request to a scripted peer on loopback and returns the error for
 * mapping. What the peer does after reading the request, such as waiting, closing or sending part
 * of a body, decides the kind of failure. server_error_text is tested apart, from a status and an
 * optional body.
 */
#include "net_error/net_error.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/async_test_support.h"
#include "core/loopback_peer.h"
#include "support/files.h"

namespace {

namespace http = core::http_client;
using namespace std::chrono_literals;
using test_peer::LoopbackPeer;
using test_peer::PeerConnection;

const std::string timeout_text =
    "[TIMEOUT] The request timed out. Please check your internet connection and try again.";
const std::string unreachable_text =
    "[NETWORK] Couldn't reach the server. Please check your internet connection.";
const std::string request_failed_text =
    "[NETWORK] Network request failed. Please check your internet connection.";
const std::string other_text = "[NETWORK] A network error occurred. Please try again.";

// Sends one request to its end on an io_context of its own and returns the error. An unexpected
// success is reported as a test failure and gives a default Error, so the caller can go on.
// Reading sent->status in the message is sound because GoogleTest evaluates the message just when
// the check fails, which is when a value is present.
http::Error failure_of(http::Request request, http::Options options = {}) {
  auto client = http::Client::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  boost::asio::io_context context;
  auto sent = core::async::testing::run(context, (*client)->send(std::move(request)));
  EXPECT_FALSE(sent.has_value()) << "the request succeeded with status " << sent->status;
  return sent.has_value() ? http::Error{} : std::move(sent).error();
}

// The rule's order: a time-out wins over a connect failure, a connect failure
// over the stage.
TEST(friendly_reqwest_error, picks_the_first_rule_that_holds) {
  struct Case {
    std::string name;
    http::Error error;
    // Refers to one of the text constants above, which outlive the table.
    const std::string& text;
  };
  const auto error = [](http::Stage stage, http::Cause cause, bool before_connection) {
    http::Error e;
    e.stage = stage;
    e.cause = cause;
    e.before_connection = before_connection;
    return e;
  };
  // before_connection leads to the unreachable text unless an earlier rule decides: the first case
  // has it set but is a time-out. It does not settle the matter alone, since the unusable request
  // has it set too and, at the build stage, gets the general text. With a connection made, the
  // send stage gives "request failed" and the body stage the general text.
  const Case cases[] = {
      {"connect timed out", error(http::Stage::send, http::Cause::timed_out, true), timeout_text},
      {"body timed out", error(http::Stage::body, http::Cause::timed_out, false), timeout_text},
      {"tls", error(http::Stage::send, http::Cause::tls, true), unreachable_text},
      {"lost while sending", error(http::Stage::send, http::Cause::connection_lost, false),
       request_failed_text},
      {"client shut down", error(http::Stage::send, http::Cause::shut_down, false),
       request_failed_text},
      {"lost in the body", error(http::Stage::body, http::Cause::connection_lost, false),
       other_text},
      {"body too large", error(http::Stage::body, http::Cause::body_too_large, false), other_text},
      {"unusable request", error(http::Stage::build, http::Cause::invalid_request, true),
       other_text},
      {"undecodable body", http::decode_error("http://h/x", "expected value"), other_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(net_error::friendly_reqwest_error(c.error), c.text);
  }
}

TEST(friendly_reqwest_error, a_limit_that_runs_out_is_a_timeout) {
  // The peer has to hold the connection open without answering. If it returned after reading, the
  // client would see a lost connection before the 300 ms ran out and the text would be a different
  // one.
  LoopbackPeer peer([](PeerConnection& c) {
    c.read_request();
    c.wait_for_close();
  });
  EXPECT_EQ(net_error::friendly_reqwest_error(
                failure_of({.url = peer.url("/api/slow")}, {.timeout = 300ms})),
            timeout_text);
}

TEST(friendly_reqwest_error, a_body_that_stalls_past_the_limit_is_a_timeout) {
  LoopbackPeer peer([](PeerConnection& c) {
    c.read_request();
    // The head promises 50 bytes and 11 follow, so the answer has begun when the peer falls
    // silent. The time limit must therefore cover the body as well as the wait for the head.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"partial\":");
    c.wait_for_close();
  });
  EXPECT_EQ(net_error::friendly_reqwest_error(
                failure_of({.url = peer.url("/api/slow")}, {.timeout = 300ms})),
            timeout_text);
}

TEST(friendly_reqwest_error, a_refused_connection_cannot_reach_the_server) {
  const std::string url = "http://127.0.0.1:" + std::to_string(test_peer::closed_port()) + "/api";
  EXPECT_EQ(net_error::friendly_reqwest_error(failure_of({.url = url})), unreachable_text);
}

// The limit is a generous 20 seconds because a slow resolver would otherwise turn this failure
// into a time-out, which has its own text.
TEST(friendly_reqwest_error, an_unknown_host_cannot_reach_the_server) {
  // ".invalid" never resolves (RFC 6761).
  EXPECT_EQ(net_error::friendly_reqwest_error(
                failure_of({.url = "http://brisvale-test.invalid/api"}, {.timeout = 20s})),
            unreachable_text);
}

TEST(friendly_reqwest_error, a_reset_before_the_answer_is_a_failed_request) {
  // The handler returns without writing a byte, which ends the connection while the client still
  // waits for the head.
  LoopbackPeer peer([](PeerConnection& c) { c.read_request(); });
  EXPECT_EQ(net_error::friendly_reqwest_error(failure_of({.url = peer.url("/api")})),
            request_failed_text);
}

TEST(friendly_reqwest_error, a_break_inside_the_body_is_another_network_error) {
  // Sends the same partial answer as the stalled body, but returns instead of waiting: the
  // connection ends after 11 of 50 bytes, so the failure belongs to the body stage.
  LoopbackPeer peer([](PeerConnection& c) {
    c.read_request();
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"partial\":");
  });
  EXPECT_EQ(net_error::friendly_reqwest_error(failure_of({.url = peer.url("/api")})), other_text);
}

// A TLS peer on loopback whose certificate, made by `openssl req` for this test,
// nobody trusts: the handshake fails on the client's side.
class SelfSignedTlsPeer {
 public:
  // The key is written without a passphrase (-nodes) so that OpenSSL can load it unattended. The
  // peer is started last because its handler uses context_, which must hold the certificate and
  // key by then.
  explicit SelfSignedTlsPeer(const std::filesystem::path& folder) {
    const std::string key = (folder / "key.pem").string();
    const std::string cert = (folder / "cert.pem").string();
    const std::string made = test_support::command_output(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key +
        "' -out '" + cert + "' 2>/dev/null");
    EXPECT_EQ(made, "");
    context_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(context_, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      ADD_FAILURE() << "the test certificate could not be loaded";
    }
    peer_.emplace([this](PeerConnection& c) { handshake(c); });
  }
  ~SelfSignedTlsPeer() {
    // The peer goes first: its handler uses context_, which must not be freed under a running
    // handshake.
    peer_.reset();
    SSL_CTX_free(context_);
  }
  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(peer_->port()) + std::string(path);
  }
  std::size_t handshakes() const { return handshakes_; }

 private:
  // SSL_set_fd leaves ownership of the socket with the connection, so SSL_free releases the
  // session without closing the descriptor. Failed attempts are counted too.
  void handshake(PeerConnection& c) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, c.fd());
    SSL_accept(ssl);  // fails once the client rejects the certificate
    ++handshakes_;
    SSL_free(ssl);
  }

  SSL_CTX* context_ = nullptr;
  std::atomic<std::size_t> handshakes_{0};
  std::optional<LoopbackPeer> peer_;
};

TEST(friendly_reqwest_error, a_failed_tls_handshake_cannot_reach_the_server) {
  test_support::TempDir folder("bv-tls");
  SelfSignedTlsPeer peer(folder.path());
  const http::Error e = failure_of({.url = peer.url("/api/users/me")});
  // The cause is checked first because a refused connection gives the same text, and the test
  // would then pass without any handshake.
  EXPECT_EQ(e.cause, http::Cause::tls) << e.describe();
  EXPECT_EQ(net_error::friendly_reqwest_error(e), unreachable_text);
}

// A body that is one JSON object with a string "error" yields that string, even an empty one.
// Anything else yields the status with its phrase and the raw body: a number, null or object as
// "error", an array, or text after the object. A missing body reads "Unknown server error", while
// an empty one leaves nothing after the colon.
TEST(server_error_text, reads_the_generic_error_reply) {
  struct Case {
    std::string name;
    int status;
    std::optional<std::string> body;
    std::string text;
  };
  const Case cases[] = {
      {"error string", 400, R"({"error":"Model overloaded"})", "Model overloaded"},
      {"empty error string", 500, R"({"error":""})", ""},
      {"other members beside it", 429, R"({"code":"x","error":"slow down","n":1})", "slow down"},
      {"error given twice counts last", 400, R"({"error":"first","error":"second"})", "second"},
      {"error is an object", 500, R"({"error":{"message":"x"}})",
       R"(Server error (500 Internal Server Error): {"error":{"message":"x"}})"},
      {"error is a number", 502, R"({"error":5})",
       R"(Server error (502 Bad Gateway): {"error":5})"},
      {"error is null", 500, R"({"error":null})",
       R"(Server error (500 Internal Server Error): {"error":null})"},
      {"not JSON", 500, "<html>oops</html>",
       "Server error (500 Internal Server Error): <html>oops</html>"},
      {"an array", 400, R"(["error"])", R"(Server error (400 Bad Request): ["error"])"},
      {"object followed by text", 500, R"({"error":"x"} trailing)",
       R"(Server error (500 Internal Server Error): {"error":"x"} trailing)"},
      {"white space around the object", 503, " {\"error\":\"busy\"}\n", "busy"},
      {"unreadable body", 500, std::nullopt,
       "Server error (500 Internal Server Error): Unknown server error"},
      {"status without a phrase", 599, "", "Server error (599 <unknown status code>): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The optional is rebuilt as a view so that a missing body stays distinct from an empty one;
    // the view points into c.body, which lives through the call.
    EXPECT_EQ(net_error::server_error_text(
                  c.status, c.body ? std::optional<std::string_view>(*c.body) : std::nullopt),
              c.text);
  }
}

}  // namespace
