// Exact matching of a command name against a fixed list of names, with nothing
// built at run time: the name's length picks one function from a constant table
// (a switch on the length), and that function compares the name with the known
// names of that length only: first the leading 8 bytes as one word, then the
// rest with a memcmp of a compile-time length. Case-sensitive, no trimming.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace ipc::detail {

inline constexpr std::size_t no_command = std::numeric_limits<std::size_t>::max();

// Whether every name is non-empty and no name occurs twice.
template <std::size_t N>
constexpr bool names_are_distinct(const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i].empty()) return false;
    for (std::size_t j = i + 1; j < N; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}

// Names: a static constexpr std::array<std::string_view, N>.
template <const auto& Names>
class NameIndex {
 public:
  // The index in Names of `name`, or no_command.
  static std::size_t find(std::string_view name) noexcept {
    if (name.size() > max_length) return no_command;
    return by_length[name.size()](name.data());
  }

 private:
  static constexpr std::size_t count = Names.size();

  static constexpr std::size_t max_length = [] {
    std::size_t longest = 0;
    for (std::string_view name : Names) longest = name.size() > longest ? name.size() : longest;
    return longest;
  }();

  template <std::size_t Length>
  static constexpr std::size_t count_of_length() {
    std::size_t n = 0;
    for (std::string_view name : Names) {
      if (name.size() == Length) ++n;
    }
    return n;
  }

  // The indices of the names of this length, in list order.
  template <std::size_t Length>
  static constexpr std::array<std::size_t, count_of_length<Length>()> ids_of_length() {
    std::array<std::size_t, count_of_length<Length>()> ids{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (Names[i].size() == Length) ids[k++] = i;
    }
    return ids;
  }

  // The first (up to) 8 bytes of a name as one word, in memory order, so that
  // one integer compare rejects most candidates before the rest is compared.
  static constexpr std::uint64_t head_word(std::string_view name) {
    std::uint64_t word = 0;
    const std::size_t n = name.size() < 8 ? name.size() : 8;
    for (std::size_t i = 0; i < n; ++i) {
      const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(name[i]));
      word |= std::endian::native == std::endian::little ? byte << (8 * i) : byte << (56 - 8 * i);
    }
    return word;
  }

  template <std::size_t Length, std::size_t... K>
  static std::size_t find_of_length([[maybe_unused]] const char* text,
                                    std::index_sequence<K...>) noexcept {
    if constexpr (sizeof...(K) == 0) {
      return no_command;  // no command name has this length
    } else {
      static constexpr auto ids = ids_of_length<Length>();
      static constexpr std::array<std::uint64_t, sizeof...(K)> heads = {
          head_word(Names[ids[K]])...};
      constexpr std::size_t head = Length < 8 ? Length : 8;
      std::uint64_t word = 0;
      std::memcpy(&word, text, head);
      std::size_t found = no_command;
      (void)((heads[K] == word &&
                      std::memcmp(text + head, Names[ids[K]].data() + head, Length - head) == 0
                  ? (found = ids[K], true)
                  : false) ||
             ...);
      return found;
    }
  }

  template <std::size_t Length>
  static std::size_t find_of_length(const char* text) noexcept {
    return find_of_length<Length>(text, std::make_index_sequence<count_of_length<Length>()>{});
  }

  using Finder = std::size_t (*)(const char*) noexcept;

  template <std::size_t... Length>
  static constexpr std::array<Finder, sizeof...(Length)> make_by_length(
      std::index_sequence<Length...>) {
    return {&find_of_length<Length>...};
  }

  static constexpr std::array<Finder, max_length + 1> by_length =
      make_by_length(std::make_index_sequence<max_length + 1>{});
};

}  // namespace ipc::detail
