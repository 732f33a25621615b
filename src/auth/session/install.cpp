#include "auth/session/install.h"

#include "backend_auth/access_token.h"
#include "db/backend/backend.h"

namespace auth::session {

void install() {
  backend_auth::set_environment(backend_auth::Environment{
      .base_url = []() -> Result<std::string> {
        const Result<std::shared_ptr<const db::backend::BackendClient>>& client =
            db::backend::backend();
        if (!client.has_value()) return error(client.error());
        return (*client)->base_url();
      },
      .clock = &core::clock::system_clock(),
  });
  db::backend::set_token_source(&backend_auth::get_valid_access_token);
}

}  // namespace auth::session
