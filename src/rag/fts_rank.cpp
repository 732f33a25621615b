#include "rag/fts_rank.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "core/text_case.h"
#include "core/utf8.h"
#include "platform/sqlite/fts5_tokenizer.h"

namespace rag::fts_rank {
namespace sqlite = platform::sqlite;
namespace {

// bm25()'s constants.
constexpr double k1 = 1.2;
constexpr double b = 0.75;

std::atomic<std::uint64_t>& entry_writes() {
  static std::atomic<std::uint64_t> writes{0};
  return writes;
}

// Rows holding each phrase (its tokens joined by spaces, which the tokenizer
// never puts inside a token), for one store generation and one count of entry
// writes. Guarded by the shared connection's lock.
struct WordCounts {
  std::uint64_t generation = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t writes = 0;
  std::map<std::string, std::int64_t, std::less<>> rows_holding;
  // Changes of the counts by the write transaction under way, applied when it
  // commits.
  std::map<std::string, std::int64_t, std::less<>> pending;
  bool in_scope = false;
};

// More phrases than this and the counts start afresh, so that keeping them
// current costs each insert little.
constexpr std::size_t max_kept_phrases = 256;

WordCounts& word_counts() {
  static auto* const counts = new WordCounts();
  return *counts;
}

struct Phrase {
  std::string quoted;          // the word in double quotes, as MATCH reads it
  std::string key;             // its tokens joined by spaces
  std::vector<int> token_ids;  // into Tokens::text; empty for a word of no tokens
  double idf = 0.0;
};

// One SQLite varint (big-endian groups of seven bits, the ninth byte whole).
bool read_varint(std::string_view& bytes, std::int64_t& value) {
  std::uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (bytes.empty()) return false;
    const auto byte = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    if (i == 8) {
      v = (v << 8) | byte;
      break;
    }
    v = (v << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  value = static_cast<std::int64_t>(v);
  return true;
}

struct Totals {
  std::int64_t rows = 0;
  std::int64_t tokens = 0;
};

// The table's row count and token total, from the record the table keeps them
// in (what bm25() reads too).
Result<Totals> read_totals(sqlite::Connection& connection) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement query,
                      connection.prepare("SELECT block FROM fts_conversations_data WHERE id = 1"));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, query.step());
  Totals totals;
  if (step != sqlite::Step::row) return totals;
  const std::vector<std::uint8_t> blob = query.column_blob(0);
  std::string_view bytes(reinterpret_cast<const char*>(blob.data()), blob.size());
  std::int64_t column_tokens = 0;
  if (!read_varint(bytes, totals.rows) || !read_varint(bytes, column_tokens)) {
    return error("full-text totals record is damaged");
  }
  totals.tokens = column_tokens;
  return totals;
}

Result<std::int64_t> rows_holding(sqlite::Connection& connection, const Phrase& phrase) {
  WordCounts& counts = word_counts();
  if (const auto found = counts.rows_holding.find(phrase.key); found != counts.rows_holding.end()) {
    return found->second;
  }
  BV_ASSIGN_OR_RETURN(sqlite::Statement query,
                      connection.prepare("SELECT count(*) FROM fts_conversations WHERE "
                                         "fts_conversations MATCH ?1"));
  BV_TRY(query.bind_text(1, phrase.quoted));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, query.step());
  const std::int64_t n = step == sqlite::Step::row ? query.column_int64(0) : 0;
  if (counts.rows_holding.size() >= max_kept_phrases) counts.rows_holding.clear();
  counts.rows_holding.emplace(phrase.key, n);
  return n;
}

}  // namespace

std::vector<std::string> query_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  const auto flush = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  while (!text.empty()) {
    const core::utf8::Char c = core::utf8::next_char(text);
    if (core::utf8::is_white_space(c.code_point)) {
      flush();
    } else if (c.code_point == '\'' || core::text::is_alphanumeric(c.code_point)) {
      core::utf8::append_code_point(word, c.code_point);
    }
    text.remove_prefix(c.bytes);
  }
  flush();
  return words;
}

void note_entries_changed() { entry_writes().fetch_add(1); }

CountScope::CountScope() {
  word_counts().pending.clear();
  word_counts().in_scope = true;
}

CountScope::~CountScope() {
  WordCounts& counts = word_counts();
  if (!committed_) {
    // What the rolled-back transaction changed is unknown: count afresh.
    note_entries_changed();
  } else {
    for (const auto& [key, delta] : counts.pending) {
      if (const auto kept = counts.rows_holding.find(key); kept != counts.rows_holding.end()) {
        kept->second += delta;
      }
    }
  }
  counts.pending.clear();
  counts.in_scope = false;
}

