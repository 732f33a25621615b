// Reading requests of our URI schemes and finishing them. Main thread only: every
// WebKitURISchemeRequest lives there.
#pragma once
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/detail/reply.h"

namespace platform::desktop::gtk {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The request's body (empty without one).
std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request);

// A request header's value, or "" when absent.
std::string request_header(WebKitURISchemeRequest* request, const char* name);

// Finishes with `response` (its status, Content-Type and body) plus `headers`.
void finish_request(WebKitURISchemeRequest* request, detail::Response response,
                    const Headers& headers = {});

// Finishes with a 200 whose body is read from `body` as it comes, until it ends.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* body,
                        const std::string& content_type, const Headers& headers = {});

// Finishes as a failed load: the page's fetch rejects with a network error.
void fail_request(WebKitURISchemeRequest* request, std::string_view message);

}  // namespace platform::desktop::gtk
