#include "api/client/web_url.h"

namespace api::client::web_url {

Result<Url> parse(std::string_view input, const Url* base) {
  return ::web_url::parse(input, base,
                          {.hosts = ::web_url::Hosts::ascii_only,
                           .other_schemes = ::web_url::OtherSchemes::scheme_only});
}

}  // namespace api::client::web_url
