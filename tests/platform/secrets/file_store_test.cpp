// The development store file and its private folder, on real files in a
// temporary folder; jq reads what was written as an independent JSON reader.
#include "platform/secrets/file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/secrets/secrets.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace file_store = platform::secrets::file_store;
using platform::secrets::Error;
using test_support::TempDir;

// Uses lstat, so a symbolic link would report its own mode rather than its target's. The mask
// drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of these also
// fails a comparison with 0700.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(file_store_format, compact_sorted_keys_with_the_separator_escaped) {
  TempDir dir("bv-secrets");
  // The "harness" folder does not exist yet, so write has to create it before the file.
  const fs::path file = dir.path() / "harness" / "credentials.json";
  // Listed with svc.b first on purpose: the map orders by key, so svc.a has to come first in the
  // file.
  const std::map<std::string, std::string> items = {
      {file_store::key("svc.b", "google_oauth_tokens"), R"({"a":1})"},
      {file_store::key("svc.a", "google_oauth_tokens_dek"), "k\"ey"},
  };
  ASSERT_TRUE(file_store::write(file, items).has_value());
  const std::string text = test_support::read_file(file);
  // The separator between service and account is the control character U+0001, which JSON must
  // escape. The value of svc.b is itself JSON but is stored as a plain string, so its quotes are
  // escaped too. No line feed ends the file.
  EXPECT_EQ(text,
            "{\"svc.a\\u0001google_oauth_tokens_dek\":\"k\\\"ey\","
            "\"svc.b\\u0001google_oauth_tokens\":\"{\\\"a\\\":1}\"}");
  // jq's own compact, key-sorted form is byte for byte the file.
  EXPECT_EQ(test_support::command_output("jq -S -c -j . '" + file.string() + "'"), text);
  EXPECT_EQ(file_store::read(file), items);
}

TEST(file_store_format, unreadable_content_reads_as_no_items) {
  TempDir dir("bv-secrets");
  const fs::path file = dir.path() / "credentials.json";
  // In order: an empty file, text that is no JSON, a top level that is no object, a value that is
  // no string, text after a complete object, and a byte that never occurs in UTF-8.
  const std::string cases[] = {
      "", "not json", "[]", R"({"a":1})", R"({"a":"x"} trailing)", "{\"a\":\"\xff\"}",
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content);
    // The file must exist before its mode can be set. With the same mode in every round, only the
    // content differs between the cases.
    test_support::write_file(file, content);
    ::chmod(file.c_str(), 0600);
    EXPECT_TRUE(file_store::read(file).empty());
  }
  // A missing file gives the same empty map as a broken one, so a caller of read cannot tell the
  // two apart.
  EXPECT_TRUE(file_store::read(dir.path() / "missing.json").empty());
}

TEST(file_store_folder, a_new_folder_and_its_missing_parents_are_owner_only) {
  TempDir dir("bv-secrets");
  const fs::path file = dir.path() / "a" / "b" / "credentials.json";
  ASSERT_TRUE(file_store::write(file, {{"k", "v"}}).has_value());
  // Both created levels are checked, not just the one that holds the file.
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700U);
  EXPECT_EQ(mode_of(dir.path() / "a" / "b"), 0700U);
  EXPECT_EQ(mode_of(file), 0600U);
}

TEST(file_store_folder, an_existing_folder_of_ours_is_made_private) {
  TempDir dir("bv-secrets");
  const fs::path harness = dir.path() / "harness";
  fs::create_directory(harness);
  ::chmod(harness.c_str(), 0777);
  // is_trusted_dir only reports on the folder; ensure_private_dir is what changes its mode, after
  // which the same question gets the other answer.
  EXPECT_FALSE(file_store::is_trusted_dir(harness));
  ASSERT_TRUE(file_store::ensure_private_dir(harness).has_value());
  EXPECT_EQ(mode_of(harness), 0700U);
  EXPECT_TRUE(file_store::is_trusted_dir(harness));
}

TEST(file_store_folder, a_symbolic_link_or_a_file_is_refused) {
  TempDir dir("bv-secrets");
  // The link's target is a real folder made by this process, so the link itself is the reason for
  // the refusal.
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path link = dir.path() / "harness";
  fs::create_directory_symlink(elsewhere, link);
  EXPECT_EQ(file_store::ensure_private_dir(link).error(), link.string() + " is a symbolic link");
  EXPECT_FALSE(file_store::write(link / "credentials.json", {{"k", "v"}}).has_value());
  // A write that reported an error could still have gone through the link, so the target folder is
  // checked as well.
  EXPECT_FALSE(fs::exists(elsewhere / "credentials.json"));
  EXPECT_FALSE(file_store::is_trusted_dir(link));

  const fs::path plain = dir.path() / "plain";
  test_support::write_file(plain, "x");
  EXPECT_EQ(file_store::ensure_private_dir(plain).error(), plain.string() + " is not a folder");
}

