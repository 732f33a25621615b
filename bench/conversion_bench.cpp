// Document conversion: normalisation and the heading pass over 500 KB of mixed
// text (goal: at most 5 ms), decoding 1 MB of Windows-1252 and UTF-16, and the
// spreadsheet pre-check streaming a workbook whose sheet XML is 50 MB (goal: at
// most 250 ms, in constant memory: the check keeps four numbers, and the XML
// reader under it one 64 KiB piece and one tag, whatever the sheet's size).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mode_files/parser/normalize.h"
#include "mode_files/parser/sheet_check.h"
#include "mode_files/parser/text.h"

namespace {

std::string mixed_text(std::size_t bytes) {
  // The pieces mix capital and letter-spaced headings, a tab, trailing spaces, two- and three-byte
  // UTF-8, a run of blank lines and a CRLF ending, so the passes meet varied input.
  const std::string pieces[] = {"INTRODUCTION\n",
                                "The quarterly numbers\tmoved up.  ",
                                "caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve\n\n\n",
                                "C O N T E N T S\n",
                                "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x80\x80report\r\n",
                                "NOTE: read it.\n"};
  std::string out;
  // One round of the six pieces is 113 bytes, so 500,000 bytes take about 4,425 rounds. The last
  // piece may overshoot, and the resize cuts the excess.
  for (std::size_t i = 0; out.size() < bytes; ++i) out += pieces[i % std::size(pieces)];
  out.resize(bytes);
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  return out;
}

// Times both passes together. BM_Normalize500KB runs the first alone on the same text, so the
// difference is roughly the heading pass.
void BM_NormalizeAndHeadings500KB(benchmark::State& state) {
  const std::string text = mixed_text(500'000);
  for (auto _ : state) {
    auto normal = mode_files::parser::normalize_text(text);
    benchmark::DoNotOptimize(mode_files::parser::pdf_heading_pass(*normal));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 500'000);
}
BENCHMARK(BM_NormalizeAndHeadings500KB)->Unit(benchmark::kMillisecond);

void BM_Normalize500KB(benchmark::State& state) {
  const std::string text = mixed_text(500'000);
  for (auto _ : state) benchmark::DoNotOptimize(mode_files::parser::normalize_text(text));
}
BENCHMARK(BM_Normalize500KB)->Unit(benchmark::kMillisecond);

void BM_DecodeWindows1252_1MB(benchmark::State& state) {
  std::string bytes;
  // Every seventh byte, from the first, is 0xE9: an accented letter in Windows-1252, but followed
  // by 'a' it is not valid UTF-8.
  for (std::size_t i = 0; bytes.size() < 1'000'000; ++i) bytes += (i % 7 == 0) ? '\xE9' : 'a';
  for (auto _ : state) benchmark::DoNotOptimize(mode_files::parser::decode_text(bytes));
}
BENCHMARK(BM_DecodeWindows1252_1MB)->Unit(benchmark::kMillisecond);

void BM_DecodeUtf16_1MB(benchmark::State& state) {
  // Starts with the little-endian byte order mark. The explicit length of 4 below keeps the zero
  // bytes, which would otherwise end the literal after "a".
  std::string bytes = "\xFF\xFE";
  while (bytes.size() < 1'000'000) bytes += std::string("a\0\xE9\0", 4);
  for (auto _ : state) benchmark::DoNotOptimize(mode_files::parser::decode_text(bytes));
}
BENCHMARK(BM_DecodeUtf16_1MB)->Unit(benchmark::kMillisecond);

// A workbook whose one sheet is about 50 MB of XML, deflated.
class FiftyMegabyteSheet {
 public:
  FiftyMegabyteSheet() {
    path_ = std::filesystem::temp_directory_path() /
            ("bv-bench-sheet-" + std::to_string(::getpid()) + ".xlsx");
    xml_ = "<worksheet><sheetData>";
    for (int r = 1; xml_.size() < 50'000'000; ++r) {
      const std::string n = std::to_string(r);
      // Column A holds a shared-string index from 0 to 976, column B a plain number: row 5000 gets
      // 115 and 54997.
      xml_ += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 977) +
              "</v></c><c r=\"B" + n + "\"><v>" + std::to_string(r * 31 % 100'003) +
              "</v></c></row>";
    }
    xml_ += "</sheetData></worksheet>";
    int code = 0;
    zip_t* archive = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // The last argument 0 leaves the buffer with xml_, which must stay unchanged until zip_close
    // has read, compressed and written it.
    zip_source_t* source = zip_source_buffer(archive, xml_.data(), xml_.size(), 0);
    zip_file_add(archive, "xl/worksheets/sheet1.xml", source, 0);
    zip_close(archive);
  }
  ~FiftyMegabyteSheet() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string xml_;
};

void BM_CheckSheetSizes50MB(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the workbook is built once and removed at normal exit.
  static const FiftyMegabyteSheet sheet;
  for (auto _ : state) {
    const auto status = mode_files::parser::check_sheet_sizes(sheet.path());
    if (!status.has_value()) state.SkipWithError(status.error().c_str());
  }
  // The rate counts uncompressed XML, not the bytes of the smaller file on disk.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 50'000'000);
}
BENCHMARK(BM_CheckSheetSizes50MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
