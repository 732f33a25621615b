/*
 * Matches a whole path against a glob by recursive backtracking: match_at walks both strings
 * together and calls itself to try what follows a star at later text positions. A "*" stops at
 * "/", while a "**" that fills a whole path part crosses it. read_class decides "[...]" for both
 * matching and glob_is_valid, so the two agree on which classes are malformed.
 */
#include "mode_files/directory_scope/detail/wildmatch.h"

#include <cctype>
#include <cstring>

namespace mode_files::directory_scope::detail {
namespace {

// The two aborts save useless retries by enclosing stars: abort_all means no later start can help,
// abort_to_double_star that only a star able to cross "/" may go on.
enum class Outcome { match, no_match, abort_all, abort_to_double_star };

bool in_named_class(std::string_view name, unsigned char c, bool* known) {
  *known = true;
  // The <cctype> functions need a non-negative value, which the unsigned char ensures.
  const int ch = c;
  if (name == "alnum") return std::isalnum(ch) != 0;
  if (name == "alpha") return std::isalpha(ch) != 0;
  if (name == "blank") return ch == ' ' || ch == '\t';
  if (name == "cntrl") return std::iscntrl(ch) != 0;
  if (name == "digit") return std::isdigit(ch) != 0;
  if (name == "graph") return std::isgraph(ch) != 0;
  if (name == "lower") return std::islower(ch) != 0;
  if (name == "print") return std::isprint(ch) != 0;
  if (name == "punct") return std::ispunct(ch) != 0;
  if (name == "space") return std::isspace(ch) != 0;
  if (name == "upper") return std::isupper(ch) != 0;
  if (name == "xdigit") return std::isxdigit(ch) != 0;
  *known = false;
  return false;
}

// Reads one "[...]" class that starts at glob[p] (just after "["): whether `t`
// is in it, and where the class ends (the index of its "]"). Nothing when the
// class is malformed.
struct ClassResult {
  bool malformed = false;
  bool member = false;
  std::size_t end = 0;
};

ClassResult read_class(std::string_view glob, std::size_t p, unsigned char t) {
  ClassResult r;
  auto at = [&](std::size_t i) -> unsigned char {
    return i < glob.size() ? static_cast<unsigned char>(glob[i]) : 0;
  };
  unsigned char p_ch = at(p);
  bool negated = false;
  if (p_ch == '!' || p_ch == '^') {
    negated = true;
    p_ch = at(++p);
  }
  unsigned char prev_ch = 0;
  bool matched = false;
  // The end test comes after the first character, so a leading "]" is a member: "[]a]" holds "]"
  // and "a".
  do {
    if (p_ch == 0) return {true, false, 0};
    if (p_ch == '\\') {
      p_ch = at(++p);
      if (p_ch == 0) return {true, false, 0};
      if (t == p_ch) matched = true;
    } else if (p_ch == '-' && prev_ch != 0 && at(p + 1) != 0 && at(p + 1) != ']') {
      // A "-" that comes first, last or right after a range is an ordinary member: "[a-c-e]" holds
      // a, b, c, "-" and e.
      p_ch = at(++p);
      if (p_ch == '\\') {
        p_ch = at(++p);
        if (p_ch == 0) return {true, false, 0};
      }
      if (t <= p_ch && t >= prev_ch) matched = true;
      p_ch = 0;  // a range's end never starts another range
    } else if (p_ch == '[' && at(p + 1) == ':') {
      const std::size_t s = p + 2;
      std::size_t q = s;
      while (at(q) != 0 && at(q) != ']') ++q;
      if (at(q) == 0) return {true, false, 0};
      // "[[:ab]" therefore holds "[", ":", "a" and "b".
      if (q == s || at(q - 1) != ':') {
        // No ":]": an ordinary "[" in the class.
        if (t == '[') matched = true;
        // p stays on this "[".
      } else {
        bool known = false;
        if (in_named_class(glob.substr(s, q - 1 - s), t, &known)) matched = true;
        if (!known) return {true, false, 0};
        // Stops on the "]" of ":]", which the step at the loop's end passes.
        p = q;
        p_ch = 0;
      }
    } else if (t == p_ch) {
      matched = true;
    }
    prev_ch = p_ch;
    p_ch = at(++p);
  } while (p_ch != ']');
  r.member = matched != negated;
  r.end = p;
  return r;
}

Outcome match_at(std::string_view glob, std::size_t p, std::string_view text, std::size_t t) {
  auto g = [&](std::size_t i) -> unsigned char {
    return i < glob.size() ? static_cast<unsigned char>(glob[i]) : 0;
  };
  auto tx = [&](std::size_t i) -> unsigned char {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  for (; p < glob.size(); ++p, ++t) {
    unsigned char p_ch = g(p);
    unsigned char t_ch = tx(t);
    // Only a star can match an empty rest.
    if (t >= text.size() && p_ch != '*') return Outcome::abort_all;
    switch (p_ch) {
      case '\\':
        p_ch = g(++p);
        if (t_ch != p_ch) return Outcome::no_match;
        continue;
      case '?':
        if (t_ch == '/') return Outcome::no_match;
        continue;
      case '[': {
        const ClassResult r = read_class(glob, p + 1, t_ch);
        if (r.malformed) return Outcome::abort_all;
        if (!r.member || t_ch == '/') return Outcome::no_match;
        p = r.end;
        continue;
      }
      case '*': {
        bool match_slash = false;
        if (g(++p) == '*') {
          // p is on the second star, so p - 2 is the character before the first. Recursion passes
          // the whole glob, which keeps this look back valid.
          const bool after_separator = p < 2 || g(p - 2) == '/';
          while (g(++p) == '*') {
          }
          if (after_separator &&
              (p >= glob.size() || g(p) == '/' || (g(p) == '\\' && g(p + 1) == '/'))) {
            if (g(p) == '/' && match_at(glob, p + 1, text, t) == Outcome::match) {
              return Outcome::match;
            }
            match_slash = true;
          }
        }
        if (p >= glob.size()) {
          if (!match_slash && text.find('/', t) != std::string_view::npos) {
            return Outcome::no_match;
          }
          return Outcome::match;
        }
        if (!match_slash && g(p) == '/') {
          // A "*" before "/" can only end at the next "/", so no other length is tried.
          const std::size_t slash = text.find('/', t);
          if (slash == std::string_view::npos) return Outcome::no_match;
          t = slash;  // the loop matches the "/" against the "/"
          break;
        }
        for (;;) {
          if (t >= text.size()) break;
          const Outcome o = match_at(glob, p, text, t);
          if (o != Outcome::no_match) {
            if (!match_slash || o != Outcome::abort_to_double_star) return o;
          } else if (!match_slash && tx(t) == '/') {
            return Outcome::abort_to_double_star;
          }
          ++t;
        }
        // What follows the stars needs at least one more character, and the text has none left.
        return Outcome::abort_all;
      }
      default:
        if (t_ch != p_ch) return Outcome::no_match;
        continue;
    }
  }
  return t < text.size() ? Outcome::no_match : Outcome::match;
}

}  // namespace

// Scans the whole glob, since matching stops at the first mismatch and may never reach a malformed
// class.
bool glob_is_valid(std::string_view glob) {
  for (std::size_t p = 0; p < glob.size(); ++p) {
    if (glob[p] == '\\') {
      if (p + 1 >= glob.size()) return false;
      ++p;
    } else if (glob[p] == '[') {
      // Any character decides whether the class is well formed.
      const ClassResult r = read_class(glob, p + 1, 'a');
      if (r.malformed) return false;
      p = r.end;
    }
  }
  return true;
}

// The glob must cover all of the text: "a" does not match "a/b". Both aborts count as no match.
bool glob_matches(std::string_view glob, std::string_view text) {
  return match_at(glob, 0, text, 0) == Outcome::match;
}

}  // namespace mode_files::directory_scope::detail