Status note_inserted(storage::ConnectionLock& lock, const std::optional<std::string>& replaced,
                     std::string_view text) {
  WordCounts& counts = word_counts();
  if (!counts.in_scope) {
    // No transaction will apply the change: count afresh.
    note_entries_changed();
    return {};
  }
  if (counts.generation != lock.generation() || counts.writes != entry_writes().load() ||
      counts.rows_holding.empty()) {
    return {};  // nothing kept, or what is kept is dropped at the next ranking
  }
  if (lock.get() == nullptr) return error(std::string(storage::sqlite_not_initialized));
  const Result<sqlite::Fts5Tokenizer> tokenizer =
      sqlite::Fts5Tokenizer::open(*lock.get(), "unicode61");
  if (!tokenizer.has_value()) {
    note_entries_changed();
    return {};
  }
  // Whether the text's tokens hold each kept phrase (its tokens joined by spaces).
  const auto adjust = [&](std::string_view document_text, std::int64_t delta) -> Status {
    std::vector<std::string> document;
    BV_TRY(tokenizer->tokenize(document_text, false,
                               [&](std::string_view token) { document.emplace_back(token); }));
    for (const auto& kept : counts.rows_holding) {
      const std::string& key = kept.first;
      std::vector<std::string_view> phrase;
      for (std::size_t at = 0; at <= key.size();) {
        const std::size_t space = std::min(key.find(' ', at), key.size());
        phrase.push_back(std::string_view(key).substr(at, space - at));
        at = space + 1;
      }
      bool holds = false;
      for (std::size_t start = 0; !holds && start + phrase.size() <= document.size(); ++start) {
        std::size_t same = 0;
        while (same < phrase.size() && document[start + same] == phrase[same]) ++same;
        holds = same == phrase.size();
      }
      if (holds) counts.pending[key] += delta;
    }
    return {};
  };
  if (replaced.has_value()) BV_TRY(adjust(*replaced, -1));
  return adjust(text, +1);
}

bool keeps_counts() { return !word_counts().rows_holding.empty(); }

Result<std::vector<Ranked>> rank_scope(storage::ConnectionLock& lock,
                                       const std::vector<std::string>& words,
                                       sqlite::Statement& scope_rows, std::uint64_t limit) {
  sqlite::Connection* connection = lock.get();
  if (connection == nullptr) return error(std::string(storage::sqlite_not_initialized));
  std::vector<Ranked> ranked;
  if (words.empty() || limit == 0) return ranked;

  WordCounts& counts = word_counts();
  const std::uint64_t writes = entry_writes().load();
  if (counts.generation != lock.generation() || counts.writes != writes) {
    counts.rows_holding.clear();
    counts.generation = lock.generation();
    counts.writes = writes;
  }

  BV_ASSIGN_OR_RETURN(const sqlite::Fts5Tokenizer tokenizer,
                      sqlite::Fts5Tokenizer::open(*connection, "unicode61"));
  // The distinct tokens of the query; phrases refer to them by index.
  std::vector<std::string> tokens;
  std::vector<Phrase> phrases;
  phrases.reserve(words.size());
  for (const std::string& word : words) {
    Phrase phrase;
    phrase.quoted = '"' + word + '"';
    BV_TRY(tokenizer.tokenize(word, true, [&](std::string_view token) {
      if (!phrase.key.empty()) phrase.key += ' ';
      phrase.key += token;
      const auto at = std::find(tokens.begin(), tokens.end(), token);
      phrase.token_ids.push_back(static_cast<int>(at - tokens.begin()));
      if (at == tokens.end()) tokens.emplace_back(token);
    }));
    phrases.push_back(std::move(phrase));
  }
  const bool any_tokens = std::any_of(phrases.begin(), phrases.end(),
                                      [](const Phrase& p) { return !p.token_ids.empty(); });
  if (!any_tokens) return ranked;

  BV_ASSIGN_OR_RETURN(const Totals totals, read_totals(*connection));
  if (totals.rows <= 0) return ranked;
  const double avgdl = static_cast<double>(totals.tokens) / static_cast<double>(totals.rows);
  for (Phrase& phrase : phrases) {
    // A phrase of no tokens matches nothing; its weight never counts.
    if (phrase.token_ids.empty()) continue;
    BV_ASSIGN_OR_RETURN(const std::int64_t hits, rows_holding(*connection, phrase));
    // As bm25() writes it: the integer difference first, then each side in double.
    double idf = std::log((static_cast<double>(totals.rows - hits) + 0.5) /
                          (static_cast<double>(hits) + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    phrase.idf = idf;
  }

  std::vector<int> document;
  std::vector<double> frequency(phrases.size());
  while (true) {
    BV_ASSIGN_OR_RETURN(const sqlite::Step step, scope_rows.step());
    if (step == sqlite::Step::done) break;
    if (scope_rows.is_null(1)) continue;
    const std::int64_t rowid = scope_rows.column_int64(0);
    const std::string text = scope_rows.column_text(1);
    document.clear();
    BV_TRY(tokenizer.tokenize(text, false, [&](std::string_view token) {
      const auto at = std::find(tokens.begin(), tokens.end(), token);
      document.push_back(at == tokens.end() ? -1 : static_cast<int>(at - tokens.begin()));
    }));
    bool matched = false;
    for (std::size_t p = 0; p < phrases.size(); ++p) {
      const std::vector<int>& want = phrases[p].token_ids;
      double found = 0.0;
      if (!want.empty() && document.size() >= want.size()) {
        // A plain loop: these are a few ints each, not worth a library compare.
        for (std::size_t start = 0; start + want.size() <= document.size(); ++start) {
          std::size_t same = 0;
          while (same < want.size() && document[start + same] == want[same]) ++same;
          if (same == want.size()) found += 1.0;
        }
      }
      frequency[p] = found;
      matched = matched || found > 0.0;
    }
    if (!matched) continue;
    const double length = static_cast<double>(document.size());
    double score = 0.0;
    for (std::size_t p = 0; p < phrases.size(); ++p) {
      score += phrases[p].idf *
               ((frequency[p] * (k1 + 1.0)) / (frequency[p] + k1 * (1 - b + b * length / avgdl)));
    }
    ranked.push_back({rowid, -1.0 * score});
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) {
    return x.bm25 != y.bm25 ? x.bm25 < y.bm25 : x.rowid < y.rowid;
  });
  if (ranked.size() > limit) ranked.resize(static_cast<std::size_t>(limit));
  return ranked;
}

}  // namespace rag::fts_rank
