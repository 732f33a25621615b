#include "lumivar/fileops/search.h"

#include <fts.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "core/paths.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "lumivar/fileops/operations.h"
#include "lumivar/files/path.h"

namespace lumivar::fileops {
namespace {

struct FtsCloser {
  void operator()(FTS* fts) const { ::fts_close(fts); }
};

bool is_wildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// The name an entry is matched by: its last component, or the whole path for
// the root folder, as text.
std::string entry_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  return core::utf8::to_valid(name.empty() ? path.native() : name.native());
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_photo_library(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = ascii_lower(c);
  return extension == "photoslibrary";
}

// One search's walk state: the pending batch and the counts.
class Walk {
 public:
  Walk(std::uint64_t generation, const SendMessage& send, const SearchSetup& setup)
      : generation_(generation),
        send_(send),
        setup_(setup),
        started_(setup.clock->monotonic_now()) {}

  // Walks below `root`; false when a newer search took over (nothing more may
  // be sent), else true with truncated() set.
  bool run(const std::filesystem::path& root, const Matcher& match,
           const std::vector<std::filesystem::path>& skip_dirs);

  void finish() {
    flush();
    send_(core::json::write(SearchDone{.truncated = truncated_}));
  }

 private:
  enum class Step { go_on, stop, superseded };

  Step visit(FTSENT* entry, const Matcher& match);
  void flush() {
    if (pending_.entries.empty()) return;
    send_(core::json::write(pending_));
    pending_ = SearchBatch{};
  }

  std::uint64_t generation_;
  const SendMessage& send_;
  const SearchSetup& setup_;
  core::clock::MonoTime started_;
  SearchBatch pending_;
  std::size_t results_ = 0;
  bool truncated_ = false;
};

Walk::Step Walk::visit(FTSENT* entry, const Matcher& match) {
  if (search_generation().load() != generation_) return Step::superseded;
  if (results_ >= setup_.limits.max_results ||
      setup_.clock->monotonic_now() - started_ > setup_.limits.time_limit) {
    truncated_ = true;
    return Step::stop;
  }
  // Entries the walk could not look at are passed over. A folder that cannot
  // be listed came first as an entry of its own (FTS_D); FTS_DNR only reports
  // the failed listing.
  if (entry->fts_info == FTS_ERR || entry->fts_info == FTS_NS || entry->fts_info == FTS_DNR) {
    return Step::go_on;
  }
  const std::filesystem::path path(entry->fts_path);
  if (!match.matches(core::text::to_lower(entry_name(path)))) return Step::go_on;
  pending_.entries.push_back(files::entry_for(path, *entry->fts_statp, pending_.icons));
  ++results_;
  if (pending_.entries.size() >= setup_.limits.batch_entries) flush();
  return Step::go_on;
}

bool Walk::run(const std::filesystem::path& root, const Matcher& match,
               const std::vector<std::filesystem::path>& skip_dirs) {
  std::string root_text = root.native();
  char* roots[] = {root_text.data(), nullptr};
  // Physical: links are entries, never followed. No comparison function: each
  // folder in the order the system lists it. No chdir: other threads keep
  // their working folder.
  const std::unique_ptr<FTS, FtsCloser> fts(::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr));
  if (!fts) return true;  // nothing could be walked: the walk is complete
  while (FTSENT* entry = ::fts_read(fts.get())) {
    if (entry->fts_info == FTS_DP) continue;  // a folder's second visit, after its content
    if (entry->fts_level > FTS_ROOTLEVEL &&
        skip_in_search(std::filesystem::path(entry->fts_path), skip_dirs)) {
      ::fts_set(fts.get(), entry, FTS_SKIP);
      continue;
    }
    switch (visit(entry, match)) {
      case Step::go_on:
        break;
      case Step::stop:
        return true;
      case Step::superseded:
        return false;
    }
  }
  return true;
}

}  // namespace

std::atomic<std::uint64_t>& search_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

bool Matcher::matches(std::string_view lower_name) const {
  if (wildcard) return glob_matches(pattern, lower_name);
  return lower_name.find(pattern) != std::string_view::npos;
}

Matcher matcher(std::string_view query) {
  Matcher m;
  m.pattern = core::text::to_lower(core::utf8::trim_white_space(core::utf8::to_valid(query)));
  m.wildcard = is_wildcard(m.pattern);
  return m;
}

bool glob_matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;  // the last "*" met in the pattern
  std::size_t mark = 0;                       // where that star's run ends in the name
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::filesystem::path> search_skip_dirs(const core::env::Env& env) {
  const std::optional<std::filesystem::path> home = core::paths::home_dir(env);
  if (!home.has_value()) return {};
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(*home, ec);
  if (ec) canonical = *home;
  return {canonical / "Library"};
}

bool skip_in_search(const std::filesystem::path& path,
                    const std::vector<std::filesystem::path>& skip_dirs) {
  for (const std::filesystem::path& skipped : skip_dirs) {
    if (path == skipped) return true;
  }
  return is_photo_library(path);
}

Status search_walk(std::string_view path, std::string_view query, std::uint64_t generation,
                   const SendMessage& send, const SearchSetup& setup) {
  BV_ASSIGN_OR_RETURN(const std::filesystem::path root, existing_dir(path));
  const Matcher match = matcher(query);
  Walk walk(generation, send, setup);
  if (walk.run(root, match, search_skip_dirs(*setup.env))) walk.finish();
  return {};
}

}  // namespace lumivar::fileops
