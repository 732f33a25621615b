// libFuzzer target for our own image readers (ICO, DDS, QOI, farbfeld, PNG). The
// first byte picks the reader, the rest is the file. Properties: no read past
// the input (AddressSanitizer), and a decoded image has sides within the
// limits and exactly four bytes per pixel.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "meeting_pi/documents/image_png_reader.h"
#include "meeting_pi/documents/small_readers.h"

namespace {

namespace docs = meeting_pi::documents;

void check(const Result<docs::Pixels>& decoded) {
  if (!decoded.has_value()) return;
  const docs::Pixels& image = *decoded;
  if (image.width == 0 || image.height == 0 || image.width > docs::max_image_side ||
      image.height > docs::max_image_side ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    std::fprintf(stderr, "decoded image breaks its limits: %ux%u, %zu bytes\n", image.width,
                 image.height, image.rgba.size());
    std::abort();
  }
}

// An embedded PNG entry of an icon: a 1x1 stand-in, so the icon path is walked.
Result<docs::Pixels> fake_png(docs::Bytes) { return docs::Pixels{1, 1, {0, 0, 0, 255}}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const docs::Bytes file(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      check(docs::read_ico(file, fake_png));
      break;
    case 1:
      check(docs::read_dds(file));
      break;
    case 2:
      check(docs::read_qoi(file));
      break;
    case 3:
      check(docs::read_farbfeld(file));
      break;
    default:
      if (auto png = docs::read_png_quick(file)) check(std::move(*png));
      break;
  }
  return 0;
}
