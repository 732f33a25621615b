/*
 * Turns a PDF into text in two stages that meet in a temporary folder: pdftoppm writes one PNG per
 * page there, then a single engine reads them back in page order. One deadline, fixed on entry,
 * spans both stages. A failure before the page loop ends the call, whereas a page that cannot be
 * loaded or recognised is logged and skipped. Running out of time inside the loop is an error, and
 * the text gathered so far is dropped. Library objects and the folder are held by owners, so early
 * returns release them.
 */
#include "mode_files/parser/ocr.h"

#include <fmt/format.h>
#include <omp.h>
#include <stb_image.h>
#include <tesseract/capi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/child_process.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/parser/detail/heap_limit.h"
#include "mode_files/parser/detail/log_file.h"
#include "mode_files/parser/detail/tess_data.h"
#include "mode_files/parser/pdf.h"

namespace mode_files::parser {
namespace {

using Clock = std::chrono::steady_clock;
// 64 KiB (65536 bytes). The pages go to files, so the captured output serves only the error
// message.
constexpr std::size_t pdftoppm_error_cap = std::size_t{64} << 10;

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A private (0700) folder in the system's temporary folder, removed with
// everything in it when the owner goes, on every path.
class TempFolder {
 public:
  static Result<TempFolder> create() {
    // TMPDIR counts only when it is an absolute path; unset, empty or relative, it gives way to
    // /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : "/tmp");
    pattern += "/bv-ocr-XXXXXX";
    // mkdtemp replaces the X's in place, so from here on pattern holds the real folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
      return error(fmt::format("OCR: failed to create temp dir: {}", std::strerror(errno)));
    }
    return TempFolder(pattern);
  }
  // The source is left with an empty path, which its destructor takes as nothing to remove. A
  // plain move leaves a path's value unspecified, and the folder could then be deleted while its
  // new owner still uses it.
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// This and the next three deleters hand each object back to the library that allocated it; the
// returns and continues in the page loop rely on them. unique_ptr does not call a deleter for a
// null pointer.
struct EngineDeleter {
  void operator()(TessBaseAPI* api) const { TessBaseAPIDelete(api); }
};
struct MonitorDeleter {
  void operator()(ETEXT_DESC* monitor) const { TessMonitorDelete(monitor); }
};
struct TextDeleter {
  void operator()(char* text) const { TessDeleteText(text); }
};
struct PixelsDeleter {
  void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

Result<std::vector<std::filesystem::path>> page_images(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return error(fmt::format("OCR: failed to read temp dir: {}", ec.message()));
  std::vector<std::filesystem::path> pages;
  for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;  // an entry that cannot be read is skipped; the listing ends with it
    const auto& path = it->path();
    // An entry whose type cannot be read is left out, like one that is no regular PNG file.
    if (path.extension() == ".png" && it->is_regular_file(ec)) pages.push_back(path);
  }
  // Byte order of the paths: pdftoppm pads the page numbers to one width.
  std::sort(pages.begin(), pages.end());
  return pages;
}

Result<std::unique_ptr<TessBaseAPI, EngineDeleter>> english_engine() {
  std::unique_ptr<TessBaseAPI, EngineDeleter> api(TessBaseAPICreate());
  if (!api) return error("OCR: Tesseract init failed: the engine could not be created");
  // Warnings go to a file of the engine's choosing unless told otherwise.
  TessBaseAPISetVariable(api.get(), "debug_file", "/dev/null");
  // The model is handed over from memory with its size, so no tessdata folder has to exist on the
  // machine.
  const std::string_view data = detail::english_trained_data();
  const int rc = TessBaseAPIInit5(api.get(), data.data(), static_cast<int>(data.size()), "eng",
                                  tesseract::OEM_DEFAULT, nullptr, 0, nullptr, nullptr, 0, 0);
  if (rc != 0) return error(fmt::format("OCR: Tesseract init failed: init returned {}", rc));
  // Set after init, because the mode belongs to the initialised engine. A return of 0 means the
  // variable was not accepted, and going on would read pages in another mode.
  if (TessBaseAPISetVariable(api.get(), "tessedit_pageseg_mode", "6") == 0) {
    return error("OCR: failed to set PSM: the engine refused tessedit_pageseg_mode=6");
  }
  return api;
}

}  // namespace

// Only looks the program up and does not run it, which is why both byte counts in the log are a
// literal 0.
Status check_binary(std::string_view program) {
  logging::write("[parser][dependency] lookup_start binary={} locator={} os={}", program, "PATH",
                 detail::log_os);
  const auto found = core::child_process::find_program(program);
  logging::write(
      "[parser][dependency] lookup_complete binary={} status={} found={} stdout_bytes={} "
      "stderr_bytes={}",
      program, found ? "found" : "not_found", found.has_value(), 0, 0);
  if (!found) {
    return error(
        fmt::format("OCR requires '{}' (Poppler) to be installed and available on PATH (os={})",
                    program, detail::log_os));
  }
  return {};
}

Result<std::string> ocr_pdf(const std::filesystem::path& path,
                            std::chrono::milliseconds time_limit) {
  // Taken before the lookup and the rendering, so their time is charged to recognition: with a
  // limit of 60000 ms and 45000 ms spent so far, about 15000 ms remain for all pages together.
  const auto deadline = Clock::now() + time_limit;
  const std::string file = detail::log_file(path);
  BV_TRY(check_binary("pdftoppm"));
  // Must outlive the page loop, which loads the images from this folder.
  BV_ASSIGN_OR_RETURN(const TempFolder folder, TempFolder::create());

  logging::write("[parser][poppler] pdftoppm_start file={} dpi={} max_pages={}", file, ocr_dpi,
                 ocr_max_pages);
  const auto started = Clock::now();
  const auto rendered = core::child_process::run(
      detail::with_heap_limit(
          core::child_process::Command{.program = "pdftoppm",
                                       .args = {"-png", "-r", std::to_string(ocr_dpi), "-f", "1",
                                                "-l", std::to_string(ocr_max_pages), path.string(),
                                                (folder.path() / "page").string()}},
          child_heap_limit_bytes),
      core::child_process::RunOptions{.output_cap_bytes = pdftoppm_error_cap,
                                      .time_limit = time_limit});
  if (!rendered) {
    return error(fmt::format("OCR: failed to run pdftoppm: {}", rendered.error().text));
  }
  logging::write(
      "[parser][poppler] pdftoppm_exit file={} elapsed_ms={} status={} stdout_bytes={} "
      "stderr_bytes={}",
      file, elapsed_ms(started), rendered->exit.text(), rendered->out_bytes, rendered->err_bytes);
  // Tested before the exit status, so that a run which hit the limit is reported as a timeout and
  // not as a failed exit.
  if (rendered->timed_out) {
    return error(fmt::format("OCR: pdftoppm timed out after {} ms", time_limit.count()));
  }
  if (!rendered->exit.success()) {
    // The program's error output may hold any bytes, so it is made valid UTF-8 before it goes into
    // the message.
    return error(fmt::format("pdftoppm failed with {}: {}", rendered->exit.text(),
                             core::utf8::trim_white_space(core::utf8::to_valid(rendered->err))));
  }

  BV_ASSIGN_OR_RETURN(auto pages, page_images(folder.path()));
  if (pages.empty()) return error("OCR: pdftoppm produced no page images");
  // The -l argument already asks for no more pages than this; the clamp keeps the bound whatever
  // the folder holds.
  if (pages.size() > ocr_max_pages) {
    logging::write("[parser] OCR: clamping from {} pages to {}", pages.size(), ocr_max_pages);
    pages.resize(ocr_max_pages);
  }

  // The engine's OpenMP regions run on this thread alone: conversions already
  // run side by side on the blocking pool, and the engine asks for teams of
  // four at every step, whose barriers on a busy machine made recognition forty
  // times slower. No active parallel level leaves every region to its caller.
  omp_set_max_active_levels(0);
  BV_ASSIGN_OR_RETURN(const auto engine, english_engine());
  logging::write("[parser] OCR: rendering {} pages at {} DPI, running tesseract", pages.size(),
                 ocr_dpi);
  std::string text;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::size_t number = i + 1;
    // The cast cuts towards zero, so less than one millisecond left counts as none.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return error(fmt::format("OCR: time limit of {} ms reached before page {}",
                               time_limit.count(), number));
    }
    int width = 0, height = 0, channels = 0;
    // The last argument asks for three bytes per pixel whatever the PNG holds; channels receives
    // the file's own count and is not used.
    std::unique_ptr<unsigned char, PixelsDeleter> pixels(
        stbi_load(pages[i].c_str(), &width, &height, &channels, 3));
    if (!pixels) {
      logging::write("[parser] OCR: failed to load page {}: {}", number, stbi_failure_reason());
      continue;
    }
    // Keeps the row size width * 3 within int: the largest width let through, 357913941, gives
    // 1073741823.
    if (width <= 0 || height <= 0 || width > (1 << 30) / 3) {
      logging::write("[parser] OCR: tesseract set_image failed on page {}: {}x{} pixels", number,
                     width, height);
      continue;
    }
    // Rows are packed without padding: a page 2550 pixels wide has rows of 7650 bytes. The
    // resolution belongs to the current image, so it is set after the image and again for each
    // page.
    TessBaseAPISetImage(engine.get(), pixels.get(), width, height, 3, width * 3);
    TessBaseAPISetSourceResolution(engine.get(), ocr_dpi);
    std::unique_ptr<ETEXT_DESC, MonitorDeleter> monitor(TessMonitorCreate());
    // The page may use all the time left, not an equal share. The cap of 1 << 30 ms, about 12
    // days, makes the cast to int fit for very long limits.
    TessMonitorSetDeadlineMSecs(monitor.get(),
                                static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (TessBaseAPIRecognize(engine.get(), monitor.get()) != 0) {
      logging::write("[parser] OCR: tesseract failed on page {}: {}", number,
                     "recognition did not complete");
      continue;
    }
    // The clock is read again, so a page finished past the deadline ends the call and does not add
    // its text.
    if (Clock::now() >= deadline) {
      return error(
          fmt::format("OCR: time limit of {} ms reached on page {}", time_limit.count(), number));
    }
    std::unique_ptr<char, TextDeleter> page_text(TessBaseAPIGetUTF8Text(engine.get()));
    if (!page_text) {
      logging::write("[parser] OCR: tesseract failed on page {}: {}", number, "no text returned");
      continue;
    }
    // Written in front of a page's text, so skipped pages leave no extra blank lines.
    if (!text.empty()) text += "\n\n";
    text += core::utf8::to_valid(page_text.get());
  }
  // If all pages were skipped this is an empty string and still a success; only the log tells why.
  return text;
}

}  // namespace mode_files::parser
