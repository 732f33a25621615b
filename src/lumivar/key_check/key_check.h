// Whether a model provider still accepts an API key of the user: one GET of
// the provider's model list ("/v1/models", 3 s limit, only the status is
// looked at), with the verdict remembered under a 64-bit fingerprint of the
// key for the life of the process, so repeated sign-in checks cost no request.
// A definite verdict (accepted, refused) is never asked again; an unanswered
// one is asked again once it is a minute old. The key itself is never kept,
// logged or written anywhere: only its fingerprint and the verdict, in memory.
//
// Threads: accepted() runs on the async runtime and suspends (never blocks) for
// the request; accepted_now() blocks its caller until the test ends (at most
// the request limit) and must not run on an async-runtime thread. The verdict
// table's one mutex is held only for a look-up or a store, never across a
// request, so two tests of one key at once may both ask; the later store wins.
// settings() and set_settings() may be called from any thread.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace lumivar::key_check {

// The provider a key belongs to; the numbers enter the fingerprint.
enum class Provider : std::uint8_t {
  open_ai = 0,    // tested with "Authorization: Bearer <key>"
  anthropic = 1,  // tested with "x-api-key: <key>" and "anthropic-version"
};

// What a test found: accepted (a 2xx answer), refused (401), or no answer
// (any other status, a time-out, no connection).
enum class Verdict { accepted, refused, no_answer };

// An unanswered verdict is reused while younger than this.
inline constexpr std::chrono::seconds no_answer_retry{60};
// The whole request's limit.
inline constexpr std::chrono::seconds request_limit{3};

// Where keys are tested. The providers' own hosts unless replaced; only code
// sets them (tests point them at a loopback server), never outside input, so a
// key is only ever sent to its provider.
struct Settings {
  std::string open_ai_base = "https://api.openai.com";
  std::string anthropic_base = "https://api.anthropic.com";
  std::chrono::milliseconds limit = request_limit;
  // The monotonic clock that ages unanswered verdicts; must outlive its use.
  const core::clock::Clock* clock = &core::clock::system_clock();
};

Settings settings();
void set_settings(Settings settings);

// SipHash-1-3 with an all-zero key over the provider's number as 8 bytes
// little-endian, the key's bytes, then one byte 0xFF.
std::uint64_t fingerprint(Provider provider, std::string_view key);

// The verdict on `key`: the remembered one when there is one (an unanswered one
// only while younger than no_answer_retry), else the provider's answer, which
// is then remembered.
boost::asio::awaitable<Verdict> accepted(Provider provider, std::string key);

// accepted() run on the process's async runtime, waited for on this thread.
// A test that cannot run gives no_answer.
Verdict accepted_now(Provider provider, std::string key);

// The process-wide table of verdicts by fingerprint. Entries are added or
// replaced after each request and never removed.
namespace known {

struct Entry {
  Verdict verdict = Verdict::no_answer;
  core::clock::MonoTime tested;
};

std::optional<Entry> find(std::uint64_t fingerprint);
void store(std::uint64_t fingerprint, Entry entry);

// Test seam: forget every verdict.
void clear_for_test();

}  // namespace known

}  // namespace lumivar::key_check
