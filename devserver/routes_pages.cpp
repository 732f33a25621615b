// Browser pages: the stand-in provider's consent page, the back end's own
// sign-in page and its hand-off page. Nothing here asks for a password: the
// consent page signs the browser straight in, the sign-in page lists the
// store's accounts as links.
#include <nlohmann/json.hpp>

#include "devserver/detail/routes.h"

namespace devserver::detail {
namespace {

std::string page(std::string_view title, std::string_view body_html) {
  std::string html = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
  html += html_escape(title);
  html += "</title></head><body>\n<h1>";
  html += html_escape(title);
  html += "</h1>\n";
  html += body_html;
  html += "<p><small>Served by the Brisvale local development stand-in.</small></p>\n";
  html += "</body></html>\n";
  return html;
}

std::string loopback_redirect(std::uint16_t port, std::string_view code, std::string_view state) {
  return "http://127.0.0.1:" + std::to_string(port) + "/?code=" + percent_encode(code) +
         "&state=" + percent_encode(state);
}

// The account a consent page signs in: the one named by login_hint (its id or
// e-mail address), else the first account of the store.
const User* chosen_user(const Context& c) {
  const auto hint = c.request.query("login_hint");
  if (!hint || hint->empty()) return c.store.first_user();
  if (const User* user = c.store.find_user(*hint)) return user;
  for (const User& user : c.store.users())
    if (user.email == *hint) return &user;
  return nullptr;
}

// The provider's consent page, which the person is taken to grant at once: it
// sends the browser back to the loopback port with a fresh code and the state.
Scripted consent(Context& c) {
  const auto flow_name = c.request.query("flow");
  const auto flow = flow_name ? code_flow_from_name(*flow_name) : std::nullopt;
  if (!flow || *flow == CodeFlow::web)
    return html_reply(400,
                      page("Unknown sign-in flow", "<p>This consent link is not valid.</p>\n"));
  const auto params = loopback_params(c.request);
  if (!params.has_value())
    return html_reply(400, page("Incomplete consent link",
                                "<p>The port, state or code challenge is missing.</p>\n"));
  const User* user = chosen_user(c);
  if (user == nullptr)
    return html_reply(400,
                      page("No account", "<p>The development server has no such account.</p>\n"));
  SignInCode code;
  code.user_id = user->id;
  code.flow = *flow;
  code.code_challenge = params->code_challenge;
  code.port = params->port;
  auto minted = c.store.mint_code(std::move(code));
  if (!minted.has_value()) return html_reply(500, page("Server error", ""));
  return redirect_reply(loopback_redirect(params->port, *minted, params->state));
}

std::string_view page_error_text(std::string_view code) {
  if (code == "provider_cancelled") return "Sign-in was cancelled at the provider.";
  if (code == "provider_failed") return "The provider could not sign you in.";
  if (code == "expired") return "The sign-in link expired. Please try again.";
  if (code == "user_inactive") return "This account is deactivated.";
  return "Sign-in failed. Please try again.";
}

// The back end's sign-in page: one link per account and method. Each link
// carries its own fresh code and the state with the method appended, as the
// loopback server expects.
Scripted sign_in_page(Context& c) {
  const auto params = loopback_params(c.request);
  if (!params.has_value())
    return html_reply(400, page("Incomplete sign-in link",
                                "<p>The port, state or code challenge is missing.</p>\n"));
  std::string body;
  if (const auto error = c.request.query("error"))
    body += "<p class=\"error\" data-error=\"" + html_escape(*error) + "\">" +
            html_escape(page_error_text(*error)) + "</p>\n";
  struct Method {
    CodeFlow flow;
    std::string_view label;
  };
  constexpr Method methods[] = {{CodeFlow::web, "Continue"},
                                {CodeFlow::google, "Continue with Google"},
                                {CodeFlow::microsoft, "Continue with Microsoft"}};
  body += "<ul>\n";
  bool any = false;
  for (const User& user : c.store.users()) {
    any = true;
    body += "<li>" + html_escape(user.display_name) + " &lt;" + html_escape(user.email) + "&gt;";
    for (const Method& m : methods) {
      SignInCode code;
      code.user_id = user.id;
      code.flow = m.flow;
      code.code_challenge = params->code_challenge;
      code.port = params->port;
      auto minted = c.store.mint_code(std::move(code));
      if (!minted.has_value()) return html_reply(500, page("Server error", ""));
      const std::string state = params->state + "." + std::string(code_flow_name(m.flow));
      body += " <a class=\"continue\" data-user=\"" + html_escape(user.id) + "\" data-method=\"" +
              std::string(code_flow_name(m.flow)) + "\" href=\"" +
              html_escape(loopback_redirect(params->port, *minted, state)) + "\">" +
              std::string(m.label) + "</a>";
    }
    body += "</li>\n";
  }
  body += "</ul>\n";
  if (!any) body += "<p>The development server has no accounts.</p>\n";
  return html_reply(200, page("Sign in to Brisvale", body));
}

Scripted opening_page(Context& c) {
  const auto ticket = c.request.query("ticket");
  if (!ticket)
    return html_reply(200, page("You are signed in", "<p>You can return to Brisvale.</p>\n"));
  const auto user_id = c.store.take_ticket(*ticket);
  const User* user = user_id ? c.store.find_user(*user_id) : nullptr;
  if (user == nullptr)
    return html_reply(400, page("Link expired", "<p>This sign-in link is no longer valid.</p>\n"));
  return html_reply(200, page("You are signed in", "<p>Signed in as " + html_escape(user->email) +
                                                       ". You can return to Brisvale.</p>\n"));
}

}  // namespace

void add_page_routes(std::vector<Route>& routes) {
  routes.push_back({"GET", "/oauth/consent", consent});
  routes.push_back({"GET", "/api/auth/web/sign-in", sign_in_page});
  routes.push_back({"GET", "/api/auth/web/opening", opening_page});
}

}  // namespace devserver::detail
