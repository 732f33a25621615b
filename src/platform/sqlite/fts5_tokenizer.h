// One of a connection's FTS5 tokenizers, for code that must split text exactly
// the way a full-text table of that connection does (the same token bytes, the
// same token count), for example to rank rows itself.
//
// Threads: like the connection, one thread at a time; the tokenizer keeps the
// connection's state alive.
//
// Failure: open() returns the library's message when FTS5 or the tokenizer is
// missing or refuses its arguments.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace platform::sqlite {

class Fts5Tokenizer {
 public:
  // `name` is a registered tokenizer ("unicode61"), `args` its arguments as a
  // table's tokenize option would give them.
  static Result<Fts5Tokenizer> open(Connection& connection, std::string_view name,
                                    const std::vector<std::string>& args = {});

  Fts5Tokenizer(Fts5Tokenizer&&) noexcept;
  Fts5Tokenizer& operator=(Fts5Tokenizer&&) noexcept;
  ~Fts5Tokenizer();

  // Calls `on_token` with each token of `text` in order, as the table indexes
  // a document (`query` false) or reads a query phrase (`query` true); tokens
  // the tokenizer marks as sharing the previous position are not passed.
  Status tokenize(std::string_view text, bool query,
                  const std::function<void(std::string_view token)>& on_token) const;

 private:
  struct Impl;
  explicit Fts5Tokenizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sqlite
