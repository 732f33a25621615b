// SipHash-1-3 as the sentence embedding's token ids and its hash fallback use
// it; the hash itself lives in core (core/siphash.h). Pure; any thread.
#pragma once
#include "core/siphash.h"

namespace rag::siphash {

using core::siphash::hash_text;
using core::siphash::siphash13;

}  // namespace rag::siphash
