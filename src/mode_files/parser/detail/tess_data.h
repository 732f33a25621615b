// The English trained data of the OCR engine, built into the library.
#pragma once
#include <string_view>

namespace mode_files::parser::detail {

std::string_view english_trained_data();

}  // namespace mode_files::parser::detail
