/*
 * Opens ZIP archives through libzip and hands out their entries inflated, with the bytes handed
 * out counted against limits. Both open functions build an Impl that owns the archive, or work out
 * which user text explains the failure. All reading goes through stream(): read() by name looks up
 * the index, read() by index collects the pieces, and stream() picks ISA-L for plain deflate
 * entries and libzip for the rest. Either way a piece is charged to Caps before the sink sees it.
 * The total in Impl lasts as long as the package, so reading an entry twice counts twice.
 */
#include "ooxml/package.h"

#include <fmt/format.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ooxml {

// Owns the libzip handle; the destructor discards instead of closing, as there are no changes to
// write back.
struct Package::Impl {
  zip_t* archive = nullptr;
  Limits limits;
  std::uint64_t archive_bytes = 0;   // the archive's own size: no entry is stored larger
  std::uint64_t inflated_total = 0;  // bytes inflated from this package so far

  ~Impl() {
    if (archive != nullptr) zip_discard(archive);
  }
};

namespace {

// The first bytes of a Compound File (OLE2): the container of the older binary
// formats (.doc, .xls, .ppt) and of password-protected .docx, .xlsx and .pptx
// files, whose encrypted package is its stream "EncryptedPackage".
constexpr std::string_view compound_file_magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// "EncryptedPackage" as a directory entry names it, in UTF-16LE.
constexpr std::string_view encrypted_package_name =
    std::string_view("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);

// Why a file that is no ZIP archive cannot be read, in the user's words.
std::string not_a_package_text(bool compound_file, bool encrypted) {
  // An encrypted file is a compound file too, so this test has to come first.
  if (encrypted) return std::string(package_encrypted_error);
  if (compound_file) return std::string(package_legacy_format_error);
  return std::string(package_damaged_error);
}

// Whether the bytes hold the encrypted package's name (the directory of a
// compound file may lie anywhere in it). `carry` keeps the tail of the last
// piece, so a name split across pieces is found.
class EncryptedPackageScan {
 public:
  // Searches the kept tail together with the new piece, then keeps the last 32 bytes, the length
  // of the name. If one piece ends with 20 bytes of the name and the next begins with the other
  // 12, both halves meet in `carry_`. Memory stays at about one piece plus that tail.
  void feed(std::string_view piece) {
    if (found_) return;
    carry_.append(piece);
    if (carry_.find(encrypted_package_name) != std::string::npos) found_ = true;
    if (carry_.size() > encrypted_package_name.size()) {
      carry_.erase(0, carry_.size() - encrypted_package_name.size());
    }
  }
  bool found() const { return found_; }

 private:
  std::string carry_;
  bool found_ = false;
};

// Runs after libzip has refused the file. `encrypted` is written just when the magic matches, so
// the caller must initialise it. The rest of the file is read in 64 KiB pieces until the name
// turns up; a file that cannot be opened or is shorter than 8 bytes counts as no compound file.
bool file_starts_with_compound_magic(const std::filesystem::path& path, bool& encrypted) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return false;
  char head[8];
  const bool magic = std::fread(head, 1, sizeof head, file) == sizeof head &&
                     std::string_view(head, sizeof head) == compound_file_magic;
  if (magic) {
    EncryptedPackageScan scan;
    std::vector<char> buffer(std::size_t{1} << 16);
    for (std::size_t n;
         !scan.found() && (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
      scan.feed(std::string_view(buffer.data(), n));
    }
    encrypted = scan.found();
  }
  std::fclose(file);
  return magic;
}

std::string size_text(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0) {
    return fmt::format("{} MiB", bytes >> 20);
  }
  return fmt::format("{} bytes", bytes);
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

Package::Package(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to destroy it. A moved-from Package
// holds a null `impl_`, which the methods dereference, so it may just be destroyed or assigned to.
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Result<Package> Package::open(const std::filesystem::path& path, const Limits& limits) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    bool encrypted = false;
    const bool compound = file_starts_with_compound_magic(path, encrypted);
    return error(not_a_package_text(compound, encrypted));
  }
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  impl->limits = limits;
  // A size that could not be read becomes 0, which stream() takes as unknown.
  impl->archive_bytes = ec ? 0 : size;
  return Package(std::move(impl));
}

Result<Package> Package::open_memory(std::string_view bytes, const Limits& limits) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (source == nullptr) {
    zip_error_fini(&err);
    return error(std::string(package_damaged_error));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
  if (archive == nullptr) {
    // zip_open_from_source takes over the source when it succeeds; after a failure it is still
    // ours to free.
    zip_source_free(source);
    zip_error_fini(&err);
    const bool compound = bytes.starts_with(compound_file_magic);
    return error(not_a_package_text(
        compound, compound && bytes.find(encrypted_package_name) != std::string_view::npos));
  }
  zip_error_fini(&err);
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  impl->limits = limits;
  impl->archive_bytes = bytes.size();
  return Package(std::move(impl));
}

std::size_t Package::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::optional<std::string> Package::entry_name(std::size_t index) const {
  const char* name = zip_get_name(impl_->archive, index, ZIP_FL_ENC_GUESS);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

std::optional<std::size_t> Package::find(std::string_view name) const {
  const std::string key(name);
  const zip_int64_t index = zip_name_locate(impl_->archive, key.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

namespace {

// Counts inflated bytes against the caps; the error names the cap passed.
class Caps {
 public:
  Caps(const Limits& limits, std::uint64_t& total, std::uint64_t stored)
      : limits_(limits), total_(total), stored_(stored) {}

  // Charges the bytes first and then tests, so a byte limit may be reached exactly and fails one
  // byte later.
  Status add(std::uint64_t got) {
    inflated_ += got;
    total_ += got;
    if (inflated_ > limits_.max_entry_bytes) {
      return error(
          fmt::format("the file is too large to read: one of its parts unpacks to more "
                      "than {}",
                      size_text(limits_.max_entry_bytes)));
    }
    // Whole-number division: with 10000 stored bytes and a ratio of 200, 2009999 inflated bytes
    // give 200 and pass, while 2010000 give 201 and fail. A stored size of 0 counts as 1, which
    // avoids dividing by zero.
    if (inflated_ > limits_.ratio_free_bytes &&
        inflated_ / std::max<std::uint64_t>(stored_, 1) > limits_.max_ratio) {
      return error(
          fmt::format("the file is too large to read: one of its parts unpacks to more "
                      "than {} times its packed size",
                      limits_.max_ratio));
    }
    if (total_ > limits_.max_total_bytes) {
      return error(fmt::format("the file is too large to read: its parts unpack to more than {}",
                               size_text(limits_.max_total_bytes)));
    }
    return {};
  }

 private:
  const Limits& limits_;
  std::uint64_t& total_;
  std::uint64_t stored_;
  std::uint64_t inflated_ = 0;
};

// A deflated entry read as stored and inflated with ISA-L, which inflates
// several times faster than zlib; the CRC-32 the archive records is checked at
// the end, as libzip checks it. Texts as libzip words them.
Status inflate_stored(zip_file_t* raw, std::uint32_t crc, std::size_t piece_bytes, Caps& caps,
                      const std::function<bool(std::string_view)>& sink) {
  constexpr std::size_t input_bytes = 64 * 1024;
  // The inflater fills a larger buffer (its fast loop needs room to write
  // ahead); the sink still gets pieces of at most `piece_bytes`.
  constexpr std::size_t output_bytes = 256 * 1024;
  // ISA-L counts the output room in 32 bits; the cap of 1 GiB keeps the buffer size within them.
  const std::size_t piece = std::min<std::size_t>(piece_bytes, std::size_t{1} << 30);
  std::vector<char> input(input_bytes);
  std::vector<char> output(std::max(piece, output_bytes));
  const auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  // Expects bare deflate data, without a gzip header, yet keeps a running CRC-32 in `state->crc`
  // for the comparison at the end.
  state->crc_flag = ISAL_GZIP_NO_HDR;
  bool input_ended = false;
  const auto damaged = [] { return error(std::string(package_part_damaged_error)); };
  for (;;) {
    state->next_out = reinterpret_cast<std::uint8_t*>(output.data());
    state->avail_out = static_cast<std::uint32_t>(output.size());
    while (state->avail_out > 0 && state->block_state != ISAL_BLOCK_FINISH) {
      // `next_in` points into `input`, so the buffer may be refilled once the inflater has used
      // all of it, not before.
      if (state->avail_in == 0 && !input_ended) {
        const zip_int64_t n = zip_fread(raw, input.data(), input.size());
        if (n < 0) return error(std::string(package_part_damaged_error));
        input_ended = n == 0;
        state->next_in = reinterpret_cast<std::uint8_t*>(input.data());
        state->avail_in = static_cast<std::uint32_t>(n);
      }
      // With the input used up the inflater may still hold buffered bits that
      // give output; no progress at all means the stream stops before its end.
      const std::uint32_t room = state->avail_out;
      const auto block = state->block_state;
      if (isal_inflate(state.get()) < 0) return damaged();
      if (input_ended && state->avail_in == 0 && state->avail_out == room &&
          state->block_state == block && state->block_state != ISAL_BLOCK_FINISH) {
        return damaged();
      }
    }
    const std::size_t produced = output.size() - state->avail_out;
    // With 64 KiB pieces a full 256 KiB buffer goes out in four calls. Each is charged before the
    // sink gets it, and a sink that answers false ends the entry with success, before the CRC is
    // compared.
    for (std::size_t at = 0; at < produced; at += piece) {
      const std::size_t size = std::min(piece, produced - at);
      BV_TRY(caps.add(size));
      if (!sink(std::string_view(output.data() + at, size))) return {};
    }
    if (state->block_state == ISAL_BLOCK_FINISH) {
      if (state->crc != crc) return error(std::string(package_part_damaged_error));
      return {};
    }
  }
}

}  // namespace

Status Package::stream(std::size_t index, std::size_t piece_bytes,
                       const std::function<bool(std::string_view)>& sink, bool* opened) {
  if (opened != nullptr) *opened = false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, index, 0, &st) != 0) {
    return error(std::string(package_part_damaged_error));
  }
  // The fast path needs each of these facts reported by libzip: deflate, no encryption and a
  // recorded CRC. ZIP_FL_COMPRESSED then yields the packed bytes, which inflate_stored must unpack
  // and check itself; with 0 libzip does both.
  const bool plain_deflate = (st.valid & ZIP_STAT_COMP_METHOD) != 0 &&
                             st.comp_method == ZIP_CM_DEFLATE &&
                             (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                             st.encryption_method == ZIP_EM_NONE && (st.valid & ZIP_STAT_CRC) != 0;
  std::unique_ptr<zip_file_t, FileCloser> file(
      zip_fopen_index(impl_->archive, index, plain_deflate ? ZIP_FL_COMPRESSED : 0));
  if (!file) {
    // An entry encrypted inside the ZIP (a password on the archive itself).
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
      return error(std::string(package_encrypted_error));
    }
    return error(std::string(package_part_damaged_error));
  }
  if (opened != nullptr) *opened = true;
  std::uint64_t stored = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? st.comp_size : 0;
  // The declared packed size could be far too large and would loosen the ratio cap, so it is held
  // to the archive's size: 1000000000 declared in an archive of 50000 bytes counts as 50000.
  if (impl_->archive_bytes != 0) stored = std::min(stored, impl_->archive_bytes);
  Caps caps(impl_->limits, impl_->inflated_total, stored);
  if (plain_deflate) {
    // A piece size of 0 would keep the slicing loop from advancing, hence the minimum of 1.
    return inflate_stored(file.get(), st.crc, std::max<std::size_t>(piece_bytes, 1), caps, sink);
  }
  std::vector<char> buffer(std::max<std::size_t>(piece_bytes, 1));
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) return error(std::string(package_part_damaged_error));
    if (n == 0) return {};
    BV_TRY(caps.add(static_cast<std::uint64_t>(n)));
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return {};
  }
}

