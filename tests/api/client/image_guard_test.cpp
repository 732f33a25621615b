// The image fetch's address guard: the refused ranges at their edges, the
// name list, IP literals and the resolution step with a stand-in resolver.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "api/client/image.h"
#include "core/runtime.h"

namespace {

namespace img = api::client::image;
namespace wu = api::client::web_url;

img::Address guard_ip(const char* text) { return boost::asio::ip::make_address(text); }

TEST(image_guard, refused_and_allowed_addresses_at_the_range_edges) {
  struct Case {
    const char* ip;
    bool blocked;
  };
  const Case cases[] = {
      {"0.0.0.0", true},
      {"0.255.255.255", true},
      {"1.0.0.0", false},
      {"9.255.255.255", false},
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"11.0.0.0", false},
      {"100.63.255.255", false},
      {"100.64.0.0", true},
      {"100.64.0.1", true},
      {"100.127.255.255", true},
      {"100.128.0.1", false},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"169.254.169.254", true},
      {"169.255.0.1", false},
      {"172.15.255.255", false},
      {"172.16.0.0", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"192.0.0.8", true},
      {"192.0.1.1", false},
      {"192.0.2.1", true},
      {"192.168.1.1", true},
      {"192.169.0.1", false},
      {"198.17.255.255", false},
      {"198.18.0.1", true},
      {"198.19.255.255", true},
      {"198.20.0.0", false},
      {"198.51.100.7", true},
      {"203.0.113.9", true},
      {"203.0.114.1", false},
      {"223.255.255.255", false},
      {"224.0.0.1", true},
      {"239.255.255.255", true},
      {"240.0.0.1", true},
      {"255.255.255.255", true},
      {"8.8.8.8", false},
      {"::", true},
      {"::1", true},
      {"::2", false},
      {"::ffff:10.0.0.1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:8.8.8.8", false},
      {"fc00::1", true},
      {"fd00::1", true},
      {"fe00::1", false},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", false},
      {"ff02::1", true},
      {"2001:4860::8888", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(img::is_blocked_ip(guard_ip(c.ip)), c.blocked) << c.ip;
  }
}

TEST(image_guard, names_and_literals) {
  for (const char* name : {"metadata", "METADATA", "Instance-Data", "metadata.google.internal",
                           "metadata.azure.com"}) {
    EXPECT_TRUE(img::host_is_blocked_name(name)) << name;
  }
  for (const char* name : {"metadata.example", "my-metadata", "example.com", "instance-data."}) {
    EXPECT_FALSE(img::host_is_blocked_name(name)) << name;
  }
  EXPECT_EQ(img::ip_literal("[::1]"), guard_ip("::1"));
  EXPECT_EQ(img::ip_literal("10.0.0.1"), guard_ip("10.0.0.1"));
  EXPECT_FALSE(img::ip_literal("example.com"));
  EXPECT_FALSE(img::ip_literal("[example.com]"));
}

class GuardResolution : public ::testing::Test {
 protected:
  GuardResolution() { runtime_.start(); }
  ~GuardResolution() override {
    img::set_seams({});
    runtime_.stop();
    runtime_.join();
  }

  Result<std::vector<img::SocketAddress>> check(const char* address) {
    const Result<wu::Url> url = wu::parse(address);
    EXPECT_TRUE(url.has_value()) << address;
    return runtime_.spawn(img::checked_addrs(*url)).wait();
  }

  core::async::Runtime runtime_{{.threads = 1, .thread_name_prefix = "test-guard"}};
};

TEST_F(GuardResolution, every_resolved_address_must_pass) {
  std::atomic<int> lookups = 0;
  img::set_seams({.resolve = [&](const std::string& host,
                                 std::uint16_t port) -> Result<std::vector<img::Address>> {
    ++lookups;
    EXPECT_EQ(port, host == "tls.test" ? 443 : 8080);
    if (host == "mixed.test") return std::vector{guard_ip("93.184.216.34"), guard_ip("10.1.2.3")};
    if (host == "mapped.test") return std::vector{guard_ip("::ffff:192.168.0.5")};
    if (host == "empty.test") return std::vector<img::Address>{};
    if (host == "public.test" || host == "tls.test") {
      return std::vector{guard_ip("93.184.216.34"), guard_ip("2606:2800:220:1::1"),
                         guard_ip("93.184.216.34")};
    }
    return error("no such host");
  }});
  const std::string restricted(img::restricted_text);
  for (const char* refused : {"http://mixed.test:8080/", "http://mapped.test:8080/",
                              "http://empty.test:8080/", "http://nowhere.test:8080/"}) {
    const auto got = check(refused);
    ASSERT_FALSE(got.has_value()) << refused;
    EXPECT_EQ(got.error(), restricted);
  }
  const auto ok = check("http://public.test:8080/x");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(*ok, (std::vector<img::SocketAddress>{{guard_ip("93.184.216.34"), 8080},
                                                  {guard_ip("2606:2800:220:1::1"), 8080}}));
  const auto tls = check("https://tls.test/x");
  ASSERT_TRUE(tls.has_value());
  EXPECT_EQ(tls->front().port, 443);
  EXPECT_EQ(lookups.load(), 6);

  // Literals and blocked names never reach the resolver.
  for (const char* refused :
       {"http://127.0.0.1/", "http://0x7f.1/", "http://[::ffff:10.0.0.1]/", "http://[fe80::1]/",
        "http://[fd00::1]/", "http://0.0.0.0/", "http://169.254.169.254/", "http://100.64.0.1/",
        "http://172.31.255.255/", "http://2130706433/", "http://METADATA:8080/",
        "http://metadata.google.internal:8080/"}) {
    const auto got = check(refused);
    ASSERT_FALSE(got.has_value()) << refused;
    EXPECT_EQ(got.error(), restricted);
  }
  for (const char* passes :
       {"http://172.32.0.1/", "http://100.128.0.1/", "http://[::ffff:8.8.8.8]/"}) {
    EXPECT_TRUE(check(passes).has_value()) << passes;
  }
  EXPECT_EQ(lookups.load(), 6);
}

TEST(image_guard, the_pinned_request_resolves_names_only_to_the_checked_addresses) {
  const Result<wu::Url> named = wu::parse("http://images.test:8080/a.png#f");
  ASSERT_TRUE(named.has_value());
  const auto pinned = img::pinned_client(
      *named, {{guard_ip("93.184.216.34"), 8080}, {guard_ip("2606:2800:220:1::1"), 8080}});
  ASSERT_TRUE(pinned.has_value()) << pinned.error();
  EXPECT_EQ(pinned->request.url, "http://images.test:8080/a.png");
  EXPECT_EQ(pinned->request.resolve,
            std::vector<std::string>{"images.test:8080:93.184.216.34,[2606:2800:220:1::1]"});
  EXPECT_TRUE(pinned->request.no_proxy);
  EXPECT_EQ(pinned->request.method, "GET");
  EXPECT_TRUE(pinned->request.headers.empty());

  const Result<wu::Url> literal = wu::parse("http://8.8.8.8/a.png");
  ASSERT_TRUE(literal.has_value());
  const auto direct = img::pinned_client(*literal, {{guard_ip("8.8.8.8"), 80}});
  ASSERT_TRUE(direct.has_value());
  EXPECT_TRUE(direct->request.resolve.empty());
}

}  // namespace
