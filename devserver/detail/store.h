// The account store behind the built-in routes: users, the tokens issued to
// them, one-time sign-in codes, hand-off tickets and meeting sessions. It has no
// lock of its own: the server calls it only while holding its one mutex. Times
// are Unix seconds from the injected clock.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "devserver/devserver.h"

namespace core::clock {
class Clock;
}

namespace devserver::detail {

// Who may exchange a sign-in code: the browser sign-in's own method, a provider,
// or the Calendar grant.
enum class CodeFlow { web, google, microsoft, calendar };

std::optional<CodeFlow> code_flow_from_name(std::string_view name);
std::string_view code_flow_name(CodeFlow flow);

struct SignInCode {
  std::string user_id;
  CodeFlow flow = CodeFlow::web;
  std::string code_challenge;  // S256 challenge the verifier must match
  std::uint16_t port = 0;      // loopback port of the redirect URI
  std::int64_t expires_at = 0;
};

struct Meeting {
  std::string user_id;
  std::string session_token;
  bool ended = false;
};

// Why a token was refused, as the code of the back end's error body.
enum class TokenFault { unknown, expired };

struct Lifetimes {
  std::int64_t access_seconds = 3600;
  std::int64_t refresh_seconds = 30 * 24 * 3600;
};

class Store {
 public:
  Store(const core::clock::Clock& clock, Lifetimes lifetimes);

  std::int64_t now() const;
  const Lifetimes& lifetimes() const { return lifetimes_; }

  // Adds or replaces a user (by id); an empty db_key gets a fresh one.
  Status put_user(User user);
  Status apply_seed(const Seed& seed);
  const User* find_user(std::string_view id) const;
  const User* find_user_by_google_id(std::string_view google_id) const;
  // Every user, in the order they were added.
  const std::vector<User>& users() const { return users_; }
  // The first user in the order they were added, or nothing.
  const User* first_user() const;
  // Removes the user and revokes every token, code, ticket and meeting of theirs.
  void delete_user(std::string_view id);

  Result<IssuedTokens> issue_tokens(std::string_view user_id, std::int64_t access_seconds,
                                    std::int64_t refresh_seconds);
  void add_tokens(const IssuedTokens& tokens);
  // The user an access token belongs to, or why it is refused.
  std::expected<std::string, TokenFault> check_access_token(std::string_view token) const;
  // Trades a refresh token for new tokens; the old refresh token is spent.
  std::expected<IssuedTokens, TokenFault> refresh(std::string_view refresh_token);
  void revoke_tokens_of(std::string_view user_id);

  // A fresh one-time code, valid for ten minutes.
  Result<std::string> mint_code(SignInCode code);
  // Takes the code out of the store (whatever the caller then decides).
  std::optional<SignInCode> take_code(std::string_view code);

  Result<std::string> mint_ticket(std::string_view user_id);
  // The user of a live ticket; the ticket is spent.
  std::optional<std::string> take_ticket(std::string_view ticket);

  Result<std::string> start_meeting(std::string_view user_id);
  Meeting* find_meeting(std::string_view meeting_id);
  // The id of the live (not ended) meeting whose session token this is.
  std::optional<std::string> live_meeting_for_token(std::string_view token) const;

  // A random token text: prefix, "-" and 32 random bytes in base64url.
  static Result<std::string> random_token(std::string_view prefix);

  // The Google Calendar stand-in's primary calendar: each event as the JSON text
  // Google would send, in creation order. A deleted event keeps its id, so a
  // second delete can be told from an unknown id.
  struct CalendarEntry {
    std::string id;
    std::string json;
    bool deleted = false;
  };
  std::vector<CalendarEntry>& calendar() { return calendar_; }
  std::uint64_t next_calendar_number() { return next_calendar_number_++; }

 private:
  struct TokenEntry {
    std::string user_id;
    std::int64_t expires_at = 0;
  };
  struct TicketEntry {
    std::string user_id;
    std::int64_t expires_at = 0;
  };

  const core::clock::Clock& clock_;
  Lifetimes lifetimes_;
  std::vector<User> users_;  // in the order added
  std::map<std::string, TokenEntry, std::less<>> access_tokens_;
  std::map<std::string, TokenEntry, std::less<>> refresh_tokens_;
  std::map<std::string, SignInCode, std::less<>> codes_;
  std::map<std::string, TicketEntry, std::less<>> tickets_;
  std::map<std::string, Meeting, std::less<>> meetings_;
  std::uint64_t next_meeting_ = 1;
  std::vector<CalendarEntry> calendar_;
  std::uint64_t next_calendar_number_ = 1;
};

}  // namespace devserver::detail
