// The screens a folder file passes before its text joins a snapshot: its path
// (hidden or parent components, control characters, absolute paths, key and
// certificate files, names that speak of credentials, secrets, private data or
// tokens, and folders named keys, secret, secrets or credentials) and its text
// (private-key blocks, cloud and service credentials by their published fixed
// prefixes, in any letter case). Pure.
#pragma once
#include <string_view>

namespace mode_files::source_snapshot {

// Whether a folder file's relative path may be read at all.
bool path_passes_screen(std::string_view relative_path);

// Whether the text looks like it holds a secret; letter case makes no
// difference.
bool looks_like_secret(std::string_view text);

// Whether an extension (lower case, no dot) names a document that is converted
// rather than read: pdf, csv, docx, xlsx, pptx (exactly).
bool is_document_ext(std::string_view extension);

}  // namespace mode_files::source_snapshot
