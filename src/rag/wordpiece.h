// The sentence model's own input: BERT's uncased WordPiece tokenisation over the
// vocabulary file that comes with the model (one token a line, its id the line's
// number from 0).
//
//   basic_tokens   the text cleaned (NUL, U+FFFD and control characters
//                  dropped, white space made a blank), CJK ideographs set apart,
//                  split at white space, each word lower-cased (full Unicode
//                  case mapping), decomposed (NFD) with its non-spacing marks
//                  dropped, then split before and after every punctuation
//                  character (ASCII's and Unicode's P categories)
//   encode         each basic token as the longest vocabulary pieces from its
//                  start ("##" before every piece but the first), "[UNK]" for a
//                  token of more than 100 characters or one that no pieces
//                  spell; "[CLS]" first and "[SEP]" last, at most max_tokens ids
//                  in all (the text's tail is cut)
//
// Pure functions over an immutable Vocabulary: any thread, no blocking (loading
// the file reads it). Ill-formed UTF-8 is repaired first.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

namespace rag::wordpiece {

inline constexpr std::size_t max_chars_per_word = 100;

class Vocabulary {
 public:
  // The file's lines (without "\n" or "\r\n"); a later duplicate of a token keeps
  // the first id. Errors: "Text embedding vocabulary {} lacks {}" when one of
  // [CLS], [SEP], [UNK] is missing.
  static Result<Vocabulary> parse(std::string_view text, std::string_view name);
  // Errors: "Failed to read text embedding vocabulary {}: {}", parse's.
  static Result<Vocabulary> load(const std::filesystem::path& path);

  // The token's id, or -1.
  std::int64_t id(std::string_view token) const;
  std::int64_t cls() const { return cls_; }
  std::int64_t sep() const { return sep_; }
  std::int64_t unk() const { return unk_; }
  std::size_t size() const { return ids_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::int64_t, Hash, std::equal_to<>> ids_;
  std::int64_t cls_ = -1;
  std::int64_t sep_ = -1;
  std::int64_t unk_ = -1;
};

// The basic tokens of `text`, in order.
std::vector<std::string> basic_tokens(std::string_view text);

// "[CLS]", the WordPiece ids of the basic tokens, "[SEP]"; at most `max_ids`
// ids (at least 2).
std::vector<std::int64_t> encode(const Vocabulary& vocabulary, std::string_view text,
                                 std::size_t max_ids);

}  // namespace rag::wordpiece
