// brisvale-pdf-text: the text of a PDF through poppler, in a process of its
// own, so that the application can stop a document whose text layout would
// take minutes or gigabytes (scattered glyphs make poppler's reading-order
// analysis quadratic) without a thread of its own being held. The caller
// (mode_files::parser::poppler_text and poppler_markdown) runs it with a time
// limit and reads its standard output, and so does the Meeting Pi worker's
// page-by-page reading (mode_files::parser::poppler_pages); the program limits
// its own heap and leaves no core dump.
//
//   brisvale-pdf-text reading|raw|pages FILE
//
// Standard output: the pages' text in UTF-8 (ill-formed sequences repaired).
// reading and raw: in reading order or in the content's raw order, pages
// separated by a blank line, a page that cannot be made left out. pages: in
// reading order, each page's text followed by the byte 0xFF (which UTF-8 never
// holds), written page by page; a page that cannot be made fails the run. Exit
// status 0; 2 bad arguments; 3 the document cannot be opened; 4 it is
// password-protected; 5 out of memory; 6 any other failure. Standard error
// holds the reason in one line.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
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

constexpr char usage[] = "usage: brisvale-pdf-text reading|raw|pages FILE";
constexpr char page_end = '\xff';

std::string page_text(const poppler::page& page, poppler::page::text_layout_enum layout) {
  const poppler::byte_array bytes = page.text(poppler::rectf(), layout).to_utf8();
  return core::utf8::to_valid(std::string_view(bytes.data(), bytes.size()));
}

int extract(const poppler::document& doc, poppler::page::text_layout_enum layout) {
  std::string out;
  const int pages = doc.pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc.create_page(i));
    if (!page) continue;
    if (i > 0) out += "\n\n";
    out += page_text(*page, layout);
  }
  return write_all(out) ? 0 : fail(6, "the text could not be written");
}

// Each page on its way as soon as it is laid out, so that only one page's text
// is held at a time.
int extract_pages(const poppler::document& doc) {
  const int pages = doc.pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc.create_page(i));
    if (!page) return fail(6, "a page could not be read");
    std::string text = page_text(*page, poppler::page::non_raw_non_physical_layout);
    text += page_end;
    if (!write_all(text)) return fail(6, "the text could not be written");
  }
  return 0;
}

int run(const char* file, std::string_view mode) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file));
  if (!doc) return fail(3, "the document could not be opened");
  if (doc->is_locked()) return fail(4, "the document is password-protected");
  if (mode == "pages") return extract_pages(*doc);
  return extract(*doc, mode == "raw" ? poppler::page::raw_order_layout
                                     : poppler::page::non_raw_non_physical_layout);
}

}  // namespace

int main(int argc, char** argv) {
  limit(RLIMIT_DATA, memory_limit_bytes);
  limit(RLIMIT_CORE, 0);
  if (argc != 3) return fail(2, usage);
  const std::string_view mode = argv[1];
  if (mode != "reading" && mode != "raw" && mode != "pages") return fail(2, usage);
  // poppler prints its complaints about damaged files on standard error; the
  // caller reports failures through its own lines.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  try {
    return run(argv[2], mode);
  } catch (const std::bad_alloc&) {
    return fail(5, "the text extraction ran out of memory");
  } catch (...) {
    return fail(6, "the text extraction failed");
  }
}
