// The in-app browser's address rules: what the user types into the address
// bar becomes the URL to open (a page address, or a web search for the text),
// and allowed() says which URLs the browser may navigate to at all.
//
// Threads: any. address_settings() reads the process environment; address()
// and allowed() are pure functions of their input and the settings.
#pragma once
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"

namespace lumivar::web {

// Where an empty address goes, and the search page that typed text is sent to
// as its `q` query value.
struct AddressSettings {
  std::string home_page;
  std::string search;
};

// The defaults: a public search service's front page and its search page.
inline constexpr std::string_view default_home_page = "https://www.google.com/";
inline constexpr std::string_view default_search = "https://www.google.com/search";

// The environment variables that replace the defaults when they hold text.
inline constexpr std::string_view home_page_variable = "BRISVALE_BROWSER_HOME_PAGE";
inline constexpr std::string_view search_variable = "BRISVALE_BROWSER_SEARCH";

// The current settings: the defaults, each replaced by its environment variable
// when that is set and not blank (the value is used as it is, and address()
// reports it when it is not a URL).
AddressSettings address_settings();
AddressSettings address_settings(const core::env::Env& env);

// The URL to open for `typed`, serialized as a browser writes it: the home page
// for nothing typed, the typed page for an http(s) URL or a host name with a
// dot or a port, and otherwise a search for the text. Fails only when a
// setting itself is not a URL.
Result<std::string> address(std::string_view typed, const AddressSettings& settings);
Result<std::string> address(std::string_view typed);  // with address_settings()

// Whether the browser may navigate to `url`: about:, data:, blob:, http: and
// https: pages, but never the app's own internal hosts.
bool allowed(std::string_view url);

}  // namespace lumivar::web
