#include "devserver/detail/store.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/clock.h"
#include "core/crypto.h"
#include "core/encoding.h"

namespace devserver::detail {
namespace {

// Long enough for a person to finish a consent page, short enough that a
// forgotten code does not linger.
constexpr std::int64_t code_lifetime_seconds = 600;
constexpr std::int64_t ticket_lifetime_seconds = 300;
constexpr std::size_t db_key_bytes = 32;

struct FlowName {
  CodeFlow flow;
  std::string_view name;
};
constexpr std::array<FlowName, 4> flow_names{{
    {CodeFlow::web, "web"},
    {CodeFlow::google, "google"},
    {CodeFlow::microsoft, "microsoft"},
    {CodeFlow::calendar, "calendar"},
}};

// Adds seconds without overflowing: a seed may give huge lifetimes.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return sum;
}

}  // namespace

std::optional<CodeFlow> code_flow_from_name(std::string_view name) {
  for (const FlowName& f : flow_names)
    if (f.name == name) return f.flow;
  return std::nullopt;
}

std::string_view code_flow_name(CodeFlow flow) {
  for (const FlowName& f : flow_names)
    if (f.flow == flow) return f.name;
  return "web";
}

Store::Store(const core::clock::Clock& clock, Lifetimes lifetimes)
    : clock_(clock), lifetimes_(lifetimes) {}

std::int64_t Store::now() const { return clock_.unix_seconds(); }

Result<std::string> Store::random_token(std::string_view prefix) {
  BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> bytes, core::crypto::random_bytes(32));
  std::string token(prefix);
  token += '-';
  token += core::encoding::base64url_encode(bytes);
  return token;
}

Status Store::put_user(User user) {
  if (user.id.empty()) return error("a user needs an id");
  if (user.db_key.empty()) {
    BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> key,
                        core::crypto::random_bytes(db_key_bytes));
    user.db_key = core::encoding::base64_encode(key);
  }
  auto it =
      std::find_if(users_.begin(), users_.end(), [&](const User& u) { return u.id == user.id; });
  if (it != users_.end()) {
    *it = std::move(user);
  } else {
    users_.push_back(std::move(user));
  }
  return {};
}

Status Store::apply_seed(const Seed& seed) {
  for (const User& user : seed.users) BV_TRY(put_user(user));
  const std::int64_t start = now();
  for (const Seed::Token& t : seed.tokens) {
    if (find_user(t.user_id) == nullptr)
      return error("seed token names the unknown user \"" + t.user_id + "\"");
    IssuedTokens issued;
    issued.user_id = t.user_id;
    issued.access_token = t.access_token;
    issued.refresh_token = t.refresh_token;
    issued.access_expires_at = saturating_add(start, t.access_expires_in);
    issued.refresh_expires_at = saturating_add(start, t.refresh_expires_in);
    add_tokens(issued);
  }
  return {};
}

const User* Store::find_user(std::string_view id) const {
  for (const User& u : users_)
    if (u.id == id) return &u;
  return nullptr;
}

const User* Store::find_user_by_google_id(std::string_view google_id) const {
  if (google_id.empty()) return nullptr;
  for (const User& u : users_)
    if (u.google_id == google_id) return &u;
  return nullptr;
}

const User* Store::first_user() const { return users_.empty() ? nullptr : &users_.front(); }

void Store::delete_user(std::string_view id) {
  std::erase_if(users_, [&](const User& u) { return u.id == id; });
  revoke_tokens_of(id);
  std::erase_if(codes_, [&](const auto& e) { return e.second.user_id == id; });
  std::erase_if(tickets_, [&](const auto& e) { return e.second.user_id == id; });
  std::erase_if(meetings_, [&](const auto& e) { return e.second.user_id == id; });
}

