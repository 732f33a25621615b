// PDF files written at test time: text pages in Helvetica, and "scanned" pages
// that hold nothing but a grey image (made from pdftoppm renderings of text
// pages), so the OCR step has real work.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pdf_fixture {

struct TextPage {
  std::vector<std::string> lines;
  double width = 612;
  double height = 792;
  double font_size = 14;
};

struct GrayImage {
  int width = 0;
  int height = 0;
  std::string pixels;  // width * height bytes, one per pixel
};

// A PDF of text pages.
std::string text_pdf(const std::vector<TextPage>& pages);
// A PDF whose pages each show one image over the whole page of the given size
// in points.
std::string image_pdf(const std::vector<GrayImage>& pages, double width, double height);

// Renders the pages of a PDF as grey images at `dpi` with pdftoppm.
std::vector<GrayImage> render_gray(const std::filesystem::path& pdf, int dpi);

}  // namespace pdf_fixture
