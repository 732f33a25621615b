// Build-time generator of the embedded interface bundle.
//
//   embed_bundle --dist <folder> --out <folder> [--quality 0..11] [--jobs N]
//
// Compresses every regular file below --dist as one Brotli stream each and writes,
// into --out:
//   bundle.bin                        the streams back to back (pulled into the
//                                     executable by an assembler file's .incbin)
//   app_context/bundle_table.inc      constexpr tables: bundle paths sorted bytewise
//                                     with offset and sizes, the script-file digests,
//                                     and the inline-script digests of HTML documents
//   cache/                            compressed streams by content digest, so an
//                                     unchanged file is never compressed again
// A file is rewritten only when its content changes, so an unchanged interface
// recompiles nothing. Exit status 0 on success, 1 on any failure (told on stderr).
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Options {
  fs::path dist;
  fs::path out;
  int quality = 11;
  unsigned jobs = 0;  // 0: one per core
};

struct File {
  std::string path;  // "/" + the path below dist, '/'-separated
  fs::path source;
  Bytes raw;
  Bytes stored;
  std::string sha256_hex;
  std::string sha256_base64;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "embed_bundle: " << message << "\n";
  std::exit(1);
}

std::optional<Bytes> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Writes `bytes` to `path` unless it already holds exactly them (keeps the time
// stamp, so nothing downstream rebuilds). Writes a sibling and renames it over.
void write_if_changed(const fs::path& path, std::string_view bytes) {
  if (const auto old = read_file(path);
      old && old->size() == bytes.size() &&
      std::equal(old->begin(), old->end(), bytes.begin(),
                 [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return;
  }
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, path, ec);
  if (ec) fail("cannot rename " + temporary.string() + ": " + ec.message());
}

std::string_view as_chars(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes sha256(std::string_view data) {
  Bytes digest(32);
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    fail("SHA-256 failed");
  }
  return digest;
}

std::string hex(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string base64(const Bytes& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// The CSP source that admits a script with exactly these bytes.
std::string digest_source(std::string_view bytes) {
  return "'sha256-" + base64(sha256(bytes)) + "'";
}

Bytes compress(const Bytes& raw, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;  // only for inputs too large to bound
  Bytes out(size);
  if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                            raw.data(), &size, out.data()) != BROTLI_TRUE) {
    fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The bodies of the document's inline <script> elements (those without a src
// attribute), byte for byte as the browser hashes them.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  const std::string folded = lower(html);
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const std::size_t name_end = at + 7;
    const char after = name_end < folded.size() ? folded[name_end] : '>';
    if (after != '>' && after != '/' && !std::isspace(static_cast<unsigned char>(after))) {
      at = name_end;
      continue;
    }
    const std::size_t tag_end = folded.find('>', name_end);
    if (tag_end == std::string::npos) break;
    const std::string_view attributes =
        std::string_view(folded).substr(name_end, tag_end - name_end);
    bool has_src = false;
    for (std::size_t s = attributes.find("src"); s != std::string_view::npos;
         s = attributes.find("src", s + 1)) {
      const bool starts = s == 0 || std::isspace(static_cast<unsigned char>(attributes[s - 1]));
      std::size_t e = s + 3;
      while (e < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[e]))) ++e;
      if (starts && e < attributes.size() && attributes[e] == '=') has_src = true;
    }
    const std::size_t body = tag_end + 1;
    const std::size_t close = folded.find("</script", body);
    if (close == std::string::npos) break;
    if (!has_src) out.push_back(html.substr(body, close - body));
    at = close + 8;
  }
  return out;
}

// A C++ string literal for `text`: octal escapes for anything unusual, which
// (unlike \x) never swallow the characters that follow.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || u < 0x20 || u >= 0x7f || c == '?') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) fail("missing value after " + std::string(flag));
    const std::string value = argv[++i];
    if (flag == "--dist") {
      options.dist = value;
    } else if (flag == "--out") {
      options.out = value;
    } else if (flag == "--quality") {
      options.quality = std::atoi(value.c_str());
    } else if (flag == "--jobs") {
      options.jobs = static_cast<unsigned>(std::atoi(value.c_str()));
    } else {
      fail("unknown argument " + std::string(flag));
    }
  }
  if (options.dist.empty() || options.out.empty()) fail("usage: --dist <folder> --out <folder>");
  if (options.quality < BROTLI_MIN_QUALITY || options.quality > BROTLI_MAX_QUALITY)
    fail("--quality must be 0..11");
  return options;
}

