// The poppler extractors, all through our helper program brisvale-pdf-text
// (pdf_text/main.cpp) in a child process under a time limit: the text of the
// pages in reading order (as one text, or page by page), and the raw
// content-stream order with bullet glyphs at the start of a line written as
// Markdown list items.
#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "core/child_process.h"
#include "core/utf8.h"
#include "mode_files/parser/pdf.h"

namespace mode_files::parser {
namespace {

constexpr std::string_view helper_name = "brisvale-pdf-text";
// Far beyond the longest text any caller keeps (3,000,000 bytes).
constexpr std::size_t helper_output_cap = std::size_t{16} << 20;
constexpr std::size_t helper_error_cap = std::size_t{4} << 10;
// What ends each page of the page-by-page mode: a byte UTF-8 never holds.
constexpr char page_end = '\xff';

// The helper's standard output, and whether it went past the cap.
struct HelperOutput {
  std::string out;
  bool truncated = false;
};

struct HelperSlot {
  std::mutex mutex;
  std::filesystem::path program;  // guarded by mutex; empty: search
};

HelperSlot& helper_slot() {
  static auto* const slot = new HelperSlot();
  return *slot;
}

Result<HelperOutput> run_helper(const std::filesystem::path& path, std::string_view mode,
                                std::chrono::milliseconds time_limit) {
  const auto helper = pdf_text_helper();
  if (!helper) return error(fmt::format("the PDF text helper {} is not installed", helper_name));
  namespace cp = core::child_process;
  const auto outcome =
      cp::run(cp::Command{.program = helper->string(), .args = {std::string(mode), path.string()}},
              cp::RunOptions{.output_cap_bytes = helper_output_cap, .time_limit = time_limit});
  if (!outcome) {
    return error(fmt::format("the PDF text helper could not be started: {}", outcome.error().text));
  }
  if (outcome->timed_out) {
    return error(
        fmt::format("the text extraction was stopped after its {} ms", time_limit.count()));
  }
  if (!outcome->exit.success()) {
    const std::string reason(core::utf8::trim_white_space(
        core::utf8::to_valid(std::string_view(outcome->err).substr(0, helper_error_cap))));
    if (outcome->exit.code && !reason.empty()) return error(reason);
    return error(fmt::format("the text extraction ended with {}", outcome->exit.text()));
  }
  return HelperOutput{std::move(outcome->out), outcome->out_truncated()};
}

Result<std::string> helper_text(const std::filesystem::path& path, std::string_view layout,
                                std::chrono::milliseconds time_limit) {
  BV_ASSIGN_OR_RETURN(HelperOutput output, run_helper(path, layout, time_limit));
  if (output.truncated) {
    return error(fmt::format("the text is longer than {} bytes", helper_output_cap));
  }
  return core::utf8::to_valid(output.out);
}

bool starts_with_bullet(std::string_view line, std::size_t& skip) {
  for (const std::string_view bullet : {"\u2022 ", "\u25E6 ", "\u25AA ", "\u2023 ", "\u2043 "}) {
    if (line.starts_with(bullet)) {
      skip = bullet.size();
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> pdf_text_helper() {
  {
    HelperSlot& slot = helper_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.program.empty()) return slot.program;
  }
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  const std::filesystem::path candidate = exe.parent_path() / helper_name;
  if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  return std::nullopt;
}

void set_pdf_text_helper(std::filesystem::path program) {
  HelperSlot& slot = helper_slot();
  std::lock_guard lock(slot.mutex);
  slot.program = std::move(program);
}

Result<std::string> poppler_text(const std::filesystem::path& path,
                                 std::chrono::milliseconds time_limit) {
  return helper_text(path, "reading", time_limit);
}

Result<std::vector<std::string>> poppler_pages(const std::filesystem::path& path,
                                               std::chrono::milliseconds time_limit) {
  BV_ASSIGN_OR_RETURN(HelperOutput output, run_helper(path, "pages", time_limit));
  std::vector<std::string> pages;
  std::string_view rest = output.out;
  for (std::size_t end = rest.find(page_end); end != std::string_view::npos;
       end = rest.find(page_end)) {
    pages.push_back(core::utf8::to_valid(rest.substr(0, end)));
    rest.remove_prefix(end + 1);
  }
  // Past the cap the page being written is cut short and left out; a helper
  // that ended well wrote every page whole.
  if (!rest.empty() && !output.truncated) return error("the last page's text was cut short");
  return pages;
}

Result<std::string> poppler_markdown(const std::filesystem::path& path,
                                     std::chrono::milliseconds time_limit) {
  auto raw = helper_text(path, "raw", time_limit);
  if (!raw) return raw;
  std::string out;
  out.reserve(raw->size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(raw->find('\n', start), raw->size());
    std::string_view line = std::string_view(*raw).substr(start, end - start);
    const std::string_view trimmed = core::utf8::trim_start_white_space(line);
    std::size_t skip = 0;
    if (starts_with_bullet(trimmed, skip)) {
      out += "- ";
      out += trimmed.substr(skip);
    } else {
      out += line;
    }
    if (end == raw->size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace mode_files::parser
