// The worst documents within the upload limits, each converted once by
// parse_to_text in a child process of its own: the time to the child's end, the
// child's peak resident memory (getrusage through wait4, which includes the
// programs the conversion ran and waited for, and the few MiB the child shares
// with this program) and the outcome. Goal for every
// case: under 30 s and under 256 MiB, and the outcome a clear refusal or a
// bounded text. A child that is still running after 180 s is killed and reported
// as such; each child may map at most 6 GiB, so a runaway reader fails there
// instead of taking the machine's memory.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "mode_files/parser/parse.h"
#include "mode_files/parser/pdf.h"
#include "ooxml/support/crafted_documents.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto child_time_limit = std::chrono::seconds(180);
constexpr rlim_t child_address_space = rlim_t{6} << 30;

const fs::path& folder() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("bv-bench-limits-" + std::to_string(::getpid()));
    fs::create_directories(p);
    std::atexit([] { std::filesystem::remove_all(folder()); });
    return p;
  }();
  return path;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  double seconds = 0;
  double peak_mib = 0;
  std::string text;
};

// Runs one conversion in a forked child. The child reports its outcome through
// a pipe; the parent reads it with a deadline and collects the child's usage.
Outcome convert_in_child(const fs::path& path, std::string_view mime) {
  int fds[2];
  if (::pipe(fds) != 0) return {.text = "pipe failed"};
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const rlimit space{child_address_space, child_address_space};
    ::setrlimit(RLIMIT_AS, &space);
    const auto text = mode_files::parser::parse_to_text(path, mime);
    const std::string report = text.has_value()
                                   ? "converted: " + std::to_string(text->size()) + " bytes"
                                   : "refused: " + text.error();
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        started + child_time_limit - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    report.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Outcome out;
  out.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  out.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  if (timed_out) {
    out.text = "still running after 180 s: killed";
  } else if (WIFSIGNALED(status)) {
    out.text = "crashed: signal " + std::to_string(WTERMSIG(status));
  } else if (report.empty()) {
    out.text = "ended without a result, exit status " + std::to_string(WEXITSTATUS(status));
  } else {
    out.text = report.substr(0, 160);
  }
  return out;
}

// Writes the case's file from a child process, so that the memory its making
// takes is never part of the process the conversions are forked from.
void make_file(const fs::path& path, const std::function<std::string()>& make) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    write_file(path, make());
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void run_case(benchmark::State& state, const std::string& file, std::string_view mime,
              const std::function<std::string()>& make) {
  const fs::path path = folder() / file;
  if (!fs::exists(path)) make_file(path, make);
  for (auto _ : state) {
    const Outcome outcome = convert_in_child(path, mime);
    state.SetIterationTime(outcome.seconds);
    state.counters["peak_MiB"] = outcome.peak_mib;
    state.counters["file_KiB"] = static_cast<double>(fs::file_size(path)) / 1024.0;
    state.SetLabel(outcome.text);
  }
}

namespace parser = mode_files::parser;

void register_cases() {
  using crafted::CellDisguise;
  struct Case {
    std::string name;
    std::string file;
    std::string_view mime;
    std::function<std::string()> make;
  };
  const Case cases[] = {
      {"docx_nested_in_paragraph_1M", "nested.docx", parser::mime_docx,
       [] { return crafted::zip(crafted::docx_nested_in_paragraph(1'000'000)); }},
      {"docx_nested_content_controls_1M", "controls.docx", parser::mime_docx,
       [] { return crafted::zip(crafted::docx_nested_content_controls(1'000'000)); }},
      {"pptx_nested_groups_1M", "groups.pptx", parser::mime_pptx,
       [] { return crafted::zip(crafted::pptx_nested_groups(1'000'000)); }},
      {"docx_padded_table_2000x25000", "padded.docx", parser::mime_docx,
       [] { return crafted::zip(crafted::docx_padded_table(2'000, 25'000)); }},
      {"csv_padded_10000x5000", "padded.csv", parser::mime_csv,
       [] { return crafted::csv_padded(10'000, 5'000); }},
      {"xlsx_single_quoted_corners_4000x4000", "quoted.xlsx", parser::mime_xlsx,
       [] {
         return crafted::zip(
             crafted::xlsx_disguised_corners(CellDisguise::single_quoted_reference, 4000, 4000));
       }},
      {"xlsx_prefixed_corners_4000x4000", "prefixed.xlsx", parser::mime_xlsx,
       [] {
         return crafted::zip(
             crafted::xlsx_disguised_corners(CellDisguise::namespace_prefix, 4000, 4000));
       }},
      {"xlsx_tab_spaced_corners_4000x4000", "tabbed.xlsx", parser::mime_xlsx,
       [] {
         return crafted::zip(
             crafted::xlsx_disguised_corners(CellDisguise::tab_before_attribute, 4000, 4000));
       }},
      {"xlsx_sheet_outside_worksheets_4000x4000", "outside.xlsx", parser::mime_xlsx,
       [] {
         return crafted::zip(
             crafted::xlsx_disguised_corners(CellDisguise::part_outside_worksheets, 4000, 4000));
       }},
      {"xlsx_unreferenced_corners_4000x4000", "unreferenced.xlsx", parser::mime_xlsx,
       [] {
         return crafted::zip(
             crafted::xlsx_disguised_corners(CellDisguise::no_reference, 4000, 4000));
       }},
      {"xlsx_shared_string_16MiB_x200", "fanout.xlsx", parser::mime_xlsx,
       [] { return crafted::zip(crafted::xlsx_shared_string_fanout(std::size_t{16} << 20, 200)); }},
      {"xlsx_dense_sheet_100000x20", "dense.xlsx", parser::mime_xlsx,
       [] { return crafted::zip(crafted::xlsx_dense_sheet(100'000, 20)); }},
      // Slow to lay out but within the extractor's heap: the steps run to
      // their time limits.
      {"pdf_scattered_glyphs_1000x150", "glyphs150.pdf", parser::mime_pdf,
       [] { return crafted::pdf_scattered_glyphs(1'000, 150); }},
      // Past the heap as well.
      {"pdf_scattered_glyphs_1000x330", "glyphs.pdf", parser::mime_pdf,
       [] { return crafted::pdf_scattered_glyphs(1'000, 330); }},
  };
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(
        ("BM_WorstDocument/" + c.name).c_str(),
        [c](benchmark::State& state) { run_case(state, c.file, c.mime, c.make); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  mode_files::parser::set_pdf_text_helper(BRISVALE_PDF_TEXT_HELPER);
  register_cases();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
