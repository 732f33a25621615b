// Device names as the logs write them: owner names removed. "John's AirPods"
// becomes "[name]'s AirPods"; a name without a possessive stays as it is. Pure
// function, any thread.
#pragma once
#include <string>
#include <string_view>

namespace speaker::audio_diag {

// Each blank-separated word ending in 's, 'S, ’s or ’S after at least one
// character keeps its leading characters up to the first letter or digit, then
// "[name]" and the suffix; the result is cut to 80 characters followed by "…".
// Letters and digits: ASCII ones, and every character beyond ASCII other than
// the punctuation and symbol blocks (Latin-1 symbols, General Punctuation, CJK
// symbols), which stands in for the Unicode categories.
std::string redact_device_name(std::string_view name);

}  // namespace speaker::audio_diag