Result<std::string> Package::read(std::size_t index) {
  std::string out;
  BV_TRY(stream(index, 64 * 1024, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  }));
  return out;
}

Result<std::string> Package::read(std::string_view name) {
  const auto index = find(name);
  if (!index) return error(std::string(package_missing_part_error));
  return read(*index);
}

std::string part_folder(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

// Splits the joined path at "/" and rebuilds it from a stack of steps. For folder "ppt/slides" and
// target "../media/a.png" the steps are ppt, slides, .., media, a.png; ".." removes slides, giving
// "ppt/media/a.png". Empty steps from doubled slashes vanish.
std::string resolve_target(std::string_view folder, std::string_view target) {
  std::string joined;
  if (target.starts_with('/')) {
    joined = target.substr(1);
  } else if (folder.empty()) {
    joined = target;
  } else {
    joined = std::string(folder) + "/" + std::string(target);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    // find() gives npos for the last step, which min() turns into the end of the string; `start`
    // then passes the size and the loop ends.
    const std::size_t end = std::min(joined.find('/', start), joined.size());
    const std::string step = joined.substr(start, end - start);
    if (step == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!step.empty() && step != ".") {
      parts.push_back(step);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string relationships_part(std::string_view part) {
  const std::string folder = part_folder(part);
  // The extra 1 skips the slash after the folder. A part at the root, "a.xml", gives
  // "_rels/a.xml.rels".
  const std::string_view file = part.substr(folder.empty() ? 0 : folder.size() + 1);
  return (folder.empty() ? std::string() : folder + "/") + "_rels/" + std::string(file) + ".rels";
}

}  // namespace ooxml
