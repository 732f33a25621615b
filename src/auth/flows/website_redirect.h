// Where the browser lands after a provider sign-in or a Calendar grant: a page on
// the website that opens the application through its deep link. The landing URL
// comes from the environment, read at every call in every build:
//   POST_AUTH_WEBSITE_REDIRECT_URL   the whole landing URL (trimmed)
//   WEBSITE_URL                      the website; the landing URL is it + "/open-app"
// falling back to the built-in website. A value that is not valid UTF-8 counts as
// unset. The landing URL goes into a Location header, so only these are taken:
// "https://" with a host, or "http://" whose host is exactly localhost or
// 127.0.0.1 (a port may follow), without user information, white space or
// control characters anywhere; anything else is logged and replaced by the
// default landing URL.
//
// Pure apart from the environment read and one log line: any thread, never
// blocks, never fails.
#pragma once
#include <string>
#include <string_view>

#include "core/env.h"

namespace auth::flows::oauth {

inline constexpr std::string_view builtin_website_url = "https://brisvale.app";
inline constexpr std::string_view default_landing_url = "https://brisvale.app/open-app";

std::string get_post_auth_website_redirect_url(const core::env::Env& env);
// The same for the process environment.
std::string get_post_auth_website_redirect_url();

}  // namespace auth::flows::oauth
