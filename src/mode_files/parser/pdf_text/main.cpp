// brisvale-pdf-text: the text of a PDF through poppler, in a process of its
// own, so that the application can stop a document whose text layout would
// take minutes or gigabytes (scattered glyphs make poppler's reading-order
// analysis quadratic) without a thread of its own being held. The caller
// (mode_files::parser::poppler_text and poppler_markdown) runs it with a time
// limit and reads its standard output; the program limits its own heap and
// leaves no core dump.
//
//   brisvale-pdf-text reading|raw FILE
//
// Standard output: the pages' text in UTF-8 (ill-formed sequences repaired),
// in reading order or in the content's raw order, pages separated by a blank
// line. Exit status 0; 2 bad arguments; 3 the document cannot be opened; 4 it
// is password-protected; 5 out of memory; 6 any other failure. Standard error
// holds the reason in one line.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace {

// The heap this process may take: a page of ordinary text needs a few
// megabytes; poppler keeps about a kilobyte per glyph of the page it lays out.
constexpr rlim_t memory_limit_bytes = rlim_t{192} << 20;

int fail(int status, const char* reason) {
  std::fprintf(stderr, "%s\n", reason);
  return status;
}

void limit(int resource, rlim_t value) {
  const rlimit limits{value, value};
  ::setrlimit(resource, &limits);
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int extract(const char* file, poppler::page::text_layout_enum layout) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file));
  if (!doc) return fail(3, "the document could not be opened");
  if (doc->is_locked()) return fail(4, "the document is password-protected");
  std::string out;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const poppler::byte_array bytes = page->text(poppler::rectf(), layout).to_utf8();
    if (i > 0) out += "\n\n";
    out.append(bytes.begin(), bytes.end());
  }
  return write_all(core::utf8::to_valid(out)) ? 0 : fail(6, "the text could not be written");
}

}  // namespace

int main(int argc, char** argv) {
  limit(RLIMIT_DATA, memory_limit_bytes);
  limit(RLIMIT_CORE, 0);
  if (argc != 3) return fail(2, "usage: brisvale-pdf-text reading|raw FILE");
  poppler::page::text_layout_enum layout;
  if (std::strcmp(argv[1], "reading") == 0) {
    layout = poppler::page::non_raw_non_physical_layout;
  } else if (std::strcmp(argv[1], "raw") == 0) {
    layout = poppler::page::raw_order_layout;
  } else {
    return fail(2, "usage: brisvale-pdf-text reading|raw FILE");
  }
  // poppler prints its complaints about damaged files on standard error; the
  // caller reports failures through its own lines.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  try {
    return extract(argv[2], layout);
  } catch (const std::bad_alloc&) {
    return fail(5, "the text extraction ran out of memory");
  } catch (...) {
    return fail(6, "the text extraction failed");
  }
}
