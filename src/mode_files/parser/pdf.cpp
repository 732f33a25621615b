/*
 * Tries four ways to get text out of a PDF, one after another, and returns the first text that is
 * not blank. A step that throws, fails or yields only white space is logged, and the next one
 * starts from the file again, so nothing of an earlier step is carried over. pdftotext_extract is
 * the second step and can also be called alone. When OCR, the last step, brings nothing either,
 * the caller of parse_pdf gets one of two fixed texts, and the reasons stay in the log.
 */
#include "mode_files/parser/pdf.h"

#include <fmt/format.h>

#include "core/child_process.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/parser/detail/heap_limit.h"
#include "mode_files/parser/detail/log_file.h"
#include "mode_files/parser/normalize.h"
#include "mode_files/parser/ocr.h"

namespace mode_files::parser {
namespace {

constexpr std::string_view first_name = "poppler";
constexpr std::string_view second_name = "poppler-raw";
// pdftotext's text above this is far over the result limit anyway.
constexpr std::size_t pdftotext_output_cap = std::size_t{64} << 20;
constexpr std::size_t pdftotext_error_cap = std::size_t{64} << 10;

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a run cannot give a negative
// or inflated figure.
long long pdf_elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Text of white space alone counts as a failed step, which is what sends a scanned PDF without a
// text layer on towards OCR.
bool is_useful(const std::string& text) { return !core::utf8::is_blank(text); }

// Runs an in-process extractor; anything it throws is its failure.
struct Attempt {
  // Three outcomes stay apart: none, an error inside the Result, or text. Test them in that order,
  // since reading the Result of an attempt that threw is undefined.
  std::optional<Result<std::string>> result;  // none: it threw
};
Attempt attempt(const PdfExtractor& extractor, const std::filesystem::path& path) {
  try {
    return Attempt{extractor(path)};
  } catch (...) {
    return Attempt{};
  }
}

}  // namespace

Result<std::string> pdftotext_extract(const std::filesystem::path& path,
                                      std::chrono::milliseconds time_limit) {
  const std::string file = detail::log_file(path);
  logging::write("[parser][poppler] pdftotext_start file={} os={} arch={}", file, detail::log_os,
                 detail::log_arch);
  const auto started = Clock::now();
  const auto outcome = core::child_process::run(
      detail::with_heap_limit(
          core::child_process::Command{.program = "pdftotext", .args = {path.string(), "-"}},
          child_heap_limit_bytes),
      core::child_process::RunOptions{.output_cap_bytes = pdftotext_output_cap,
                                      .time_limit = time_limit});
  if (!outcome) {
    logging::write(
        "[parser][poppler] pdftotext_spawn_failed file={} elapsed_ms={} kind={} error={}", file,
        pdf_elapsed_ms(started), outcome.error().kind, outcome.error().text);
    return error(
        fmt::format("failed to run pdftotext: is poppler-utils installed? ({} (os error {}))",
                    outcome.error().text, outcome.error().code));
  }
  logging::write(
      "[parser][poppler] pdftotext_exit file={} elapsed_ms={} status={} stdout_bytes={} "
      "stderr_bytes={}",
      file, pdf_elapsed_ms(started), outcome->exit.text(), outcome->out_bytes, outcome->err_bytes);
  // Comes before the exit status, so that a run ended by the limit is reported as a timeout
  // whatever status it left behind.
  if (outcome->timed_out) {
    return error(fmt::format("pdftotext timed out after {} ms", time_limit.count()));
  }
  if (!outcome->exit.success()) {
    // Cut first and repaired second: a cut at 65,536 bytes may split a character, and to_valid
    // then mends the broken end.
    const std::string err = core::utf8::to_valid(outcome->err.substr(0, pdftotext_error_cap));
    return error(fmt::format("pdftotext exited with {}: {}", outcome->exit.text(),
                             core::utf8::trim_white_space(err)));
  }
  // A cut text is refused, not returned, because parse_pdf would take it for the whole document.
  // This also precedes the UTF-8 check: the cut may split a character, which would then be
  // reported as bad encoding.
  if (outcome->out_truncated()) {
    return error(fmt::format("pdftotext output exceeds {} bytes", pdftotext_output_cap));
  }
  if (const auto bad = core::utf8::first_invalid(outcome->out)) {
    return error(
        fmt::format("pdftotext output is not UTF-8: invalid UTF-8 sequence at byte {}", *bad));
  }
  return outcome->out;
}

Result<std::string> parse_pdf(const std::filesystem::path& path, const PdfOptions& options) {
  const std::string file = detail::log_file(path);

  const PdfExtractor reading = [&options](const std::filesystem::path& p) {
    return poppler_text(p, options.extractor_limit);
  };
  const PdfExtractor raw = [&options](const std::filesystem::path& p) {
    return poppler_markdown(p, options.extractor_limit);
  };
  const Attempt first = attempt(options.first_extractor ? options.first_extractor : reading, path);
  if (!first.result) {
    logging::write("[parser] {} panicked on {}, trying pdftotext", first_name, file);
  } else if (!first.result->has_value()) {
    logging::write("[parser] {} error on {}: {}, trying pdftotext", first_name, file,
                   first.result->error());
  } else if (!is_useful(**first.result)) {
    logging::write("[parser] {} returned 0 useful chars from {}, trying pdftotext", first_name,
                   file);
  } else {
    logging::write("[parser] {} returned {} chars from {}", first_name, (*first.result)->size(),
                   file);
    return **first.result;
  }

  const auto cli = pdftotext_extract(path, options.pdftotext_limit);
  if (!cli) {
    logging::write("[parser] pdftotext failed on {}: {}, trying {}", file, cli.error(),
                   second_name);
  } else if (!is_useful(*cli)) {
    logging::write("[parser] pdftotext returned 0 useful chars from {}, trying {}", file,
                   second_name);
  } else {
    logging::write("[parser] pdftotext returned {} chars from {}", cli->size(), file);
    return *cli;
  }

  const Attempt second = attempt(options.second_extractor ? options.second_extractor : raw, path);
  if (!second.result) {
    logging::write("[parser] {} failed on {}: {}, trying OCR", second_name, file,
                   "the extractor crashed");
  } else if (!second.result->has_value()) {
    logging::write("[parser] {} failed on {}: {}, trying OCR", second_name, file,
                   second.result->error());
  } else if (!is_useful(**second.result)) {
    logging::write("[parser] {} returned 0 useful chars from {}, trying OCR", second_name, file);
  } else {
    logging::write("[parser] {} returned {} chars from {}", second_name, (*second.result)->size(),
                   file);
    return **second.result;
  }

  // With the default limits the three earlier steps can use 10 s each and OCR 600 s, so a call may
  // take about 630 s.
  const auto ocr = ocr_pdf(path, options.ocr_limit);
  if (!ocr) {
    logging::write("[parser] OCR failed on {}: {}", file, ocr.error());
    return error(std::string(unreadable_pdf_error));
  }
  // OCR ran but found nothing, so the user gets a different text from that of a failed OCR.
  if (!is_useful(*ocr)) return error(std::string(no_text_error));
  logging::write("[parser] OCR returned {} chars from {}", ocr->size(), file);
  return *ocr;
}

}  // namespace mode_files::parser
