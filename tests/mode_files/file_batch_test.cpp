// The order a batch of folder file rows is written in: the byte order of the
// ids, whichever bytes they share or lack.
#include "mode_files/storage/detail/file_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace file_batch_test {

namespace detail = mode_files::storage::detail;

std::vector<std::string> ids_in_order(const std::vector<std::string>& ids) {
  std::vector<mode_files::storage::DirectoryFile> files;
  for (const std::string& id : ids) files.push_back({.id = id});
  std::vector<std::string> out;
  for (const std::uint32_t at : detail::in_id_order(files)) out.push_back(files.at(at).id);
  return out;
}

TEST(FileBatchOrder, ids_come_out_in_byte_order) {
  std::uint64_t seed = 42;
  auto next_hex = [&seed](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      text += "0123456789abcdef"[(seed >> 60U) & 0xfU];
    }
    return text;
  };
  std::vector<std::vector<std::string>> sets = {
      {},
      {"only"},
      // Shared first eight bytes, shorter than eight, empty, bytes above 0x7f
      // and zero bytes, which pad the short ids' packed prefixes.
      {"abcdefgh-2", "abcdefgh-10", "abcdefgh", "abc", "ab", "", std::string("ab\0", 3),
       std::string("ab\0\0\0\0\0\0z", 9), "\xc3\xa9t\xc3\xa9", "\xff", "zz", "abcdefg", "abcdefgi",
       "abcdefgh-1"},
  };
  std::vector<std::string> random;
  for (int i = 0; i < 5'000; ++i) random.push_back(next_hex(8) + "-" + next_hex(4));
  // Some ids share their first eight bytes with another.
  for (int i = 0; i < 50; ++i) random.push_back(random[static_cast<std::size_t>(i)] + "x");
  sets.push_back(random);
  // Every id the same in all but its last of eight bytes.
  std::vector<std::string> close;
  for (int i = 255; i >= 0; --i) close.push_back(std::string("aaaaaaa") + static_cast<char>(i));
  sets.push_back(close);

  for (const std::vector<std::string>& ids : sets) {
    SCOPED_TRACE(ids.size());
    std::vector<std::string> expected = ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids_in_order(ids), expected);
  }
}

}  // namespace file_batch_test
