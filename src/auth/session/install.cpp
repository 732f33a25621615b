/*
 * Connects the token code and the back-end client by handing each the functions it calls later.
 * The base URL is read from the client whenever it is asked for, so a client that could not be
 * created fails that call with its error text, not the installation.
 */
#include "auth/session/install.h"

#include "auth/token/backend_link.h"
#include "backend_auth/access_token.h"
#include "db/backend/backend.h"

namespace auth::session {

void install() {
  token::backend_link::set_environment(token::backend_link::Environment{
      .base_url = []() -> Result<std::string> {
        const Result<std::shared_ptr<const db::backend::BackendClient>>& client =
            db::backend::backend();
        if (!client.has_value()) return error(client.error());
        return (*client)->base_url();
      },
      .clock = &core::clock::system_clock(),
  });
  token::backend_link::set_bearer_source(&backend_auth::bearer_token);
  db::backend::set_token_source(&backend_auth::get_valid_access_token);
}

}  // namespace auth::session
