// Which number formats show a number as a date or time, and which as an elapsed
// duration.
#pragma once
#include <cstdint>
#include <string_view>

namespace xlsx::detail {

enum class FormatKind { plain, date, duration };

// The kind of a built-in format id (0 to 163) that the workbook does not define.
FormatKind builtin_format_kind(std::uint32_t id);
// The kind of a format code ("yyyy-mm-dd", "[h]:mm:ss", "0.00").
FormatKind format_code_kind(std::string_view code);

}  // namespace xlsx::detail
