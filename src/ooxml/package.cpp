#include "ooxml/package.h"

#include <fmt/format.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <vector>

namespace ooxml {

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

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

Package::Package(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Result<Package> Package::open(const std::filesystem::path& path, const Limits& limits) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return error(zip_error_text(code));
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  impl->limits = limits;
  impl->archive_bytes = ec ? 0 : size;
  return Package(std::move(impl));
}

Result<Package> Package::open_memory(std::string_view bytes, const Limits& limits) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return error(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return error(text);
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
  Caps(const Limits& limits, std::uint64_t& total, std::uint64_t stored, std::string_view name)
      : limits_(limits), total_(total), stored_(stored), name_(name) {}

  Status add(std::uint64_t got) {
    inflated_ += got;
    total_ += got;
    if (inflated_ > limits_.max_entry_bytes) {
      return error(
          fmt::format("archive entry {} inflates beyond {} bytes", name_, limits_.max_entry_bytes));
    }
    if (inflated_ > limits_.ratio_free_bytes &&
        inflated_ / std::max<std::uint64_t>(stored_, 1) > limits_.max_ratio) {
      return error(fmt::format("archive entry {} inflates more than {} times its stored size",
                               name_, limits_.max_ratio));
    }
    if (total_ > limits_.max_total_bytes) {
      return error(fmt::format("archive inflates beyond {} bytes", limits_.max_total_bytes));
    }
    return {};
  }

 private:
  const Limits& limits_;
  std::uint64_t& total_;
  std::uint64_t stored_;
  std::string_view name_;
  std::uint64_t inflated_ = 0;
};

// A deflated entry read as stored and inflated with ISA-L, which inflates
// several times faster than zlib; the CRC-32 the archive records is checked at
// the end, as libzip checks it. Texts as libzip words them.
Status inflate_stored(zip_file_t* raw, std::uint32_t crc, std::size_t piece_bytes, Caps& caps,
                      const std::function<bool(std::string_view)>& sink, std::string_view name) {
  constexpr std::size_t input_bytes = 64 * 1024;
  // The inflater fills a larger buffer (its fast loop needs room to write
  // ahead); the sink still gets pieces of at most `piece_bytes`.
  constexpr std::size_t output_bytes = 256 * 1024;
  const std::size_t piece = std::min<std::size_t>(piece_bytes, std::size_t{1} << 30);
  std::vector<char> input(input_bytes);
  std::vector<char> output(std::max(piece, output_bytes));
  const auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_GZIP_NO_HDR;
  bool input_ended = false;
  const auto damaged = [&] {
    return error(fmt::format("archive entry {}: Compressed data invalid", name));
  };
  for (;;) {
    state->next_out = reinterpret_cast<std::uint8_t*>(output.data());
    state->avail_out = static_cast<std::uint32_t>(output.size());
    while (state->avail_out > 0 && state->block_state != ISAL_BLOCK_FINISH) {
      if (state->avail_in == 0 && !input_ended) {
        const zip_int64_t n = zip_fread(raw, input.data(), input.size());
        if (n < 0) return error(fmt::format("archive entry {}: {}", name, zip_file_strerror(raw)));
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
    for (std::size_t at = 0; at < produced; at += piece) {
      const std::size_t size = std::min(piece, produced - at);
      BV_TRY(caps.add(size));
      if (!sink(std::string_view(output.data() + at, size))) return {};
    }
    if (state->block_state == ISAL_BLOCK_FINISH) {
      if (state->crc != crc) return error(fmt::format("archive entry {}: CRC error", name));
      return {};
    }
  }
}

}  // namespace

Status Package::stream(std::size_t index, std::size_t piece_bytes,
                       const std::function<bool(std::string_view)>& sink, bool* opened) {
  if (opened != nullptr) *opened = false;
  const std::string name = entry_name(index).value_or("?");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, index, 0, &st) != 0) {
    return error(fmt::format("archive entry {}: {}", name, zip_strerror(impl_->archive)));
  }
  const bool plain_deflate = (st.valid & ZIP_STAT_COMP_METHOD) != 0 &&
                             st.comp_method == ZIP_CM_DEFLATE &&
                             (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                             st.encryption_method == ZIP_EM_NONE && (st.valid & ZIP_STAT_CRC) != 0;
  std::unique_ptr<zip_file_t, FileCloser> file(
      zip_fopen_index(impl_->archive, index, plain_deflate ? ZIP_FL_COMPRESSED : 0));
  if (!file) {
    return error(fmt::format("archive entry {}: {}", name, zip_strerror(impl_->archive)));
  }
  if (opened != nullptr) *opened = true;
  std::uint64_t stored = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? st.comp_size : 0;
  if (impl_->archive_bytes != 0) stored = std::min(stored, impl_->archive_bytes);
  Caps caps(impl_->limits, impl_->inflated_total, stored, name);
  if (plain_deflate) {
    return inflate_stored(file.get(), st.crc, std::max<std::size_t>(piece_bytes, 1), caps, sink,
                          name);
  }
  std::vector<char> buffer(std::max<std::size_t>(piece_bytes, 1));
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      return error(fmt::format("archive entry {}: {}", name, zip_file_strerror(file.get())));
    }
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
  if (!index) return error(fmt::format("archive has no entry {}", name));
  return read(*index);
}

std::string part_folder(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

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
  const std::string_view file = part.substr(folder.empty() ? 0 : folder.size() + 1);
  return (folder.empty() ? std::string() : folder + "/") + "_rels/" + std::string(file) + ".rels";
}

}  // namespace ooxml
