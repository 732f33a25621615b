/*
 * Gathers one agent's state into a ConnectorStatus; the short overload supplies the system
 * environment.
 */
#include "lumivar/tool/status.h"

namespace lumivar {

ConnectorStatus ConnectorStatus::of(tool::Connector connector) {
  return of(connector, core::env::system_env());
}

ConnectorStatus ConnectorStatus::of(tool::Connector connector, const core::env::Env& env) {
  // Looked up once, so `installed` and the choice to ask for the sign-in state below cannot
  // disagree.
  const bool installed = tool::resolve(connector).has_value();
  return ConnectorStatus{
      .connector = connector,
      .name = std::string(tool::display_name(connector)),
      .installed = installed,
      .sign_in = installed ? tool::sign_in(connector, env) : tool::SignIn::signed_out,
      .login_stamp = tool::login_stamp(connector, env),
      .install_hint = std::string(tool::install_hint(connector)),
  };
}

}  // namespace lumivar
