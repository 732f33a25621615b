// Strict column reads for the mode-file records: a NULL or a value of another
// storage class than the field's is an error, as the records require.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace mode_files::storage::detail {

Result<std::string> text_at(const platform::sqlite::Statement& row, int column);
Result<std::optional<std::string>> optional_text_at(const platform::sqlite::Statement& row,
                                                    int column);
Result<std::int64_t> int_at(const platform::sqlite::Statement& row, int column);

// "{label}: {text}".
std::string labelled(std::string_view label, std::string_view text);

}  // namespace mode_files::storage::detail
