// The probe's page work on a WebKitGTK webview. Main thread only; each answers
// once, later, on the main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace platform::dev_probe::detail {

// `view` is a WebKitWebView*. Runs the expression `script` in the page's main
// world; a promise is awaited. Answers the value's JSON text ("null" for undefined)
// or the page's exception text.
void evaluate(void* view, const std::string& script, std::function<void(Result<std::string>)> done);

// The webview's visible area as PNG bytes.
void snapshot(void* view, std::function<void(Result<std::vector<std::uint8_t>>)> done);

}  // namespace platform::dev_probe::detail
