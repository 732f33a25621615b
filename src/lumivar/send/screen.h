// Reading an agent program's screen: the tab's recent output normalised so that
// fixed phrases are found whatever the layout, colours and spacing, and the
// checks that tell whether the program waits for the user in its tab (a trust
// question or a sign-in), asks for a permission, or is busy working.
//
// Pure functions over text, and checks that read a tab's recent output once
// (no lock held beyond that read): any thread, no blocking, nothing fails.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lumivar/term/session.h"

namespace lumivar {

inline constexpr std::string_view trust_text =
    "Answer the trust question in the tab, then send again.";
inline constexpr std::string_view sign_in_text =
    "Sign in to the agent in its tab, then send again.";
inline constexpr std::string_view permission_text =
    "The agent is asking for your permission in its tab. Answer it there, then send again.";

// Output read by the trust and sign-in check, by the permission check and by
// the send's busy check; compacted text searched by the latter two.
inline constexpr std::size_t user_wait_bytes = 800;
inline constexpr std::size_t screen_bytes = 4000;
inline constexpr std::size_t screen_window_bytes = 600;

// `text` without white space, control characters and escape sequences (CSI up
// to its final byte, OSC up to BEL or ESC "\", any other ESC pair; one cut off
// by the end of the text ends there), in full Unicode lower case. Ill-formed
// UTF-8 counts as U+FFFD.
std::string compact_screen(std::string_view text);

// The last 600 bytes of the compacted `text`, starting at a character boundary
// (a shorter compacted text whole).
std::string screen_window(std::string_view text);

// The trust message when the lower-cased text holds "trust this folder" or "do
// you trust", else the sign-in message for "sign in with chatgpt", "device
// code" or "run /login"; else none. Given the last 800 bytes of output.
std::optional<std::string> waiting_on_user(std::string_view recent);
// Reads the tab's last 800 bytes of output.
std::optional<std::string> waiting_on_user(const term::Session& tab);

// The permission message when the screen window of the text holds both
// "doyouwant" and "1.yes"; else none. Given the last 4000 bytes of output.
std::optional<std::string> pending_choice(std::string_view recent);
// Reads the tab's last 4000 bytes of output.
std::optional<std::string> pending_choice(const term::Session& tab);

// Whether the screen window of `screen` holds "esctointerrupt".
bool agent_busy(std::string_view screen);

}  // namespace lumivar
