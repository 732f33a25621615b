#include "lumivar/web/address.h"

#include <array>
#include <string>

#include "core/text_case.h"
#include "core/utf8.h"
#include "lumivar/web/url.h"

namespace lumivar::web {
namespace {

using core::text::ascii_lower;

// Texts that look like a script, inline data or a local resource are searched
// for, never opened.
constexpr std::array<std::string_view, 6> searched_prefixes = {
    "javascript:", "vbscript:", "data:", "file:", "about:", "blob:"};

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool has_white_space(std::string_view text) {
  while (!text.empty()) {
    if (core::utf8::white_space_at(text) != 0) return true;
    text.remove_prefix(core::utf8::next_char(text).bytes);
  }
  return false;
}

Result<std::string> search(std::string_view text, const AddressSettings& settings) {
  BV_ASSIGN_OR_RETURN(Url url, parse_url(settings.search));
  append_query_pair(url, "q", text);
  return url.href();
}

// Whether the text is an address to complete with "https://" rather than words
// to search for.
bool looks_like_host(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (lower.find("://") != std::string::npos) return false;
  for (const std::string_view prefix : searched_prefixes) {
    if (lower.starts_with(prefix)) return false;
  }
  if (has_white_space(text)) return false;
  // A bare word is a search, except a local server typed as "localhost:port";
  // the comparison is exact, so "LOCALHOST:3000" is searched.
  if (text.find('.') == std::string_view::npos && !text.starts_with("localhost")) return false;
  return !text.starts_with('.') && !text.ends_with('.');
}

}  // namespace

AddressSettings address_settings(const core::env::Env& env) {
  const auto setting = [&env](std::string_view variable, std::string_view fallback) {
    std::optional<std::string> value = env.get(variable);
    if (!value || core::utf8::is_blank(*value)) return std::string(fallback);
    return std::move(*value);
  };
  return AddressSettings{.home_page = setting(home_page_variable, default_home_page),
                         .search = setting(search_variable, default_search)};
}

AddressSettings address_settings() { return address_settings(core::env::system_env()); }

Result<std::string> address(std::string_view typed, const AddressSettings& settings) {
  const std::string valid = core::utf8::to_valid(typed);
  const std::string_view text = core::utf8::trim_white_space(valid);
  if (text.empty()) {
    BV_ASSIGN_OR_RETURN(const Url home, parse_url(settings.home_page));
    return home.href();
  }
  if (Result<Url> url = parse_url(text); url && is_web_scheme(url->scheme)) return url->href();
  if (!looks_like_host(text)) return search(text, settings);
  if (Result<Url> url = parse_url("https://" + std::string(text)); url) return url->href();
  return search(text, settings);
}

Result<std::string> address(std::string_view typed) { return address(typed, address_settings()); }

}  // namespace lumivar::web
