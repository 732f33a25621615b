// The text of an operating-system error as the file browser shows it: the
// system's description, then " (os error ", the number and ")", for example
// "No such file or directory (os error 2)". Pure; any thread.
#pragma once
#include <string>

namespace lumivar::files {

std::string os_error_text(int code);

}  // namespace lumivar::files