std::vector<File> collect(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec))
    fail(dist.string() + " is not a folder (build the interface first)");
  std::vector<File> files;
  for (fs::recursive_directory_iterator it(dist, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    File file;
    file.source = it->path();
    file.path = "/" + fs::relative(it->path(), dist).generic_string();
    files.push_back(std::move(file));
  }
  if (ec) fail("cannot list " + dist.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

// Compresses what the cache lacks, on `jobs` threads.
void compress_all(std::vector<File>& files, const fs::path& cache, int quality, unsigned jobs) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::string failure;  // guarded by failure_mutex
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      File& file = files[i];
      const fs::path cached = cache / (file.sha256_hex + ".q" + std::to_string(quality) + ".br");
      if (auto hit = read_file(cached)) {
        file.stored = std::move(*hit);
        continue;
      }
      file.stored = compress(file.raw, quality);
      std::error_code ec;
      const fs::path temporary = cached.string() + ".tmp" + std::to_string(i);
      {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(as_chars(file.stored).data(), static_cast<std::streamsize>(file.stored.size()));
        if (!out) {
          std::lock_guard lock(failure_mutex);
          failure = "cannot write " + temporary.string();
          return;
        }
      }
      fs::rename(temporary, cached, ec);
    }
  };
  if (jobs == 0) jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  jobs = std::min<unsigned>(jobs, static_cast<unsigned>(std::max<std::size_t>(files.size(), 1)));
  std::vector<std::thread> threads;
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (!failure.empty()) fail(failure);
}

// Removes cached streams that no file of this bundle uses any more.
void prune_cache(const fs::path& cache, const std::set<std::string>& used) {
  std::error_code ec;
  for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
    if (!used.contains(it->path().filename().string())) fs::remove(it->path(), ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::vector<File> files = collect(options.dist);
  if (files.empty()) fail(options.dist.string() + " holds no files");

  for (File& file : files) {
    auto raw = read_file(file.source);
    if (!raw) fail("cannot read " + file.source.string());
    file.raw = std::move(*raw);
    const Bytes digest = sha256(as_chars(file.raw));
    file.sha256_hex = hex(digest);
    file.sha256_base64 = base64(digest);
  }

  const fs::path cache = options.out / "cache";
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) fail("cannot create " + cache.string() + ": " + ec.message());
  compress_all(files, cache, options.quality, options.jobs);
  std::set<std::string> used;
  for (const File& file : files)
    used.insert(file.sha256_hex + ".q" + std::to_string(options.quality) + ".br");
  prune_cache(cache, used);

  std::string blob;
  std::ostringstream records;
  std::ostringstream script_digests;
  std::ostringstream inline_digests;
  std::size_t script_count = 0;
  std::size_t inline_count = 0;
  std::size_t raw_total = 0;
  for (const File& file : files) {
    records << "    {" << literal(file.path) << ", " << blob.size() << "u, " << file.stored.size()
            << "u, " << file.raw.size() << "u},\n";
    blob += as_chars(file.stored);
    raw_total += file.raw.size();
    const std::string name = lower(file.path);
    if (ends_with(name, ".js") || ends_with(name, ".mjs")) {
      script_digests << "    " << literal("'sha256-" + file.sha256_base64 + "'") << ",\n";
      ++script_count;
    }
    if (ends_with(name, ".html")) {
      for (std::string_view script : inline_scripts(as_chars(file.raw))) {
        inline_digests << "    {" << literal(file.path) << ", " << literal(digest_source(script))
                       << "},\n";
        ++inline_count;
      }
    }
  }
  const std::string blob_digest = hex(sha256(blob));

  std::ostringstream table;
  table << "// Generated by tools/embed_bundle from the interface build; do not edit.\n"
        << "// Bundle digest " << blob_digest << ", " << files.size() << " files, " << blob.size()
        << " bytes stored, " << raw_total << " bytes raw.\n"
        << "inline constexpr std::size_t bundle_blob_size = " << blob.size() << "u;\n"
        << "inline constexpr std::array<BundleRecord, " << files.size() << "> bundle_records{{\n"
        << records.str() << "}};\n"
        << "inline constexpr std::array<std::string_view, " << script_count
        << "> bundle_script_digests{{\n"
        << script_digests.str() << "}};\n"
        << "inline constexpr std::array<InlineScriptDigest, " << inline_count
        << "> bundle_inline_script_digests{{\n"
        << inline_digests.str() << "}};\n";

  write_if_changed(options.out / "bundle.bin", blob);
  write_if_changed(options.out / "app_context" / "bundle_table.inc", table.str());
  std::cout << "embed_bundle: " << files.size() << " files, " << raw_total << " bytes raw, "
            << blob.size() << " bytes stored\n";
  return 0;
}
