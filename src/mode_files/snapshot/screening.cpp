#include "mode_files/snapshot/screening.h"

#include <array>
#include <string>
#include <vector>

#include "core/utf8.h"

namespace mode_files::source_snapshot {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The path's components: separators repeated or trailing make none, and "."
// counts only as the first component.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && (part != "." || out.empty())) out.push_back(part);
    at = end + 1;
  }
  return out;
}

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> suffixes) {
  for (const std::string_view s : suffixes) {
    if (name.ends_with(s)) return true;
  }
  return false;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct TokenPrefix {
  std::string_view prefix;
  std::size_t min_chars;
};

// Credentials recognised by their providers' published prefixes, with the
// length of the token run that must follow. Written in lower case: the text is
// screened in ASCII lower case, so no spelling of a setting or prefix in other
// letter cases slips through ("AWS_SECRET_ACCESS_KEY=", "-----begin private
// key-----").
constexpr std::array<TokenPrefix, 7> kTokenPrefixes{{
    {"akia", 16},   // AWS access key id
    {"sk-", 20},    // OpenAI secret key
    {"ghp_", 30},   // GitHub personal access token (classic)
    {"gho_", 30},   // GitHub OAuth access token
    {"xoxb-", 10},  // Slack bot token
    {"xoxp-", 10},  // Slack user token
    {"aiza", 30},   // Google API key
}};

// Matched anywhere, in lower case as above.
constexpr std::array<std::string_view, 5> kMarkers{
    "private key-----",       // the end of a PEM private-key marker line
    "aws_secret_access_key",  // the AWS credentials file's setting
    "sk_live_",               // Stripe live secret key
    "rk_live_",               // Stripe live restricted key
    "github_pat_",            // GitHub fine-grained personal access token
};

// The first place of `needle` in `text` at or after `from`.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
  return text.find(needle, from);
}

bool has_token(std::string_view text, const TokenPrefix& token) {
  for (std::size_t at = find_from(text, token.prefix, 0); at != std::string_view::npos;
       at = find_from(text, token.prefix, at + 1)) {
    if (at > 0 && is_ascii_alnum(text[at - 1])) continue;
    std::size_t run = 0;
    for (std::size_t i = at + token.prefix.size(); i < text.size() && is_token_char(text[i]); ++i) {
      if (++run >= token.min_chars) return true;
    }
  }
  return false;
}

}  // namespace

bool path_passes_screen(std::string_view relative_path) {
  if (relative_path.starts_with('/')) return false;
  if (core::utf8::has_control(relative_path)) return false;
  const std::vector<std::string_view> parts = components(relative_path);
  for (const std::string_view part : parts) {
    if (part.starts_with('.')) return false;
    const std::string lower = lower_ascii(part);
    if (lower == "keys" || lower == "secret" || lower == "secrets" || lower == "credentials") {
      return false;
    }
  }
  if (parts.empty()) return true;
  const std::string name = lower_ascii(parts.back());
  if (ends_with_any(name, {".pem", ".key", ".p12", ".pfx", ".cert"})) return false;
  for (const std::string_view word : {"credential", "secret", "private", "token"}) {
    if (name.find(word) != std::string::npos) return false;
  }
  return true;
}

bool looks_like_secret(std::string_view text) {
  const std::string lower = lower_ascii(text);
  for (const std::string_view marker : kMarkers) {
    if (find_from(lower, marker, 0) != std::string_view::npos) return true;
  }
  for (const TokenPrefix& token : kTokenPrefixes) {
    if (has_token(lower, token)) return true;
  }
  return false;
}

bool is_document_ext(std::string_view extension) {
  return extension == "pdf" || extension == "csv" || extension == "docx" || extension == "xlsx" ||
         extension == "pptx";
}

}  // namespace mode_files::source_snapshot
