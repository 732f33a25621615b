/*
 * Copies the profile values out of a sign-in record; no token goes along.
 */
#include "auth/user.h"

namespace auth::user {

UserProfile UserProfile::from_tokens(const token::Tokens& tokens) {
  return UserProfile{tokens.user_id, tokens.google_id, tokens.email, tokens.name,
                     tokens.avatar_url};
}

}  // namespace auth::user