TEST(file_store_folder, files_are_trusted_only_when_ours_and_not_links) {
  TempDir dir("bv-secrets");
  const fs::path harness = dir.path() / "harness";
  // Starting from a folder that passes lets each step below break one condition at a time.
  ASSERT_TRUE(file_store::ensure_private_dir(harness).has_value());
  test_support::write_file(harness / "marker", "file\n");
  EXPECT_EQ(file_store::read_trusted_file(harness / "marker"), "file\n");

  // A link is never followed, even to a file of ours.
  fs::create_symlink(harness / "marker", harness / "link");
  EXPECT_EQ(file_store::read_trusted_file(harness / "link"), std::nullopt);
  // A folder others may write to is not trusted, whatever it holds.
  ::chmod(harness.c_str(), 0733);
  EXPECT_EQ(file_store::read_trusted_file(harness / "marker"), std::nullopt);
  ::chmod(harness.c_str(), 0700);
  // A file that belongs to someone else is not ours.
  if (::geteuid() == 0) {
    // Giving a file away needs root, so this part runs only then. The folder is back at 0700 by
    // now, which leaves the owner as the one thing that differs.
    ASSERT_EQ(::chown((harness / "marker").c_str(), 65534, 65534), 0);
    EXPECT_EQ(file_store::read_trusted_file(harness / "marker"), std::nullopt);
  }
}

TEST(file_store_backend, items_by_service_and_account) {
  TempDir dir("bv-secrets");
  const fs::path file = dir.path() / "harness" / "credentials.json";
  auto store = platform::secrets::open_file_store(file);

  // Compares the whole error, kind and text, and shows that a store whose file does not exist yet
  // reports a missing entry rather than a failure.
  EXPECT_EQ(store->get("svc", "a"), std::unexpected(Error{Error::Kind::not_found, "no entry"}));
  EXPECT_EQ(store->remove("svc", "a"), std::unexpected(Error{Error::Kind::not_found, "no entry"}));
  ASSERT_TRUE(store->set("svc", "a", "1").has_value());
  ASSERT_TRUE(store->set("svc", "b", "2").has_value());
  ASSERT_TRUE(store->set("other", "a", "3").has_value());
  ASSERT_TRUE(store->set("svc", "a", "4").has_value());  // replaces
  EXPECT_EQ(store->get("svc", "a"), "4");
  EXPECT_EQ(store->get("svc", "b"), "2");
  EXPECT_EQ(store->get("other", "a"), "3");
  ASSERT_TRUE(store->remove("svc", "b").has_value());
  EXPECT_EQ(store->get("svc", "b").error().kind, Error::Kind::not_found);
  // Four sets touched three distinct pairs, because the last one replaced svc/a; removing svc/b
  // leaves two. The count is read from the file, not through the store.
  EXPECT_EQ(file_store::read(file).size(), 2U);
  EXPECT_EQ(mode_of(file.parent_path()), 0700U);
  EXPECT_EQ(mode_of(file), 0600U);
}

TEST(file_store_backend, a_corrupt_file_is_replaced_by_the_next_write) {
  TempDir dir("bv-secrets");
  const fs::path harness = dir.path() / "harness";
  ASSERT_TRUE(file_store::ensure_private_dir(harness).has_value());
  const fs::path file = harness / "credentials.json";
  // A JSON object cut off after its first key and colon.
  test_support::write_file(file, "{\"svc\\u0001old\":");
  auto store = platform::secrets::open_file_store(file);
  EXPECT_EQ(store->get("svc", "old").error().kind, Error::Kind::not_found);
  ASSERT_TRUE(store->set("svc", "new", "v").has_value());
  // Comparing the complete text shows that nothing of the broken content was carried over.
  EXPECT_EQ(test_support::read_file(file), "{\"svc\\u0001new\":\"v\"}");
}

TEST(file_store_backend, a_store_in_a_linked_folder_fails_to_write) {
  TempDir dir("bv-secrets");
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "harness");
  auto store = platform::secrets::open_file_store(dir.path() / "harness" / "credentials.json");
  const auto written = store->set("svc", "a", "1");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, Error::Kind::failure);
  // The store passes on the text ensure_private_dir gives for a link, naming the folder and not
  // the file.
  EXPECT_EQ(written.error().text, (dir.path() / "harness").string() + " is a symbolic link");
}

}  // namespace
