#include "mode_files/parser/detail/tess_data.h"

// The assembler copies the file into a read-only section at build time.
__asm__(
    ".section .rodata.bv_tessdata_eng,\"a\",@progbits\n"
    ".balign 16\n"
    ".global bv_tessdata_eng_begin\n"
    "bv_tessdata_eng_begin:\n"
    ".incbin \"" BRISVALE_TESSDATA_ENG
    "\"\n"
    ".global bv_tessdata_eng_end\n"
    "bv_tessdata_eng_end:\n"
    ".previous\n");

extern "C" const char bv_tessdata_eng_begin[];
extern "C" const char bv_tessdata_eng_end[];

namespace mode_files::parser::detail {

std::string_view english_trained_data() {
  return std::string_view(bv_tessdata_eng_begin,
                          static_cast<std::size_t>(bv_tessdata_eng_end - bv_tessdata_eng_begin));
}

}  // namespace mode_files::parser::detail
