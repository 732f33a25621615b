// One agent program's state as the interface shows it: installed or not, how
// to install it, whether it is signed in, and when its sign-in files last
// changed (so the interface notices a sign-in finished in a tab).
//
// Threads: any; of() may run the program and a key test (sign_in(),
// lumivar/tool/sign_in.h): blocking pool or background threads only.
#pragma once
#include <cstdint>
#include <string>

#include "core/env.h"
#include "core/json.h"
#include "lumivar/tool/connector.h"
#include "lumivar/tool/sign_in.h"

namespace lumivar {

struct ConnectorStatus {
  tool::Connector connector;
  std::string name;  // the display name
  bool installed = false;
  tool::SignIn sign_in = tool::SignIn::unknown;
  std::int64_t login_stamp = 0;  // Unix milliseconds; 0 when no sign-in file exists
  std::string install_hint;

  // installed: found on the tabs' PATH; sign_in: tool::sign_in() when
  // installed (signed out otherwise, without running anything); login_stamp:
  // also when not installed.
  static ConnectorStatus of(tool::Connector connector);
  static ConnectorStatus of(tool::Connector connector, const core::env::Env& env);
};

constexpr auto json_record(core::json::Tag<ConnectorStatus>) {
  using core::json::field;
  return core::json::record<ConnectorStatus>(
      "ConnectorStatus", field<&ConnectorStatus::connector>("connector"),
      field<&ConnectorStatus::name>("name"), field<&ConnectorStatus::installed>("installed"),
      field<&ConnectorStatus::sign_in>("signIn"),
      field<&ConnectorStatus::login_stamp>("loginStamp"),
      field<&ConnectorStatus::install_hint>("installHint"));
}

}  // namespace lumivar
