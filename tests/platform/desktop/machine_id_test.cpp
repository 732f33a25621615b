#include "platform/desktop/machine_id.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace machine_id = platform::desktop::machine_id;

constexpr const char* sample = "3d1219c7c4c5404aaa1f6d2a48adfda4";

bool is_lower_hex_32(const std::string& text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST(machine_id, device_ids_look_like_machine_ids_and_are_never_the_machine_id) {
  const Result<std::string> id = machine_id::device_id_from(std::string(sample) + "\n");
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_TRUE(is_lower_hex_32(*id)) << *id;
  EXPECT_NE(*id, sample);
  // Stable: the same machine gives the same id, with or without the line feed.
  EXPECT_EQ(machine_id::device_id_from(sample), id);
  // Another machine gives another id.
  EXPECT_NE(machine_id::device_id_from("3d1219c7c4c5404aaa1f6d2a48adfda5"), id);
}

TEST(machine_id, only_a_well_formed_machine_id_is_accepted) {
  const std::string invalid[] = {
      "",
      "\n",
      "uninitialized\n",
      "3D1219C7C4C5404AAA1F6D2A48ADFDA4\n",   // machine ids are lower case
      "3d1219c7c4c5404aaa1f6d2a48adfda\n",    // 31 digits
      "3d1219c7c4c5404aaa1f6d2a48adfda4a\n",  // 33 digits
      "3d1219c7c4c5404aaa1f6d2a48adfdg4\n",   // not hexadecimal
      "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4\n",
      "3d1219c7c4c5404aaa1f6d2a48adfda4\n\n",
      " 3d1219c7c4c5404aaa1f6d2a48adfda4\n",
      "00000000000000000000000000000000\n",
  };
  for (const std::string& text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(machine_id::device_id_from(text), error("invalid machine id"));
  }
}

// The derivation against OpenSSL's command-line HMAC over the id's 16 bytes.
TEST(machine_id, the_derivation_is_hmac_sha256_under_the_application_key) {
  std::array<std::uint8_t, 16> bytes{};
  const std::string hex = sample;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  test_support::TempFile message(bytes);
  const std::string out = test_support::command_output(
      "openssl dgst -sha256 -mac HMAC -macopt 'key:" + std::string(machine_id::app_key) + "' " +
      message.quoted());
  // "HMAC-SHA2-256(<file>)= <64 hex digits>"
  const auto equals = out.rfind("= ");
  ASSERT_NE(equals, std::string::npos) << out;
  const std::string mac = out.substr(equals + 2, 64);
  EXPECT_EQ(machine_id::device_id_from(sample), mac.substr(0, 32));
}

TEST(machine_id, reads_the_first_file_that_holds_a_machine_id) {
  test_support::TempDir dir("machine-id");
  const std::string missing = (dir.path() / "missing").string();
  const std::string valid = (dir.path() / "valid").string();
  const std::string broken = (dir.path() / "broken").string();
  test_support::write_file(valid, std::string(sample) + "\n");
  test_support::write_file(broken, "uninitialized\n");

  const std::vector<const char*> missing_then_valid = {missing.c_str(), valid.c_str()};
  EXPECT_EQ(machine_id::device_id(missing_then_valid), machine_id::device_id_from(sample));
  const std::vector<const char*> broken_then_valid = {broken.c_str(), valid.c_str()};
  EXPECT_EQ(machine_id::device_id(broken_then_valid), machine_id::device_id_from(sample));
  const std::vector<const char*> only_broken = {broken.c_str()};
  EXPECT_EQ(machine_id::device_id(only_broken), error(broken + ": invalid machine id"));
  const std::vector<const char*> only_missing = {missing.c_str()};
  EXPECT_FALSE(machine_id::device_id(only_missing).has_value());
}

TEST(machine_id, this_machine) {
  if (!std::filesystem::exists("/etc/machine-id")) GTEST_SKIP() << "no /etc/machine-id";
  const Result<std::string> id = machine_id::device_id();
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_TRUE(is_lower_hex_32(*id));
  EXPECT_EQ(test_support::read_file("/etc/machine-id").find(*id), std::string::npos);
}

}  // namespace
