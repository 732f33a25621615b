// What the context send reaches outside its own module: the screenshot of the
// screen the calling window is on (the screen-capture module's
// capture_to_base64) and the text of a mode's sources and documents (the
// mode-files module's compose_document, its full text). Start-up installs both;
// tests install stand-ins through the same call.
//
// Until installed, the defaults answer errors ("screen capture is not
// available", "mode documents are not available"), which the send logs and
// goes on without: the message is then typed without that part.
//
// Threads: install_send_links() and send_links() may be called from any
// thread; send_links() hands out a copy, so an install never changes links
// already in use. The
// capture runs as a task of the async runtime; the sources function blocks and
// is called on the blocking pool.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "ipc/command.h"

namespace lumivar {

// A screenshot as base64 image text, or the capture's error text.
using CaptureScreen =
    std::function<boost::asio::awaitable<Result<std::string>>(ipc::CallingWindow caller)>;
// The mode's sources (the full text of its composed documents), or an error text.
using ComposeSources = std::function<Result<std::string>(std::string_view mode_id)>;

struct SendLinks {
  CaptureScreen capture;
  ComposeSources compose_sources;
};

// Every member at its default.
SendLinks default_send_links();
// Replaces the process's links; members left empty take their defaults.
void install_send_links(SendLinks links);
// A copy of the process's links.
SendLinks send_links();

}  // namespace lumivar
