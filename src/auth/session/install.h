// Wires the token code to the process's back-end client, once, at start-up,
// before the first command runs: the back-end client's bearer tokens, and those
// of the token code (auth/token/backend_link.h), then come from
// backend_auth::get_valid_access_token, and the sign-in exchange, the token
// refresh and the database key fetch address the client's base URL (or fail
// with the text of its creation error). Until then every bearer token is refused "[AUTH_401] not
// logged in". Any thread; idempotent.
#pragma once

namespace auth::session {

void install();

}  // namespace auth::session