Result<IssuedTokens> Store::issue_tokens(std::string_view user_id, std::int64_t access_seconds,
                                         std::int64_t refresh_seconds) {
  if (find_user(user_id) == nullptr) return error("unknown user \"" + std::string(user_id) + "\"");
  IssuedTokens issued;
  issued.user_id = std::string(user_id);
  BV_ASSIGN_OR_RETURN(issued.access_token, random_token("access"));
  BV_ASSIGN_OR_RETURN(issued.refresh_token, random_token("refresh"));
  const std::int64_t start = now();
  issued.access_expires_at = saturating_add(start, access_seconds);
  issued.refresh_expires_at = saturating_add(start, refresh_seconds);
  add_tokens(issued);
  return issued;
}

void Store::add_tokens(const IssuedTokens& tokens) {
  if (!tokens.access_token.empty())
    access_tokens_[tokens.access_token] = {tokens.user_id, tokens.access_expires_at};
  if (!tokens.refresh_token.empty())
    refresh_tokens_[tokens.refresh_token] = {tokens.user_id, tokens.refresh_expires_at};
}

std::expected<std::string, TokenFault> Store::check_access_token(std::string_view token) const {
  const auto it = access_tokens_.find(token);
  if (it == access_tokens_.end()) return std::unexpected(TokenFault::unknown);
  if (now() >= it->second.expires_at) return std::unexpected(TokenFault::expired);
  return it->second.user_id;
}

std::expected<IssuedTokens, TokenFault> Store::refresh(std::string_view refresh_token) {
  const auto it = refresh_tokens_.find(refresh_token);
  if (it == refresh_tokens_.end()) return std::unexpected(TokenFault::unknown);
  if (now() >= it->second.expires_at) {
    refresh_tokens_.erase(it);
    return std::unexpected(TokenFault::expired);
  }
  const std::string user_id = it->second.user_id;
  refresh_tokens_.erase(it);
  auto issued = issue_tokens(user_id, lifetimes_.access_seconds, lifetimes_.refresh_seconds);
  // Only a failing random generator gets here; the caller answers as for an
  // unknown token, which makes the client sign in again.
  if (!issued.has_value()) return std::unexpected(TokenFault::unknown);
  return std::move(issued).value();
}

void Store::revoke_tokens_of(std::string_view user_id) {
  std::erase_if(access_tokens_, [&](const auto& e) { return e.second.user_id == user_id; });
  std::erase_if(refresh_tokens_, [&](const auto& e) { return e.second.user_id == user_id; });
}

Result<std::string> Store::mint_code(SignInCode code) {
  BV_ASSIGN_OR_RETURN(std::string text, random_token("code"));
  code.expires_at = saturating_add(now(), code_lifetime_seconds);
  codes_[text] = std::move(code);
  return text;
}

std::optional<SignInCode> Store::take_code(std::string_view code) {
  const auto it = codes_.find(code);
  if (it == codes_.end()) return std::nullopt;
  SignInCode taken = std::move(it->second);
  codes_.erase(it);
  if (now() >= taken.expires_at) return std::nullopt;
  return taken;
}

Result<std::string> Store::mint_ticket(std::string_view user_id) {
  BV_ASSIGN_OR_RETURN(std::string text, random_token("ticket"));
  tickets_[text] = {std::string(user_id), saturating_add(now(), ticket_lifetime_seconds)};
  return text;
}

std::optional<std::string> Store::take_ticket(std::string_view ticket) {
  const auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return std::nullopt;
  TicketEntry taken = std::move(it->second);
  tickets_.erase(it);
  if (now() >= taken.expires_at) return std::nullopt;
  return std::move(taken.user_id);
}

Result<std::string> Store::start_meeting(std::string_view user_id) {
  BV_ASSIGN_OR_RETURN(std::string token, random_token("meeting-session"));
  std::string id = "mtg-" + std::to_string(next_meeting_++);
  meetings_[id] = Meeting{std::string(user_id), std::move(token), false};
  return id;
}

Meeting* Store::find_meeting(std::string_view meeting_id) {
  const auto it = meetings_.find(meeting_id);
  return it == meetings_.end() ? nullptr : &it->second;
}

std::optional<std::string> Store::live_meeting_for_token(std::string_view token) const {
  if (token.empty()) return std::nullopt;
  for (const auto& [id, meeting] : meetings_)
    if (!meeting.ended && meeting.session_token == token) return id;
  return std::nullopt;
}

}  // namespace devserver::detail
